# Foreground full-screen check: EWMH active window against the XRandR monitors, on GDK's display.
quillory_library(quillory_platform_foreground ${CMAKE_CURRENT_LIST_DIR}/foreground_window_x11.cpp)
target_link_libraries(quillory_platform_foreground
  PUBLIC quillory_platform_api
  PRIVATE PkgConfig::GTK3 PkgConfig::X11LIBS)
