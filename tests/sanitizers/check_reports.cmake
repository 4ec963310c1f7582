# The sanitizer report folder of a test run: `cmake -DREPORTS=<folder> -DMODE=clear -P` empties it
# before the first test (a sanitizer does not make the folder and loses a report it cannot
# write); with MODE=check, after the last test, it fails when a test or the program it ran left
# a report there, and prints each one.
if(MODE STREQUAL "clear")
  file(REMOVE_RECURSE "${REPORTS}")
  file(MAKE_DIRECTORY "${REPORTS}")
  return()
endif()
file(GLOB reports "${REPORTS}/*")
if(NOT reports)
  return()
endif()
list(LENGTH reports count)
foreach(report IN LISTS reports)
  file(READ ${report} text)
  message("==== ${report}\n${text}")
endforeach()
message(FATAL_ERROR "${count} sanitizer report(s) in ${REPORTS}")
