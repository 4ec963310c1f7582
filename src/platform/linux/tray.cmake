# The tray icon and menu: Ayatana AppIndicator with a GtkMenu.
quillory_library(quillory_platform_tray ${CMAKE_CURRENT_LIST_DIR}/tray_appindicator.cpp)
target_link_libraries(quillory_platform_tray PUBLIC quillory_platform_api
  PRIVATE PkgConfig::GTK3 PkgConfig::APPINDICATOR)
