# Text output: typing with XTest on its own X connection, and the GTK clipboard.
quillory_library(quillory_platform_output
  ${CMAKE_CURRENT_LIST_DIR}/x11_typist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_key_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_text_clipboard.cpp)
target_link_libraries(quillory_platform_output
  PUBLIC quillory_platform_api quillory_base
  PRIVATE PkgConfig::X11LIBS PkgConfig::GTK3 Threads::Threads)
