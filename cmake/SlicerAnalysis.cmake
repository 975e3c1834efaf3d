# The slicer's sample import and analysis: sample record, loader thread,
# transient detector and tempo estimator, with the workers they share work with.
add_library(vantor_slicer_analysis STATIC
    slicer/AnalysisWorkers.cpp
    slicer/SampleData.cpp
    slicer/SampleLoader.cpp
    slicer/TransientDetector.cpp
    slicer/TempoEstimator.cpp)
target_include_directories(vantor_slicer_analysis PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantor_slicer_analysis PUBLIC vantor_juce)
vantor_bundle_code(vantor_slicer_analysis)
# Lets the magnitude and flux loops use vector square roots (no errno to set).
target_compile_options(vantor_slicer_analysis PRIVATE -fno-math-errno)

if(VANTOR_FULL_BUILD)
    # The benchmark writes its drum files with the tests' file helpers.
    target_sources(vantor_benchmarks PRIVATE
        benchmarks/slicer/SampleLoaderBenchmark.cpp
        tests/slicer/SampleFiles.cpp)
    target_include_directories(vantor_benchmarks PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(vantor_benchmarks PRIVATE vantor_slicer_analysis)

    # Loads one file and exits, for scripts/bench.sh to time as a whole process
    # beside aubio's onset detector.
    add_executable(vantor-load-sample
        benchmarks/slicer/LoadSampleMain.cpp
        tests/slicer/SampleFiles.cpp)
    target_include_directories(vantor-load-sample PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(vantor-load-sample PRIVATE vantor_slicer_analysis)
endif()
