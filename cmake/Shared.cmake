# The look-and-feel and the logo that both bundles compile in.
add_library(vantor_shared STATIC
    shared/TerminalLookAndFeel.cpp)
target_include_directories(vantor_shared PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantor_shared PUBLIC vantor_juce)
