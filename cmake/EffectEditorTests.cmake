# The effect's editor on a real processor; needs a display (run under xvfb-run).
vantor_add_unit_test(vantor_effect_editor_tests
    SOURCES tests/effect/VantorAudioEditorTest.cpp
    LIBS vantor_effect vantor_gui_test_environment
    LABELS effect gui)
target_compile_definitions(vantor_effect_editor_tests PRIVATE
    VANTOR_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The editor of the built bundle, through the test host.
vantor_add_integration_test(vantor_effect_editor_bundle_tests
    SOURCES tests/effect/VantorAudioEditorBundleTest.cpp
    BUNDLES VantorAudio
    LABELS effect gui)
