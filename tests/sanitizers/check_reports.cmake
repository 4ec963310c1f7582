# Run by the test sanitizer_reports.none after every other test of a sanitizer build: fails when a
# test or the program it ran left a sanitizer report in REPORTS, and prints each report.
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
