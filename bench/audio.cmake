# Capture path cost per buffer (with an allocation count) and recording start latency on the
# real PulseAudio host (needs PULSE_SERVER, e.g. inside the test rig).
quillory_bench(audio_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp
  LIBS quillory_dictation quillory_audio quillory_platform_audio)
