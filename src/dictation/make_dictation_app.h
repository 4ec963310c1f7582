#pragma once
// Wiring helper for main(): the DictationApp of the running program, with its log (recording
// control's console lines and the capture path's diagnostic lines), the steady clock, and the user-facing messages of the speech engine's
// errors.

#include "base/log.h"
#include "dictation/dictation_app.h"

namespace quillory {

// Everything referenced outlives the returned handle and its copies.
DictationApp make_dictation_app(StateStore& store, Shell& shell, AudioHost& host, TranscriptionHandoff& transcription,
                                Log& log = process_log());

}  // namespace quillory
