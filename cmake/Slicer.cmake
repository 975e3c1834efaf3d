# The instrument "Vantor Slicer": its players, its processor and editor, and its bundle.
add_library(vantor_slicer_engines STATIC
    slicer/TransientGate.cpp
    slicer/PitchPreserver.cpp
    slicer/GranularEngine.cpp
    slicer/MidiSliceEngine.cpp)
target_include_directories(vantor_slicer_engines PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantor_slicer_engines PUBLIC vantor_slicer_analysis vantor_juce)

add_library(vantor_slicer STATIC
    slicer/PluginProcessor.cpp
    slicer/PluginEditor.cpp
    slicer/SampleDrop.cpp
    slicer/SlicerPanel.cpp
    slicer/TempoBox.cpp)
target_include_directories(vantor_slicer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantor_slicer PUBLIC vantor_slicer_engines vantor_slicer_analysis vantor_shared vantor_juce)
vantor_bundle_code(vantor_slicer_engines vantor_slicer)

if(VANTOR_FULL_BUILD)
    vantor_add_bundle(VantorSlicer
        PRODUCT_NAME "Vantor Slicer"
        PLUGIN_NAME "Vantor Slicer"
        COMPANY_NAME "KORVO"
        VERSION "1.3.1"
        PLUGIN_MANUFACTURER_CODE Xomb
        PLUGIN_CODE Pvno
        IS_SYNTH TRUE
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES Instrument Synth
        LIBS vantor_slicer)
    # The bundle's entry point stays out of vantor_slicer, so that programs which
    # also link the effect's processor (the benchmarks) have only one.
    target_sources(VantorSlicer PRIVATE slicer/PluginEntry.cpp)
endif()
