# The libraries' layer order, checked on every include of their sources:
#   cmake -DROOT=<source tree> -P IncludeLayers.cmake
# A library's sources include only headers of the libraries below it (DEVELOPERS.md, "Layers"), only vxk
# includes the platform libraries' headers, and within a library no two modules (the folders under its src/,
# or a file of its own there) include each other, directly or through others. Every include against the order
# is named with its file and line; the check fails when there is one.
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
# Folders that form one module: each holds the other's records (vxk's core and its locks; the song list and
# the trees it owns, which its scan fills).
set(module_groups "vxk:core,sync" "zorvan_core:songs_info,song_trees")
# The platform libraries' headers (vxk alone may include them).
set(platform_headers "SDL[^/]*\\.h|SDL2/|GL/|pulse/|epoxy/|libav[a-z]*/|libsw[a-z]*/|cairo|pango|RtMidi|rtmidi/|imgui|backends/imgui")

# The module of a path under a library's src/: its first folder, or the file's own name for a file there,
# as the groups above join them.
function(module_of lib path out)
  string(REGEX REPLACE "/.*" "" first "${path}")
  if(first STREQUAL path)
    string(REGEX REPLACE "\\.[^.]*$" "" first "${path}")
  endif()
  foreach(group IN LISTS module_groups)
    if(group MATCHES "^${lib}:(.*)$")
      string(REPLACE "," ";" members "${CMAKE_MATCH_1}")
      if(first IN_LIST members)
        string(REPLACE ";" "+" first "${members}")
      endif()
    endif()
  endforeach()
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(layer IN LISTS layers)
  string(REGEX REPLACE ":.*" "" lib "${layer}")
  string(REGEX REPLACE "^[^:]*:" "" allowed "${layer}")
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${lib}/src/*.cpp" "${ROOT}/${lib}/src/*.hpp" "${ROOT}/${lib}/src/*.h")
  set(modules "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH in_lib "${ROOT}/${lib}/src" "${source}")
    module_of("${lib}" "${in_lib}" from)
    list(APPEND modules ${from})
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
      # An include of the library's own header: an edge between its modules, kept with its first place.
      string(REGEX REPLACE "^${lib}/" "" own "${header}")
      if(EXISTS "${ROOT}/${lib}/src/${own}" AND NOT IS_DIRECTORY "${ROOT}/${lib}/src/${own}")
        module_of("${lib}" "${own}" to)
        if(NOT to STREQUAL from AND NOT DEFINED "edge_${lib}_${from}_${to}")
          set("edge_${lib}_${from}_${to}" "${where}:${number}")
          list(APPEND "next_${lib}_${from}" ${to})
        endif()
      endif()
    endforeach()
  endforeach()

  # Every edge whose target reaches back to its source closes a loop.
  list(REMOVE_DUPLICATES modules)
  foreach(from IN LISTS modules)
    foreach(to IN LISTS "next_${lib}_${from}")
      set(seen ${to})
      set(queue ${to})
      set(back "")
      while(queue AND NOT back)
        list(POP_FRONT queue current)
        foreach(reached IN LISTS "next_${lib}_${current}")
          if(reached STREQUAL from)
            set(back "${current}")
            break()
          endif()
          if(NOT reached IN_LIST seen)
            list(APPEND seen ${reached})
            list(APPEND queue ${reached})
          endif()
        endforeach()
      endwhile()
      if(back)
        list(APPEND violations
             "${edge_${lib}_${from}_${to}}: ${lib}'s module ${from} includes ${to}, which leads back to ${from} (${edge_${lib}_${back}_${from}})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Includes against the layer order:\n${text}")
endif()
message(STATUS "Every include keeps the layer order.")
