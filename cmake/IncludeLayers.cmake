# The libraries' layer order, checked on every include of their sources:
#   cmake -DROOT=<source tree> -P IncludeLayers.cmake
# A library's sources include only headers of the libraries below it (DEVELOPERS.md, "Layers"), and only vxk
# includes the platform libraries' headers. Every include against the order is named with its file and line;
# the check fails when there is one.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "IncludeLayers.cmake: ROOT is not set")
endif()

# Each library with the libraries it may include (comma-separated), lowest layers first.
set(layers
    "effect_glue:"
    "zorvan_resources:"
    "vxk:effect_glue"
    "zscformat:vxk"
    "zorvan_core:vxk,zscformat,zorvan_resources"
    "zorvan_stages_common:vxk,zscformat,zorvan_resources,zorvan_core"
    "zorvan_stages:vxk,zscformat,zorvan_resources,zorvan_core,zorvan_stages_common"
    "zorvan:vxk,zscformat,zorvan_resources,zorvan_core,zorvan_stages_common,zorvan_stages")
set(libraries "")
foreach(layer IN LISTS layers)
  string(REGEX REPLACE ":.*" "" name "${layer}")
  list(APPEND libraries ${name})
endforeach()
# The platform libraries' headers (vxk alone may include them).
set(platform_headers "SDL[^/]*\\.h|SDL2/|GL/|epoxy/|libav[a-z]*/|libsw[a-z]*/|cairo|pango|RtMidi|rtmidi/|imgui|backends/imgui")

set(violations "")
foreach(layer IN LISTS layers)
  string(REGEX REPLACE ":.*" "" lib "${layer}")
  string(REGEX REPLACE "^[^:]*:" "" allowed "${layer}")
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${lib}/src/*.cpp" "${ROOT}/${lib}/src/*.hpp" "${ROOT}/${lib}/src/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      file(RELATIVE_PATH where "${ROOT}" "${source}")
      if(header MATCHES "^([a-z_]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(target IN_LIST libraries AND NOT target STREQUAL lib AND NOT target IN_LIST allowed)
          list(APPEND violations "${where}:${number}: ${lib} includes ${header} (${target} is not below ${lib})")
        endif()
      endif()
      if(header MATCHES "\\.\\./")
        list(APPEND violations "${where}:${number}: ${lib} reaches out of its folder with ${header}")
      endif()
      if(NOT lib STREQUAL "vxk" AND header MATCHES "^(${platform_headers})")
        list(APPEND violations "${where}:${number}: ${lib} includes the platform header ${header} (vxk only)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Includes against the layer order:\n${text}")
endif()
message(STATUS "Every include keeps the layer order.")
