# The updater's Linux part: installing over the executable and restarting in place. Fetching and
# verifying releases is portable (services/update).
quillory_library(quillory_platform_updater
  ${CMAKE_CURRENT_LIST_DIR}/executable_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_restart.cpp)
target_link_libraries(quillory_platform_updater PUBLIC quillory_platform_api quillory_base)
