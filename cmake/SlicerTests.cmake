# Unit and integration tests.
vantor_add_unit_test(vantor_slicer_engine_tests
    SOURCES tests/slicer/TransientGateTest.cpp
            tests/slicer/PitchPreserverTest.cpp
            tests/slicer/GranularEngineTest.cpp
            tests/slicer/SampleFiles.cpp
            tests/slicer/MidiSliceEngineTest.cpp
    LIBS vantor_slicer_engines
    LABELS slicer)

vantor_add_unit_test(vantor_slicer_processor_tests
    SOURCES tests/slicer/SampleFiles.cpp
            tests/slicer/DrovaneProcessorTest.cpp
            tests/slicer/DrovaneProcessorStateTest.cpp
            tests/slicer/DrovaneProcessorBlockTest.cpp
    LIBS vantor_slicer
    LABELS slicer)

# The editor, its drop checks and its MIDI slicer panel on a real processor;
# needs a display (run under xvfb-run).
vantor_add_unit_test(vantor_slicer_editor_tests
    SOURCES tests/slicer/SampleFiles.cpp
            tests/slicer/DrovaneEditorTest.cpp
            tests/slicer/DrovaneEditorDropTest.cpp
            tests/slicer/DrovaneEditorDisplayTest.cpp
            tests/slicer/SampleDropTest.cpp
            tests/slicer/SlicerPanelTest.cpp
    LIBS vantor_slicer vantor_gui_test_environment
    LABELS slicer gui)
target_compile_definitions(vantor_slicer_editor_tests PRIVATE
    VANTOR_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

if(VANTOR_FULL_BUILD)
    vantor_test_host_bundle(VANTOR_SLICER_BUNDLE VantorSlicer)
endif()

vantor_add_integration_test(vantor_slicer_bundle_tests
    SOURCES tests/slicer/VantorSlicerBundleTest.cpp
            tests/slicer/VantorSlicerEditorBundleTest.cpp
            tests/slicer/VantorSlicerPlaybackBundleTest.cpp
            tests/slicer/SampleFiles.cpp
    LIBS vantor_test_support
    BUNDLES VantorSlicer
    LABELS slicer)

