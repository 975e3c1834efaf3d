# The built effect bundle, driven through the test host.
vantor_add_integration_test(vantor_effect_bundle_tests
    SOURCES tests/effect/VantorAudioBundleTest.cpp
            effect/StereoFft.cpp
            effect/SpectralFlux.cpp
            effect/RealtimeTransientDetector.cpp
    BUNDLES VantorAudio
    LABELS effect)
