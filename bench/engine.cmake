# Speech engine: resampling cost, and our transcription job against the engine's own
# full-transcription call on the same tiny-shaped generated model and audio.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_tiny_model ${CMAKE_BINARY_DIR}/fixtures/speech_model/tiny-shaped.bin)
add_custom_command(OUTPUT ${_tiny_model}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures/speech_model
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/fixtures/speech_model/make_speech_model.py
          ${_tiny_model} --shape tiny
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/fixtures/speech_model/make_speech_model.py
  COMMENT "Generating the tiny-shaped speech model"
  VERBATIM)
add_custom_target(quillory_bench_speech_model DEPENDS ${_tiny_model})

quillory_bench(transcribe_bench OWN_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transcribe_bench.cpp
  LIBS quillory_transcribe quillory::whisper)
target_compile_definitions(transcribe_bench PRIVATE QUILLORY_TINY_MODEL="${_tiny_model}")
add_dependencies(transcribe_bench quillory_bench_speech_model)
