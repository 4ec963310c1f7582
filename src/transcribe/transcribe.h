#pragma once
// The speech engine's side of dictation, in one include. A model is loaded once and shared; each
// stopped recording becomes a job that owns copies of everything it needs, then runs on its own:
//
//     TranscriberRef model = TRY(load_model(path));  // seconds; once, off the main thread
//
//     // Under the state lock: resample to 16 kHz and copy the settings the job needs.
//     CapturedRecording recording{.samples = std::move(samples), .sample_rate_hz = 48000,
//                                 .mode = HotkeyMode::Normal};
//     TranscriptionJob job = build_transcription_job(std::move(recording), config, model,
//                                                    TranscriptionApp{events, shaper, deliverer});
//
//     // On a worker thread: recognise, shape, deliver; the outcome arrives as events.
//     run_transcription(std::move(job));
//
// `events` is an EventSink (base/events.h): it receives "transcription-complete", or exactly one
// "transcription-error" with the message for the user. `shaper` and `deliverer` (text_stages.h)
// are the program's post-processing and output, or fakes in tests; all three outlive the job.
// Jobs may run in parallel on one model.
//
// Where each part lives:
//   transcriber.h         the loaded model, load_model
//   model_files.h         where model files are kept, the shipped fallback model
//   captured_recording.h  what a stop hands over
//   transcription_job.h   the job, the application services it uses, build_transcription_job
//   run_transcription.h   the job's body, its events and the steps of it that tests reach
//   user_facing_error.h   an error text turned into the message the user sees

#include "transcribe/captured_recording.h"
#include "transcribe/model_files.h"
#include "transcribe/run_transcription.h"
#include "transcribe/text_stages.h"
#include "transcribe/transcriber.h"
#include "transcribe/transcription_job.h"
#include "transcribe/user_facing_error.h"
