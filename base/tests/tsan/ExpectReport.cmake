# Runs one case of the planted-race program:
#   cmake -DPROGRAM=<path> -DCASE=<case> [-DQUIET=ON] -P ExpectReport.cmake
# Passes only when ThreadSanitizer reports a data race in one of its planted*
# functions, or with QUIET when it reports nothing (no WARNING or ERROR of
# ThreadSanitizer) and the case succeeds.
# It keeps the caller's suppressions (scripts/tsan sets them) and takes the
# reports itself instead of scripts/tsan's report files, which hold the
# reports and suppression counts of the tests run after it.
set(options "$ENV{TSAN_OPTIONS}")
string(REGEX REPLACE "(^| )(log_path|exitcode)=[^ ]*" "" options "${options}")
set(ENV{TSAN_OPTIONS} "${options} exitcode=66")
execute_process(COMMAND "${PROGRAM}" "${CASE}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(QUIET)
  # A report, not any mention: the run's count of matched suppressions also
  # names ThreadSanitizer.
  if(out MATCHES "(WARNING|ERROR): ThreadSanitizer")
    message(FATAL_ERROR "the race-free case ${CASE} reported (exit ${status}):\n${out}")
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the race-free case ${CASE} failed (exit ${status}):\n${out}")
  endif()
  message(STATUS "silent as it must be: ${CASE}")
  return()
endif()
if(NOT status EQUAL 66 OR NOT out MATCHES "WARNING: ThreadSanitizer: data race")
  message(FATAL_ERROR "no report of the planted race (exit ${status}); TSAN_OPTIONS=${options}\n${out}")
endif()
# The racing access itself, not only a caller, is in a planted function.
if(NOT out MATCHES "#0 planted[A-Za-z]+ ")
  message(FATAL_ERROR "reports, but none in a planted function:\n${out}")
endif()
message(STATUS "reported as it must be: ${CASE}")
