# Unity builds: each library and test program compiles its sources in batches, each batch one
# translation unit that includes several source files. Most of a compile here is parsing the
# same headers (the standard library, FFmpeg, GoogleTest, the kit) again for every source;
# a batch parses them once.
#
# CMake's own UNITY_BUILD names the sources by absolute path, so a fresh clone in another
# folder would miss the compiler cache for every batch; these batches include their sources by
# a path relative to the batch file, which is the same in every clone. A batch file is only
# rewritten when its list changes, so reconfiguring does not rebuild it.
#
# A source stays alone when it cannot share a translation unit: file-local names that clash
# with another source's, macros it defines for itself, or compile definitions of its own.
# cmake/unity-alone.txt lists those, one path (relative to the top folder) a line.
include_guard(GLOBAL)

option(VM_UNITY "Compile each target's sources in batches (unity build)" ON)
set(VM_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt VM_UNITY_ALONE REGEX "^[^#]")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt)

# vm_unity_later(<target>): batches the target's sources once its folder has added them all.
function(vm_unity_later target)
  # A deferred call's arguments are read when it runs: spell the name out now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vm_unity [[${target}]])")
endfunction()

# vm_unity(<target>): replaces the target's C++ sources by batches of them.
function(vm_unity target)
  if(NOT VM_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(kept "")
  set(batch "")
  set(batches "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH top_relative ${CMAKE_SOURCE_DIR} ${path})
    get_source_file_property(defs ${source} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${source} COMPILE_OPTIONS)
    if(NOT source MATCHES "\\.cpp$" OR top_relative MATCHES "^\\.\\./" OR top_relative MATCHES "^build/"
       OR top_relative IN_LIST VM_UNITY_ALONE OR defs OR opts)
      list(APPEND kept ${source})
      continue()
    endif()
    file(RELATIVE_PATH from_batch ${dir} ${path})
    string(APPEND batch "#include \"${from_batch}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL VM_UNITY_BATCH)
      _vm_unity_write(${dir}/${target}_${index}.cpp "${batch}")
      list(APPEND batches ${dir}/${target}_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 1)
    _vm_unity_write(${dir}/${target}_${index}.cpp "${batch}")
    list(APPEND batches ${dir}/${target}_${index}.cpp)
  elseif(count EQUAL 1)
    # One source left over compiles as itself.
    string(REGEX REPLACE "^#include \"(.*)\"\n$" "\\1" last "${batch}")
    get_filename_component(last ${dir}/${last} ABSOLUTE)
    list(APPEND kept ${last})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
endfunction()

function(_vm_unity_write file content)
  file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: compiles these sources as one unit.\n${content}" @ONLY)
endfunction()
