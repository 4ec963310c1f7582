#pragma once
// Error: a plain-English text for people, and a kind for the few callers that must tell one
// failure from another. Code decides on the kind, never on the words, so a message can be
// reworded without changing what the program does.

#include <string>
#include <utility>

namespace quillory {

// The failures some caller handles differently from the rest. Everything else is Other; add a
// kind only when a caller branches on it, and set it where the failure is first made.
enum class ErrorKind {
    Other,
    NoInputDevice,         // there is no microphone to record from
    NoAudioRecorded,       // the recording holds no samples
    ModelNotFound,         // the speech model file is not where it was looked for
    KeyboardInUse,         // keys the user still holds kept the typist from typing
    DatabaseBusy,          // another connection holds the database; worth trying again shortly
    WrongKeySecret,        // the database's keys were hashed with another secret
    TimedOut,              // an HTTP answer did not come within its deadline
    Stalled,               // an HTTP body stopped arriving for longer than its stall limit
    DownloadCannotResume,  // the server will not send the rest of a partial download
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Other;
    explicit Error(std::string text, ErrorKind error_kind = ErrorKind::Other)
        : message(std::move(text)), kind(error_kind) {}
};

}  // namespace quillory
