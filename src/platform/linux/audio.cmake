# Audio host on the PulseAudio client library.
add_library(quillory_platform_audio STATIC ${CMAKE_CURRENT_LIST_DIR}/audio_host_pulse.cpp)
target_include_directories(quillory_platform_audio PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_platform_audio PUBLIC quillory_base PRIVATE PkgConfig::PULSE)
quillory_warnings(quillory_platform_audio)
