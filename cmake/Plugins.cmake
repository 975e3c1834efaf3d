# vantor_add_bundle(target ...juce_add_plugin arguments...): a VST3 bundle on top of
# vantor_juce; its processor code comes from the libraries given in LIBS.
function(vantor_add_bundle target)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    juce_add_plugin(${target}
        FORMATS VST3
        COPY_PLUGIN_AFTER_BUILD FALSE
        ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} vantor_juce)
    # The VST3 wrapper sees only the shared code's public definitions, not vantor_juce's.
    target_compile_definitions(${target} PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0)
    # Both bundles carry the logo's resource table, even before any code of
    # theirs looks a resource up.
    target_link_libraries(${target} PRIVATE vantor_logo)
    target_link_options(${target}_VST3 PRIVATE "LINKER:--undefined=_ZN10BinaryData16getNamedResourceEPKcRi")
    # The shared object exports its entry points and the resource table, nothing
    # else, and binds its own references to them inside itself.
    set(exports ${PROJECT_SOURCE_DIR}/cmake/BundleExports.map)
    target_link_options(${target}_VST3 PRIVATE "LINKER:--version-script=${exports}" "LINKER:-Bsymbolic")
    set_property(TARGET ${target}_VST3 APPEND PROPERTY LINK_DEPENDS ${exports})
endfunction()
