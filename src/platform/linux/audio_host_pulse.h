#pragma once
// PulseAudioHost: AudioHost on the PulseAudio client library (also serves PipeWire through its
// PulseAudio server). Devices are the server's sources, named by their description; monitors of
// playback sinks are left out, also as the default. Queries use a short-lived connection on the
// caller's thread; every stream has its own connection on a pa_threaded_mainloop whose thread,
// named "audio-capture", runs the stream's callbacks.

#include "platform/audio_host.h"

#include <memory>

namespace quillory {

class PulseAudioHost final : public AudioHost {
public:
    // The server is the one libpulse finds by itself ($PULSE_SERVER, the user's session).
    static std::unique_ptr<PulseAudioHost> create();

    Result<std::vector<std::unique_ptr<AudioDevice>>> input_devices() override;
    std::unique_ptr<AudioDevice> default_input_device() override;
    Result<std::unique_ptr<InputStream>> build_input_stream(const AudioDevice& device,
                                                            const InputStreamConfig& config,
                                                            SampleFormat format,
                                                            InputDataCallback on_data,
                                                            InputErrorCallback on_error) override;
};

}  // namespace quillory
