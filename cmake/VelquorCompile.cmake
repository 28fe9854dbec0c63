# Project-wide compile settings: warnings, sanitizers and the test helper.

# Our own targets link velquor::warnings; third-party code and generated
# sources (moc, qrc) built inside the tree keep their own settings.
add_library(velquor_warnings INTERFACE)
add_library(velquor::warnings ALIAS velquor_warnings)
target_compile_options(velquor_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
# Boost.Log and friends are linked as shared libraries.
add_compile_definitions(BOOST_ALL_DYN_LINK BOOST_ASIO_NO_DEPRECATED)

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

# velquor_add_tests(<target> LABEL <label> SOURCES <files...> LIBS <libs...>
#                   [ENVIRONMENT <NAME=value...>])
# One test executable per area; every GoogleTest case becomes a CTest test
# carrying the area's label so `ctest -L <label>` selects it. Every test
# executable gets the quiet-output listener of the test kit: what a test
# prints is shown only when it fails.
function(velquor_add_tests target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} velquor::warnings velquor_quiet_tests
    GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(properties LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()
