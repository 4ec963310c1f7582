#pragma once
// Wiring helper for main(): the DictationApp of the running program, with the diagnostic log of
// the data folder and the steady clock.

#include "dictation/dictation_app.h"

namespace quillory {

DictationApp make_dictation_app(StateStore& store, Shell& shell, AudioHost& host, TranscriptionHandoff& transcription,
                                UserFacingError user_facing_error);

}  // namespace quillory
