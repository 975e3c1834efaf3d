# The slicer's players alone (the transport player on each of its sound paths,
# the MIDI slice engine with its voices and endless loop), the whole processor in
# both modes, and one paint of its window with a loaded sample.
if(VANTOR_FULL_BUILD)
    target_sources(vantor_benchmarks PRIVATE
        benchmarks/slicer/GranularEngineBenchmark.cpp
        benchmarks/slicer/MidiSliceEngineBenchmark.cpp
        benchmarks/slicer/DrovaneProcessorBenchmark.cpp
        benchmarks/slicer/DrovaneEditorBenchmark.cpp)
    target_link_libraries(vantor_benchmarks PRIVATE vantor_slicer)
endif()
