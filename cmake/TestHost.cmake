# The command-line test host and the library the integration tests share with it.
if(VANTOR_FULL_BUILD)
    add_library(vantor_test_host STATIC
        test_host/HostedPlugin.cpp
        test_host/TestPlayHead.cpp)
    target_include_directories(vantor_test_host PUBLIC ${PROJECT_SOURCE_DIR})
    find_package(X11 REQUIRED)
    target_link_libraries(vantor_test_host PUBLIC vantor_juce_hosting PRIVATE X11::X11)

    add_executable(vantor-host test_host/Main.cpp)
    target_link_libraries(vantor-host PRIVATE vantor_test_host)

    # vantor_test_host_bundle(MACRO bundle): every integration test sees the
    # built bundle's path as the string MACRO, e.g. VANTOR_AUDIO_BUNDLE.
    function(vantor_test_host_bundle macro bundle)
        target_compile_definitions(vantor_test_host INTERFACE
            ${macro}="$<GENEX_EVAL:$<TARGET_PROPERTY:${bundle}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    endfunction()

    vantor_test_host_bundle(VANTOR_AUDIO_BUNDLE VantorAudio)
endif()

vantor_add_integration_test(vantor_test_host_tests
    SOURCES tests/test_host/HostedPluginTest.cpp
    BUNDLES VantorAudio)
