# The MIDI slice engine's render alone, voices and endless loop.
if(VANTOR_FULL_BUILD)
    target_sources(vantor_benchmarks PRIVATE benchmarks/slicer/MidiSliceEngineBenchmark.cpp)
    target_link_libraries(vantor_benchmarks PRIVATE vantor_slicer_engines)
endif()
