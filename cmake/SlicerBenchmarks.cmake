# The slicer's transport player on each of its sound paths.
if(VANTOR_FULL_BUILD)
    target_sources(vantor_benchmarks PRIVATE benchmarks/slicer/GranularEngineBenchmark.cpp)
    target_link_libraries(vantor_benchmarks PRIVATE vantor_slicer_engines)
endif()
