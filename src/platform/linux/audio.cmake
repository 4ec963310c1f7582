# Audio host on the PulseAudio client library.
quillory_library(quillory_platform_audio ${CMAKE_CURRENT_LIST_DIR}/audio_host_pulse.cpp)
target_link_libraries(quillory_platform_audio PUBLIC quillory_base PRIVATE PkgConfig::PULSE)
