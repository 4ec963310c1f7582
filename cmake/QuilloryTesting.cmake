find_package(GTest REQUIRED)
include(GoogleTest)

# Sanitizer builds (the asan and tsan presets) read their suppressions from tests/sanitizers/:
# only libraries built without the sanitizer are named there. Set as a modification so a test's
# own ENVIRONMENT stays as it is.
set(_quillory_sanitizer_env "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*thread")
  set(_quillory_sanitizer_env
    "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp")
endif()

# quillory_test(<area> <target> SOURCES ... LIBS ...): one GoogleTest executable, labelled with its
# area so `ctest -L <area>` runs that area alone. Areas: config core engine text capture hotkeys
# commands web e2e services.
function(quillory_test area target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  quillory_warnings(${target})
  set(_quillory_sanitizer_env_property "")
  if(_quillory_sanitizer_env)
    set(_quillory_sanitizer_env_property ENVIRONMENT_MODIFICATION "${_quillory_sanitizer_env}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${area} TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES}
      ${_quillory_sanitizer_env_property})
endfunction()
