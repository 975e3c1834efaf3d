# GoogleTest through CTest, Google Benchmark, and the helpers every test list uses.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(vantor_test_support STATIC
    tests/support/AllocationCounter.cpp)
target_include_directories(vantor_test_support PUBLIC tests)

# Gives every test that gtest_discover_tests finds in the executable its labels.
# The discovery script flattens a list passed in its PROPERTIES, so the labels
# are set by a script of our own that CTest reads after the discovered list.
function(vantor_label_discovered_tests name)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}"
        "if(${name}_TESTS)\n"
        "    set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARGN}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# vantor_add_unit_test(name SOURCES ... LIBS ...): a GoogleTest executable whose
# tests are listed to CTest one by one, built in the sanitizer build as well.
function(vantor_add_unit_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantor_test_support GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT 300)
    vantor_label_discovered_tests(${name} unit ${ARG_LABELS})
endfunction()

# vantor_add_integration_test(name SOURCES ... LIBS ...): drives a built bundle
# through the test host; full build only.
function(vantor_add_integration_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;BUNDLES" ${ARGN})
    if(NOT VANTOR_FULL_BUILD)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE vantor_test_host ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    foreach(bundle IN LISTS ARG_BUNDLES)
        add_dependencies(${name} ${bundle}_VST3)
    endforeach()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT 300)
    vantor_label_discovered_tests(${name} integration ${ARG_LABELS})
endfunction()

if(VANTOR_FULL_BUILD)
    find_package(benchmark REQUIRED)
    # One benchmark executable; each subsystem adds its sources with target_sources.
    add_executable(vantor_benchmarks benchmarks/BenchmarkMain.cpp)
    target_link_libraries(vantor_benchmarks PRIVATE benchmark::benchmark)
    target_include_directories(vantor_benchmarks PRIVATE ${PROJECT_SOURCE_DIR})
endif()

vantor_add_unit_test(vantor_test_support_tests
    SOURCES tests/support/AllocationCounterTest.cpp)
