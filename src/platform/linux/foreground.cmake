# Foreground full-screen check: EWMH active window against the XRandR monitors, on GDK's display.
add_library(quillory_platform_foreground STATIC ${CMAKE_CURRENT_LIST_DIR}/foreground_window_x11.cpp)
target_include_directories(quillory_platform_foreground PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_platform_foreground
  PUBLIC quillory_platform_api
  PRIVATE PkgConfig::GTK3 PkgConfig::X11LIBS)
quillory_warnings(quillory_platform_foreground)
