# Global input: keyboard shortcuts (XGrabKey through GDK's display) and the mouse side-button hook
# (its own XCB connection on the mouse-hook thread), and the choice of GDK's X11 back end they need.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
quillory_library(quillory_platform_input
  ${CMAKE_CURRENT_LIST_DIR}/shortcut_service_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse_hook_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xkb_keycodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_session.cpp)
target_link_libraries(quillory_platform_input
  PUBLIC quillory_platform_api PkgConfig::X11LIBS
  PRIVATE PkgConfig::GTK3 PkgConfig::XCB Threads::Threads)
