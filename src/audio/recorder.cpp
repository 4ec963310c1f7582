#include "audio/recorder.h"

namespace quillory {

Recorder::Recorder()
    : recording_buffer(std::make_shared<Guarded<std::vector<float>>>()),
      pre_roll(std::make_shared<Guarded<PreRollRing>>()),
      recording_flag(std::make_shared<std::atomic<bool>>(false)),
      auto_stop_settings(std::make_shared<Guarded<std::optional<uint64_t>>>()),
      audio_seen(std::make_shared<std::atomic<bool>>(false)),
      silence(std::make_shared<SilenceState>()),
      input_stream_died(std::make_shared<std::atomic<bool>>(false)) {
    pre_roll->value.reset(kMinPreRollSamples);
}

void Recorder::close_stream() {
    if (stream) {
        stream->close();
        stream.reset();
    }
    stream_device.reset();
}

void Recorder::begin_recording() {
    {
        std::lock_guard pre_roll_lock(pre_roll->mutex);
        {
            std::lock_guard buffer_lock(recording_buffer->mutex);
            auto& buffer = recording_buffer->value;
            buffer.clear();
            // Room for half a minute, so the capture thread rarely has to grow the buffer.
            buffer.reserve(static_cast<size_t>(sample_rate) * 30);
            pre_roll->value.copy_to(buffer);
        }
        recording_flag->store(true);
    }
    // Outside the pre-roll lock: the capture thread takes that lock inside the host's own.
    if (stream) stream->set_idle(false);
}

void Recorder::end_recording() {
    recording_flag->store(false);
    if (stream) stream->set_idle(true);
}

}  // namespace quillory
