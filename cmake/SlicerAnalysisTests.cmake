# The slicer's sample import and analysis, with files written by the tests.
vantor_add_unit_test(vantor_slicer_analysis_tests
    SOURCES tests/slicer/SampleFiles.cpp
            tests/slicer/AnalysisWorkersTest.cpp
            tests/slicer/SampleLoaderTest.cpp
            tests/slicer/SampleImportTest.cpp
            tests/slicer/HostileFileTest.cpp
            tests/slicer/TransientDetectorTest.cpp
            tests/slicer/TempoEstimatorTest.cpp
    LIBS vantor_slicer_analysis
    LABELS slicer)
