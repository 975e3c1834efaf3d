# The look-and-feel and the logo that both bundles compile in.
juce_add_binary_data(vantor_logo
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${PROJECT_SOURCE_DIR}/shared/KORVO_LOGO.png)
# JUCE's rule only watches its list of inputs; regenerate when the image changes.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_vantor_logo/JuceLibraryCode/BinaryData1.cpp
    APPEND DEPENDS ${PROJECT_SOURCE_DIR}/shared/KORVO_LOGO.png)
set_target_properties(vantor_logo PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(vantor_shared STATIC
    shared/TerminalLookAndFeel.cpp
    shared/KorvoLogo.cpp)
target_include_directories(vantor_shared PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantor_shared PUBLIC vantor_juce vantor_logo)
vantor_bundle_code(vantor_shared)
