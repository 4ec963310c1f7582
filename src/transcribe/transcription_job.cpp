/*
 * Turns a stopped recording and the current settings into a self-contained job. The samples become
 * 16 kHz audio or the no-audio error. Language, translate, prompt, macros and post-processing
 * flags are copied out of the config, so the job never reads it again.
 */
#include "transcribe/transcription_job.h"

#include "transcribe/job_input.h"
#include "transcribe/resample.h"

namespace quillory {

TranscriptionJob build_transcription_job(CapturedRecording recording, const Config& config,
                                         TranscriberRef transcriber, TranscriptionApp app) {
    // Starts as the NoAudioRecorded error, which stays only when the recording holds no samples;
    // either branch below replaces it.
    Result<std::vector<float>> samples = Error{"No audio recorded", ErrorKind::NoAudioRecorded};
    if (!recording.samples.empty()) {
        if (recording.sample_rate_hz == kEngineSampleRateHz) {
            samples = std::move(recording.samples);
        } else {
            samples = resample_to_16k(recording.samples, recording.sample_rate_hz);
        }
    }
    // Worked out before translate because job_translate reads it, and moved into the job only
    // afterwards.
    std::optional<std::string> language = job_language(config.model, config.transcription_language);
    const bool translate = job_translate(recording.mode, config.translate_to_english, language);
    return TranscriptionJob{
        .samples_16k = std::move(samples),
        .app = app,
        .macros = config.macros,
        .initial_prompt = build_initial_prompt(config.dictionary),
        .language = std::move(language),
        .transcriber = std::move(transcriber),
        .translate = translate,
        .auto_capitalize = config.post_processing.auto_capitalize,
        .punctuation_words = config.post_processing.punctuation_words,
        .code_mode_lowercase = config.post_processing.code_mode_lowercase,
        .test = recording.test,
        .target = config.output.target,
        .mode = recording.mode,
        .stopped_at = recording.stopped_at,
    };
}

}  // namespace quillory
