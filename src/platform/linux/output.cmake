# Text output: typing with XTest on its own X connection, and the GTK clipboard.
add_library(quillory_platform_output STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11_typist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_key_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_text_clipboard.cpp)
target_include_directories(quillory_platform_output PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_platform_output
  PUBLIC quillory_platform_api quillory_base
  PRIVATE PkgConfig::X11LIBS PkgConfig::GTK3 Threads::Threads)
quillory_warnings(quillory_platform_output)
