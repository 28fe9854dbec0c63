# Project-wide compile settings: warnings, sanitizers and the test helper.

# Our own targets link velquor::warnings; third-party code and generated
# sources (moc, qrc) built inside the tree keep their own settings.
add_library(velquor_warnings INTERFACE)
add_library(velquor::warnings ALIAS velquor_warnings)
target_compile_options(velquor_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
# Boost.Log and friends are linked as shared libraries.
add_compile_definitions(BOOST_ALL_DYN_LINK BOOST_ASIO_NO_DEPRECATED)
# Asio and Beast are compiled once, in velquor::sdk_asio, which every target
# that includes them links. Defined everywhere so that every source agrees.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)

# Unity builds: each target compiles its sources in batches, so the headers
# and the template code they share are parsed and generated once per batch
# instead of once per source. A source that cannot share a batch sets
# SKIP_UNITY_BUILD_INCLUSION.
option(VELQUOR_UNITY "Compile each target's sources in unity batches" ON)
if(VELQUOR_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # A batch includes its sources, so GCC takes them for headers and warns on
  # every test fixture that lives in an anonymous namespace.
  target_compile_options(velquor_warnings INTERFACE -Wno-subobject-linkage)
endif()

# Our libraries are static in the product. The test configuration builds them
# shared: fifty test programs then share one copy of each library instead of
# carrying their own, which keeps the sanitized tree's links short and its
# size within a few gigabytes.
option(VELQUOR_SHARED_LIBS "Build the project's libraries as shared libraries" OFF)
if(VELQUOR_SHARED_LIBS)
  set(VELQUOR_LIBRARY_TYPE SHARED)
else()
  set(VELQUOR_LIBRARY_TYPE STATIC)
endif()

# mold links the large sanitized test programs in a fraction of ld.bfd's
# time. --no-fork keeps its work in the process the build waits for, so the
# build's CPU time counts it.
find_program(VELQUOR_MOLD mold)
if(VELQUOR_MOLD)
  add_link_options(-fuse-ld=mold -Wl,--no-fork)
endif()

if(VELQUOR_SANITIZE AND VELQUOR_TSAN)
  message(FATAL_ERROR "VELQUOR_SANITIZE and VELQUOR_TSAN exclude each other")
endif()
if(VELQUOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELQUOR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# velquor_without_sanitizers(<target>): a program built as the product is in
# every tree, for what only glibc's own allocator shows.
function(velquor_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-fsanitize=")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()

# velquor_add_tests(<target> LABEL <label> SOURCES <files...> LIBS <libs...>
#                   [SUFFIX <suffix> ENVIRONMENT <VAR=value...>] [OWN_SUITES <regex>]
#                   [OWN_CASES <gtest patterns, ":"-separated>])
# One test executable per area; its GoogleTest suites become CTest tests, a
# few neighbouring suites to a test run in one process (named after them
# joined by "+"), carrying the area's label so `ctest -L <label>` selects
# them. Called again for an existing target with SUFFIX and ENVIRONMENT, it
# adds the same suites once more, named with the suffix and run in that
# environment. Every test executable gets the
# quiet-output listener of the test kit: what a test prints is shown only
# when it fails. Suites matching OWN_SUITES are left out: the caller
# registers them itself under another label; so are the cases OWN_CASES
# names, which the caller runs in an entry of their own (give it the area's
# label too, so that the label still selects them).
set(VELQUOR_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VelquorSuites.cmake)
function(velquor_add_tests target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;SUFFIX;OWN_SUITES;OWN_CASES" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT TARGET ${target})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} velquor::warnings velquor_quiet_tests
      GTest::gtest GTest::gmock GTest::gtest_main)
    velquor_test_code(${target})
  endif()
  velquor_add_suites(${target} ${ARGN})
endfunction()

# velquor_test_code(<target>): compiles the target as the tests' own code,
# for test programs and the support libraries they share.
function(velquor_test_code target)
  # The tests' own code is not what runs hot: in a debug build it is not
  # optimised, which cuts its compile time by about a third under the
  # sanitizers. The libraries under test keep the build's level.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # UndefinedBehaviorSanitizer checks the product's code; on the tests' own
  # code it would add a third to their compile time for little. AddressSanitizer
  # stays on everywhere.
  if(VELQUOR_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# velquor_add_suites(<target> LABEL <label> [TIMEOUT <seconds per case>]
#                    [SUFFIX <suffix>] [ENVIRONMENT <VAR=value...>])
# Registers a GoogleTest program's suites with CTest; velquor_add_tests calls
# it, and programs with their own main call it directly.
function(velquor_add_suites target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;SUFFIX;OWN_SUITES;OWN_CASES" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # CTest lists the program's suites when it runs (VelquorSuites.cmake), as
  # gtest_discover_tests' PRE_TEST mode does for cases.
  set(name ${target}${ARG_SUFFIX})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(velquor_name [==[${name}]==])
set(velquor_exe [==[$<TARGET_FILE:${target}>]==])
set(velquor_list [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(velquor_suffix [==[${ARG_SUFFIX}]==])
set(velquor_label [==[${ARG_LABEL}]==])
set(velquor_timeout ${ARG_TIMEOUT})
set(velquor_env [==[${ARG_ENVIRONMENT}]==])
set(velquor_own_suites [==[${ARG_OWN_SUITES}]==])
set(velquor_own_cases [==[${ARG_OWN_CASES}]==])
set(velquor_include [==[${include_file}]==])
include([==[${VELQUOR_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# velquor_precompile_headers(<target> <headers...>)
# For test programs and their support libraries (every product library has
# its precompiled header). A precompiled header pays back only when several
# unity batches read it: writing one costs about a parse of its headers,
# every batch then loads it, the batches wait for it, and it keeps 100-300 MB
# on disk. A program of one or two batches goes without. A header that other
# programs take with REUSE_FROM is set with target_precompile_headers.
function(velquor_precompile_headers target)
  if(VELQUOR_UNITY)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    list(LENGTH sources count)
    get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
    math(EXPR two_batches "2 * ${batch}")
    if(NOT batch OR count LESS_EQUAL two_batches)
      return()
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()
