# Memory of one settings-sync push and one pull carrying a 10 MiB avatar, against the loopback API
# peer (a test fixture: only there when the tests are built).
if(TARGET quillory_api_peer)
  quillory_bench(sync_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp
    LIBS quillory_services quillory_api_peer)
endif()
