# The effect's detector and envelope engine, compiled straight into the test so
# that they build without the rest of the effect.
vantor_add_unit_test(vantor_effect_engine_tests
    SOURCES tests/effect/RealtimeTransientDetectorTest.cpp
            tests/effect/RealtimeTransientDetectorRadixTwoTest.cpp
            tests/effect/RadixTwoTransientDetector.cpp
            tests/effect/AudioEffectEngineTest.cpp
            tests/effect/StereoFftTest.cpp
            effect/StereoFft.cpp
            effect/SpectralFlux.cpp
            effect/RealtimeTransientDetector.cpp
            effect/AudioEffectEngine.cpp
    LIBS vantor_juce
    LABELS effect)
