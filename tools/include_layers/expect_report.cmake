# Runs the include check on its fixture and compares what it prints with the report expected there, line by
# line: every fault of the fixture named at its file and line, and nothing more (the includes inside comments
# and strings are no includes). The fixture carries its own compile database, with paths from its folder.
#   cmake -DCHECK=<include_layers> -DFIXTURE=<tree> -DEXPECTED=<report> -P expect_report.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CHECK} ${FIXTURE} ${FIXTURE}/compile_commands.json OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "The check ended with ${status} (1 expected) on its fixture:\n${output}${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "The check's report on its fixture:\n${output}\ndiffers from the one expected:\n${expected}")
endif()
message(STATUS "The check names every fault of its fixture.")
