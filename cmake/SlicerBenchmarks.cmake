# The slicer's players alone: the transport player on each of its sound paths,
# and the MIDI slice engine with its voices and endless loop; then the whole
# processor in both modes.
if(VANTOR_FULL_BUILD)
    target_sources(vantor_benchmarks PRIVATE
        benchmarks/slicer/GranularEngineBenchmark.cpp
        benchmarks/slicer/MidiSliceEngineBenchmark.cpp
        benchmarks/slicer/DrovaneProcessorBenchmark.cpp)
    target_link_libraries(vantor_benchmarks PRIVATE vantor_slicer_engines vantor_slicer)
endif()

# Both processors' libraries define the bundles' creation function, which no
# benchmark calls: either definition may stand.
if(VANTOR_FULL_BUILD)
    target_link_options(vantor_benchmarks PRIVATE "LINKER:--allow-multiple-definition")
endif()
