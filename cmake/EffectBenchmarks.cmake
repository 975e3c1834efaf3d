# The effect's processor at the host's usual rates and block sizes.
if(VANTOR_FULL_BUILD)
    target_sources(vantor_benchmarks PRIVATE benchmarks/effect/VantorAudioProcessorBenchmark.cpp)
    target_link_libraries(vantor_benchmarks PRIVATE vantor_effect)
endif()
