# Library files in one unity batch: bigger batches parse the shared headers fewer times, smaller ones rebuild
# less after an edit.
set(QUORVANE_UNITY_BATCH 24 CACHE STRING "Library files in one unity batch")

# One library per top-level area. Sources are picked up by folder so that a new
# file needs no edit here; the folders and files named in EXCLUDE belong to other targets.
# PCH names the library's precompiled header set (core or widgets; cmake/QuorvanePrecompiledHeaders.cmake).
function(quorvane_area_library name)
  cmake_parse_arguments(ARG "" "PCH" "DIRS;EXCLUDE;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}(/|$)")
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${sources})
    # Libraries build as unity batches when QUORVANE_UNITY is on (the test script's default):
    # helpers in anonymous namespaces must therefore have names unique within their library.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${QUORVANE_UNITY} UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_BATCH})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    if(ARG_PCH)
      quorvane_precompile(${name} ${ARG_PCH})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# Sorts `FILES` into unity batches of up to `size` files whose names cannot clash (cmake/unity_test_groups.py;
# LIBRARY for a library's files): sets quorvane_unity_order (the files in batch order) and each file's UNITY_GROUP,
# and has CMake sort them again whenever one of them changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(quorvane_sort_unity_batches name size)
  cmake_parse_arguments(ARG "LIBRARY" "" "FILES" ${ARGN})
  set(groups ${CMAKE_BINARY_DIR}/unity_groups/${name}.cmake)
  set(mode)
  if(ARG_LIBRARY)
    set(mode --library)
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_test_groups.py ${mode} ${groups} ${size} ${ARG_FILES}
    RESULT_VARIABLE grouped)
  if(NOT grouped EQUAL 0)
    message(FATAL_ERROR "Could not sort the files of ${name} into unity batches")
  endif()
  include(${groups})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_FILES} ${CMAKE_SOURCE_DIR}/cmake/unity_test_groups.py)
  set(quorvane_unity_order ${quorvane_unity_order} PARENT_SCOPE)
endfunction()

# Files of `target` that stay out of its unity batches (their file-local helpers share short names, a file opens a
# namespace with a using-directive, or they were kept apart so that adding them left their neighbours' batches as
# they were) build in batches of their own instead of one by one: the test files' script
# (cmake/unity_test_groups.py) sorts them into batches whose namespace-scope names cannot clash and ends a batch
# after a file with a using-directive. A file listed here must not carry compile settings of its own.
function(quorvane_separate_unity_batches target name)
  set(files ${ARGN})
  list(REMOVE_DUPLICATES files)
  if(NOT QUORVANE_UNITY OR NOT files)
    return()
  endif()
  quorvane_sort_unity_batches(${target}_${name} ${QUORVANE_UNITY_BATCH} LIBRARY FILES ${files})
  set(batches)
  foreach(file IN LISTS quorvane_unity_order)
    get_property(batch SOURCE ${file} PROPERTY UNITY_GROUP)
    list(APPEND batches ${batch})
    string(APPEND text_${batch} "#include \"${file}\"\n")
  endforeach()
  list(REMOVE_DUPLICATES batches)
  set(units)
  # Batches of an earlier configuration that are no longer made.
  file(GLOB stale ${CMAKE_CURRENT_BINARY_DIR}/unity_batches/${target}_${name}_batch_*.cxx)
  foreach(batch IN LISTS batches)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity_batches/${target}_${name}_${batch}.cxx)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text_${batch}}" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  list(REMOVE_ITEM stale ${units})
  if(stale)
    file(REMOVE ${stale})
  endif()
  set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${units})
  set_source_files_properties(${units} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# A GoogleTest executable from every *_test.cpp under the given test folders.
# Tests are listed when CTest runs, so building never starts a test binary. With QUORVANE_UNITY the files
# build in unity batches sorted by cmake/unity_test_groups.py so that no two files in a batch declare the same
# name; the batches are sorted again whenever a test file changes. All test programs share the precompiled
# header of the test support library.
# Test code is compiled with less optimisation and no debug information (-Og -g0: at -O1 a test batch compiles in
# about half the time of -O2 -g, at -Og in a fifth less again; a failing expectation names its file and line by itself);
# the libraries under test keep the build type's flags. The same flags go on the test support library, whose
# precompiled header the test programs share.
function(quorvane_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og -g0>)
endfunction()

# Bigger batches load the precompiled header and write out the shared inline code fewer times; a batch of 32 test
# files peaks at about 2.4 GB.
set(QUORVANE_TEST_UNITY_BATCH 32 CACHE STRING "Test files in one unity batch")
# FIXTURES names CTest fixtures every test of the program requires (such as the shared PostgreSQL cluster).
# PROCESS_TESTS is a GoogleTest filter of the tests that start programs of their own (the tools, the host): the
# label "process". They ask for one processor: measured, each keeps at most one busy (the tools about one, the
# interrupted-sync runs a third to a half, mostly waiting on their children), so on two cores they run beside
# another test instead of alone.
# LOAD_TESTS is a GoogleTest filter of the bounded failure and load runs: two processors and the label "load".
function(quorvane_test_executable name)
  cmake_parse_arguments(ARG "" "PROCESS_TESTS;LOAD_TESTS;FIXTURES" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  if(QUORVANE_UNITY)
    quorvane_sort_unity_batches(${name} ${QUORVANE_TEST_UNITY_BATCH} FILES ${sources})
    set(sources ${quorvane_unity_order})
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${QUORVANE_UNITY} UNITY_BUILD_MODE GROUP)
  target_link_libraries(${name} PRIVATE quorvane_test_support ${ARG_LINKS})
  quorvane_test_compile_options(${name})
  if(QUORVANE_PCH)
    target_precompile_headers(${name} REUSE_FROM quorvane_test_support)
  endif()
  # Only one variable in ENVIRONMENT: the discovery script splits a list. The test main sets the source and
  # binary folders itself.
  set(fixtures)
  if(ARG_FIXTURES)
    set(fixtures FIXTURES_REQUIRED ${ARG_FIXTURES})
  endif()
  if(ARG_PROCESS_TESTS)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_PROCESS_TESTS}"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS process COST 20 ${fixtures}
      DISCOVERY_TIMEOUT 300)
    set(rest "-${ARG_PROCESS_TESTS}")
  endif()
  if(ARG_LOAD_TESTS)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_LOAD_TESTS}"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" PROCESSORS 2 LABELS load TIMEOUT 900 COST 60 ${fixtures}
      DISCOVERY_TIMEOUT 300)
    if(rest)
      set(rest "${rest}:${ARG_LOAD_TESTS}")
    else()
      set(rest "-${ARG_LOAD_TESTS}")
    endif()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${rest}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${fixtures}
    # Listing a test program's tests is quick, but not on a machine busy with many tests at once.
    DISCOVERY_TIMEOUT 300)
endfunction()
