# One library per top folder: sources and headers under <lib>/src, tests under <lib>/tests.
# Every file names another library's headers, and a header its own library's, by their path from the source tree
# (<lib/src/...>); a library's sources may name their own headers from its src/.

function(zorvan_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name}
    PUBLIC ${CMAKE_SOURCE_DIR}
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Tests: each <lib>/tests/*.cpp is its own executable (<lib>_<file>), so one module's tests build and run
# apart from the others'; <lib>/tests/gui/*.cpp need a display: labelled gui and run one at a time
# (the test script runs everything under Xvfb); <lib>/tests/timing/*.cpp measure what the machine does in
# real time (a sound server's output): labelled timing and run one at a time too. Shared test helpers go in
# <lib>/tests/support: a test includes its own library's as "support/...", a lower library's by its path from
# the source tree, <vxk/tests/support/...> (the include check follows exactly these roots).
function(zorvan_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT TARGET ${name})
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB gui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/*.cpp)
  file(GLOB timing_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/timing/*.cpp)
  foreach(src IN LISTS sources gui_sources timing_sources)
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${name}_${stem})
    add_executable(${exe} ${src} ${support})
    target_link_libraries(${exe} PRIVATE ${name} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${exe} PRIVATE ZORVAN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    if(src IN_LIST gui_sources)
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 180 LABELS gui RUN_SERIAL TRUE)
    elseif(src IN_LIST timing_sources)
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 180 LABELS timing RUN_SERIAL TRUE)
    else()
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS unit)
    endif()
  endforeach()
endfunction()
