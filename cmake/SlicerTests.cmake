# Unit and integration tests.
vantor_add_unit_test(vantor_slicer_processor_tests
    SOURCES tests/slicer/DrovaneProcessorTest.cpp
            tests/slicer/DrovaneProcessorStateTest.cpp
            tests/slicer/MidiSliceEngineTest.cpp
    LIBS vantor_slicer
    LABELS slicer)
