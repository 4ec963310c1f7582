# The page-call bridge: what a large page call costs the main loop.
quillory_bench(page_message_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_message_bench.cpp
  LIBS quillory_platform_shell)
