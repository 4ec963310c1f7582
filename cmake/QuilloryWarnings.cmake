# Our own targets call quillory_warnings(); the engine and generated code do not.
function(quillory_warnings target)
  # -Wno-dangling-pointer: GCC 12 reports nlohmann::json's items() iteration proxy as dangling
  # once it is inlined (a false positive fixed in GCC 13); drop it with GCC 12.
  # -Wno-restrict, GCC 12 release builds only: at -O3 it inlines std::string's insert into
  # `"text" + std::string(...)` and reports the literal and the string as overlapping (GCC bug
  # 105329, fixed in GCC 13). -Wno-free-nonheap-object, the same builds only: destroying a
  # Result whose unordered_map was moved out by TRY reports the map's inline single bucket as
  # freed, missing the check that skips it. The default build (-O2) keeps both warnings, so CI
  # still runs them.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-restrict>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-free-nonheap-object>)
endfunction()

# A static library of our own: the given sources, the public include root src/ (with the
# generated headers) and our warnings. Every library in src/ is made here or by quillory_module.
function(quillory_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  quillory_warnings(${name})
endfunction()

# A module library: every .cpp in the folder but *_test.cpp and the files named after EXCLUDE
# (a program's main, or a part that goes into a library of its own).
function(quillory_module name)
  cmake_parse_arguments(PARSE_ARGV 1 _module "" "" "EXCLUDE")
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(_file IN LISTS _module_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
  endforeach()
  if(_sources)
    quillory_library(${name} ${_sources})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  endif()
endfunction()
