find_package(GTest REQUIRED)
include(GoogleTest)

# Sanitizer builds (the asan and tsan presets) read their suppressions from tests/sanitizers/:
# only libraries built without the sanitizer are named there. Reports go to files under
# sanitizer-reports/ in the build folder, not to the console (where the e2e tests judge the
# program's own output); the test sanitizer_reports.none, run after every test, fails on any
# report and prints it. Their time limits are stretched by QUILLORY_TEST_TIME_SCALE, the factor
# tests/fixtures/time_limit.h gives the tests' own waits.
set(QUILLORY_SANITIZER_REPORTS ${PROJECT_BINARY_DIR}/sanitizer-reports)
set(_quillory_sanitizer_env "")
set(QUILLORY_TEST_TIME_SCALE 1)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*thread")
  set(QUILLORY_TEST_TIME_SCALE 10)
  # ignore_noninstrumented_modules: the memory that libc's functions (malloc, free, memcpy) touch
  # for a library we do not build is not checked; locks taken there still order our accesses, and
  # our own code is checked as before. Without it WebKit's IPC threads in the program, and the
  # speech engine's pool, hand memory around under locks and atomics the sanitizer cannot see, and
  # the sanitizer spent nearly all of their time on the races it then thought it found (each
  # one's stack restored and matched before it was dropped as a repeat or suppressed): a page's
  # events and script results took up to minutes to cross, so the pill lagged the events, and a
  # three-second transcription took two minutes.
  set(_quillory_sanitizer_env
    "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp:ignore_noninstrumented_modules=1:log_path=${QUILLORY_SANITIZER_REPORTS}/tsan"
    # JavaScriptCore's concurrent collector stops the main thread with a signal and waits for the
    # thread to answer; the sanitizer holds signals back until the thread reaches code it sees,
    # and a main thread then waiting inside the engine never answers: the program hung. Collected
    # on the main thread itself, nothing needs stopping.
    "JSC_useConcurrentGC=set:0")
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  set(QUILLORY_TEST_TIME_SCALE 3)
  set(_quillory_sanitizer_env
    "ASAN_OPTIONS=set:log_path=${QUILLORY_SANITIZER_REPORTS}/asan"
    "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=set:print_stacktrace=1:log_path=${QUILLORY_SANITIZER_REPORTS}/ubsan")
endif()
if(_quillory_sanitizer_env)
  list(APPEND _quillory_sanitizer_env "QUILLORY_TEST_TIME_SCALE=set:${QUILLORY_TEST_TIME_SCALE}")
  file(MAKE_DIRECTORY ${QUILLORY_SANITIZER_REPORTS})
  add_test(NAME sanitizer_reports.clear
    COMMAND ${CMAKE_COMMAND} -DREPORTS=${QUILLORY_SANITIZER_REPORTS} -DMODE=clear
      -P ${PROJECT_SOURCE_DIR}/tests/sanitizers/check_reports.cmake)
  add_test(NAME sanitizer_reports.none
    COMMAND ${CMAKE_COMMAND} -DREPORTS=${QUILLORY_SANITIZER_REPORTS} -DMODE=check
      -P ${PROJECT_SOURCE_DIR}/tests/sanitizers/check_reports.cmake)
  set_tests_properties(sanitizer_reports.clear PROPERTIES FIXTURES_SETUP sanitizer_reports)
  set_tests_properties(sanitizer_reports.none PROPERTIES FIXTURES_CLEANUP sanitizer_reports)
endif()

# quillory_sanitizer_environment(): the sanitizer set-up above for the tests the calling folder
# added with add_test; call it after them, at the end (quillory_test applies it itself). Does
# nothing in other builds.
function(quillory_sanitizer_environment)
  if(NOT _quillory_sanitizer_env)
    return()
  endif()
  get_directory_property(tests TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      math(EXPR timeout "${timeout} * ${QUILLORY_TEST_TIME_SCALE}")
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION "${_quillory_sanitizer_env}"
      FIXTURES_REQUIRED sanitizer_reports)
  endforeach()
endfunction()

# quillory_test(<area> <target> SOURCES ... LIBS ...): one GoogleTest executable, labelled with its
# area so `ctest -L <area>` runs that area alone. The area is the folder of src/ the test is about,
# which is also its folder under tests/unit; tests under tests/e2e, which share the rig's one X
# server and microphone, are labelled e2e. A tests/unit folder whose tests press keys or need the
# keyboard focus (an x11/ subfolder) adds the e2e label to its directory, so they too run alone.
function(quillory_test area target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  file(RELATIVE_PATH _where ${PROJECT_SOURCE_DIR}/tests/unit ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _folder "${_where}")
  if(NOT _where MATCHES "^\\.\\./" AND NOT area STREQUAL _folder)
    message(FATAL_ERROR "${target}: a test under tests/unit/${_folder} is labelled ${_folder}, not ${area}")
  endif()
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  quillory_warnings(${target})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${QUILLORY_TEST_TIME_SCALE}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${area} TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
  if(_quillory_sanitizer_env)
    # Set from a file CTest reads after the discovered tests: a list value (several variables)
    # does not survive gtest_discover_tests' PROPERTIES.
    set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sanitizer_env.cmake)
    file(WRITE ${env_file}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
      "    ENVIRONMENT_MODIFICATION [==[${_quillory_sanitizer_env}]==] FIXTURES_REQUIRED sanitizer_reports)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
  endif()
endfunction()
