# Post-processing cost on a dictation-sized text, and typing speed into the receiver window.
quillory_bench(post_processing_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/post_processing_bench.cpp
  LIBS quillory_post_processing)

# The receiver window is a test fixture: only there when the tests are built.
if(TARGET receiver)
  quillory_bench(typing_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/typing_bench.cpp
    LIBS quillory_output quillory_platform_output PkgConfig::X11LIBS)
  target_compile_definitions(typing_bench PRIVATE QUILLORY_RECEIVER_PATH="$<TARGET_FILE:receiver>"
    QUILLORY_QT_RECEIVER_PATH="${PROJECT_SOURCE_DIR}/tests/fixtures/receiver/qt_receiver.py")
  add_dependencies(typing_bench receiver)
endif()
