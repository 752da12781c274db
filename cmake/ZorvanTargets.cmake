# One library per top folder: sources and headers under <lib>/src, tests under <lib>/tests.
# Other libraries include its headers as <lib/...>; a link in the build tree exports <lib>/src under that name.
set(ZORVAN_EXPORT_INCLUDE ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${ZORVAN_EXPORT_INCLUDE})

function(zorvan_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  add_library(${name} STATIC ${sources})
  if(NOT EXISTS ${ZORVAN_EXPORT_INCLUDE}/${name})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/src ${ZORVAN_EXPORT_INCLUDE}/${name} SYMBOLIC)
  endif()
  target_include_directories(${name}
    PUBLIC ${ZORVAN_EXPORT_INCLUDE}
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Tests: <lib>/tests/*.cpp form <lib>_tests; <lib>/tests/gui/*.cpp form <lib>_gui_tests, labelled gui
# (they need a display: the test script runs everything under Xvfb).
function(zorvan_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT TARGET ${name})
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(sources)
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${name}_tests PRIVATE ZORVAN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 LABELS unit)
  endif()
  file(GLOB gui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/*.cpp)
  if(gui_sources)
    add_executable(${name}_gui_tests ${gui_sources})
    target_link_libraries(${name}_gui_tests PRIVATE ${name} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    target_include_directories(${name}_gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${name}_gui_tests PRIVATE ZORVAN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    # GUI tests share one display and GL: run them one at a time.
    gtest_discover_tests(${name}_gui_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 180 LABELS gui RUN_SERIAL TRUE)
  endif()
endfunction()
