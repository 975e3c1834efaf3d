# The effect's processor, driven directly.
vantor_add_unit_test(vantor_effect_processor_tests
    SOURCES tests/effect/VantorAudioProcessorTest.cpp
    LIBS vantor_effect
    LABELS effect)
