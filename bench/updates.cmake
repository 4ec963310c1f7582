# Memory of one update download of a 200 MB package, against the loopback API peer with a key and
# signature made by minisign (test fixtures: only there when the tests are built).
if(TARGET quillory_api_peer)
  quillory_bench(update_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp
    LIBS quillory_platform_updater quillory_services quillory_api_peer GTest::gtest)
endif()
