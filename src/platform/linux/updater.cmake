# The updater: its own libcurl client, minisign verification with libsodium, installing over the
# executable and restarting in place.
add_library(quillory_platform_updater STATIC
  ${CMAKE_CURRENT_LIST_DIR}/updater_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_reason_phrase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minisign_verify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/release_description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semantic_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executable_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_restart.cpp)
target_include_directories(quillory_platform_updater PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_platform_updater
  PUBLIC quillory_platform_api quillory_base
  PRIVATE PkgConfig::CURL PkgConfig::SODIUM nlohmann_json::nlohmann_json)
quillory_warnings(quillory_platform_updater)
