# Launch at log-in: an XDG autostart desktop entry.
add_library(quillory_platform_autostart STATIC ${CMAKE_CURRENT_LIST_DIR}/autostart_xdg.cpp)
target_include_directories(quillory_platform_autostart PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_platform_autostart PUBLIC quillory_platform_api)
quillory_warnings(quillory_platform_autostart)
