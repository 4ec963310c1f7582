# The page host: GTK3 windows with WebKit2GTK web views (GtkShell), the page and asset schemes,
# the page-call bridge and the built-in page operations.

# Build values for platform/app_description.cpp (in quillory_platform_api).
configure_file(${PROJECT_SOURCE_DIR}/src/platform/build_settings.h.in
  ${PROJECT_BINARY_DIR}/generated/platform/build_settings.h @ONLY)

quillory_library(quillory_platform_shell
  ${CMAKE_CURRENT_LIST_DIR}/gtk_shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_monitors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_window_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_view_renewal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_stacking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webkit_schemes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webkit_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_view_environment.cpp)
target_link_libraries(quillory_platform_shell
  PUBLIC quillory_platform_api
  PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11LIBS ${CMAKE_DL_LIBS})
