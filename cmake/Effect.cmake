# The live effect "Vantor Audio": engine and processor library, and its bundle.
add_library(vantor_effect STATIC
    effect/StereoFft.cpp
    effect/SpectralFlux.cpp
    effect/RealtimeTransientDetector.cpp
    effect/AudioEffectEngine.cpp
    effect/AudioEffectProcessor.cpp
    effect/AudioEffectEditor.cpp)
target_include_directories(vantor_effect PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantor_effect PUBLIC vantor_juce vantor_shared)
vantor_bundle_code(vantor_effect)

if(VANTOR_FULL_BUILD)
    vantor_add_bundle(VantorAudio
        PRODUCT_NAME "Vantor Audio"
        PLUGIN_NAME "Vantor Audio"
        COMPANY_NAME "KORVO"
        VERSION "1.0.0"
        PLUGIN_MANUFACTURER_CODE Xomb
        PLUGIN_CODE Pvnq
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES Fx Dynamics
        LIBS vantor_effect)
endif()

# The engines never read errno; without it the compiler can vectorise their sqrt loops.
set_source_files_properties(effect/SpectralFlux.cpp effect/RealtimeTransientDetector.cpp effect/AudioEffectEngine.cpp
    PROPERTIES COMPILE_OPTIONS -fno-math-errno)
