# The tray icon and menu: Ayatana AppIndicator with a GtkMenu.
add_library(quillory_platform_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray_appindicator.cpp)
target_include_directories(quillory_platform_tray PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_platform_tray PUBLIC quillory_platform_api
  PRIVATE PkgConfig::GTK3 PkgConfig::APPINDICATOR)
quillory_warnings(quillory_platform_tray)
