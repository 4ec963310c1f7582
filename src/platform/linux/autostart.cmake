# Launch at log-in: an XDG autostart desktop entry.
quillory_library(quillory_platform_autostart ${CMAKE_CURRENT_LIST_DIR}/autostart_xdg.cpp)
target_link_libraries(quillory_platform_autostart PUBLIC quillory_platform_api)
