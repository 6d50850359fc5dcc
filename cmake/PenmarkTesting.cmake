# The helpers the test folders share: one test program as one CTest test, and
# the libraries a test program finds in its own folder, copied there.

# penmark_add_test(NAME SOURCES ... LIBRARIES ... [DEPENDS target...])
# One executable and one CTest test per group of related cases: under Wine each
# process start costs, so tests are not registered one by one.
function(penmark_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main penmark_warnings)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# penmark_copy_files(NAME FOLDER ITEM...): a target NAME, built with everything,
# that copies each ITEM into FOLDER, refreshed on every build. An ITEM is
# TARGET (its file under its own name), TARGET:FILE_NAME, or an absolute
# /path/of/a/file:FILE_NAME.
function(penmark_copy_files name folder)
  set(commands)
  set(depends)
  foreach(item ${ARGN})
    string(FIND "${item}" ":" colon REVERSE)
    if(colon EQUAL -1)
      set(source ${item})
      set(file "")
    else()
      string(SUBSTRING "${item}" 0 ${colon} source)
      math(EXPR after "${colon} + 1")
      string(SUBSTRING "${item}" ${after} -1 file)
    endif()
    if(IS_ABSOLUTE "${source}")
      set(path ${source})
    else()
      set(path $<TARGET_FILE:${source}>)
      list(APPEND depends ${source})
    endif()
    if(file STREQUAL "")
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${path} ${folder}/)
    else()
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${path} ${folder}/${file})
    endif()
  endforeach()
  add_custom_target(${name} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    ${commands}
    DEPENDS ${depends})
endfunction()

# penmark_copy_beside(TARGET FOLDER ITEM...): before TARGET is built, each ITEM
# (as for penmark_copy_files) is copied into FOLDER.
function(penmark_copy_beside target folder)
  penmark_copy_files(${target}_beside ${folder} ${ARGN})
  add_dependencies(${target} ${target}_beside)
endfunction()

# penmark_host_test(NAME SOURCES ... BESIDE ITEM... [TIMEOUT SECONDS]): a host
# program of the real DLL under Wine, in a folder of its own (bin/NAME) with
# the ITEMs beside it (the plug-in, a token library), run from that folder.
function(penmark_host_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;BESIDE" ${ARGN})
  set(folder ${CMAKE_BINARY_DIR}/bin/${name})
  penmark_add_test(${name} SOURCES ${ARG_SOURCES} LIBRARIES penmark_plugin_host penmark_test_support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  penmark_copy_beside(${name} ${folder} ${ARG_BESIDE})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${folder})
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
