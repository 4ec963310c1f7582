# Sync pushes and pulls per second through quillory-api on loopback. Starts the service with the
# tests' process helper, so only there when the tests are built.
if(TARGET quillory_api_test_support)
  quillory_bench(api_service_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_service_bench.cpp
    LIBS quillory_api_test_support nlohmann_json::nlohmann_json PkgConfig::SODIUM)
endif()
