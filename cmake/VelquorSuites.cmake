# Run by CTest before it runs the tests (see velquor_add_tests): lists the
# test program's GoogleTest suites and declares a CTest test for each run of
# a few neighbouring suites, named after them joined by "+". Each runs in one
# process: the sanitized programs spend half a second to a second and a half
# of CPU starting up, which per suite cost more than most suites themselves
# (about 500 starts, a fifth of the suite's time on two cores). A run takes
# up to six suites and 40 cases; a larger suite runs alone.
#
# Expects velquor_exe, velquor_name (the program's target), velquor_list,
# velquor_suffix, velquor_label, velquor_timeout, velquor_env,
# velquor_own_suites (a regex of suites registered elsewhere; may be empty),
# velquor_own_cases (a GoogleTest filter of cases registered elsewhere; may be
# empty) and velquor_include (the file that sets these).

if(NOT EXISTS "${velquor_exe}")
  # Declared so that the run fails and says why instead of passing with
  # the program's tests missing.
  add_test("${velquor_name}_NOT_BUILT" "${velquor_exe}")
  return()
endif()

if(NOT EXISTS "${velquor_list}" OR "${velquor_exe}" IS_NEWER_THAN "${velquor_list}"
   OR "${velquor_include}" IS_NEWER_THAN "${velquor_list}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${velquor_list}")
  execute_process(COMMAND "${velquor_exe}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    # The listing's own messages (kept out of ctest's output here) show when
    # the test below runs it again.
    file(REMOVE "${velquor_list}")
    add_test("${velquor_name}_LIST_FAILED" "${velquor_exe}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT (velquor_own_suites AND suite MATCHES "${velquor_own_suites}"))
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
      endif()
    elseif(line MATCHES "^  [^ ]" AND suite AND DEFINED count_${suite})
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()
  # The runs: neighbouring suites, in the program's own order.
  set(runs)
  set(run)
  set(run_suites 0)
  set(run_cases 0)
  foreach(suite IN LISTS suites)
    math(EXPR cases "${run_cases} + ${count_${suite}}")
    if(run_suites GREATER 0 AND (run_suites EQUAL 6 OR cases GREATER 40))
      list(APPEND runs "${run}")
      set(run)
      set(run_suites 0)
      set(cases ${count_${suite}})
    endif()
    if(run)
      string(APPEND run "+${suite}")
    else()
      set(run "${suite}")
    endif()
    math(EXPR run_suites "${run_suites} + 1")
    set(run_cases ${cases})
  endforeach()
  if(run)
    list(APPEND runs "${run}")
  endif()
  set(content "")
  foreach(run IN LISTS runs)
    string(REPLACE "+" ";" run_list "${run}")
    set(filter "")
    set(timeout 0)
    foreach(suite IN LISTS run_list)
      if(filter)
        string(APPEND filter ":")
      endif()
      string(APPEND filter "${suite}.*")
      # A time-out only bounds a failure: the program's per-test bound for
      # each case of the suite, within ten minutes a suite.
      math(EXPR bound "${velquor_timeout} * ${count_${suite}}")
      if(bound GREATER 600)
        set(bound 600)
      endif()
      if(bound LESS velquor_timeout)
        set(bound ${velquor_timeout})
      endif()
      math(EXPR timeout "${timeout} + ${bound}")
    endforeach()
    set(name "${run}${velquor_suffix}")
    if(velquor_own_cases)
      string(APPEND filter "-${velquor_own_cases}")
    endif()
    string(APPEND content
      "add_test([==[${name}]==] [==[${velquor_exe}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${velquor_label}]==]"
      " TIMEOUT ${timeout}")
    if(velquor_env)
      string(APPEND content " ENVIRONMENT [==[${velquor_env}]==]")
    endif()
    string(APPEND content ")\n")
  endforeach()
  file(WRITE "${velquor_list}" "${content}")
endif()
include("${velquor_list}")
