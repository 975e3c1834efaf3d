# One paint of the slicer's window with a loaded sample.
if(VANTOR_FULL_BUILD)
    target_sources(vantor_benchmarks PRIVATE benchmarks/slicer/DrovaneEditorBenchmark.cpp)
    target_link_libraries(vantor_benchmarks PRIVATE vantor_slicer)
endif()
