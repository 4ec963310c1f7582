#pragma once
// Result<T>: a value or an Error (base/error.h): a plain-English text, which crosses component
// borders unchanged because that is what the pages show to the user, and a kind for callers that
// handle one failure differently (`if (r.error_kind() == ErrorKind::TimedOut)`).
//
//   Result<int> parse(std::string_view s);
//   if (auto r = parse(s); !r) log(r.error()); else use(*r);
//   Result<void> save() { ...; return {}; }          // success
//   return Error{"Failed to save config: " + why};  // failure
//   return Error{"No audio recorded", ErrorKind::NoAudioRecorded};  // a failure callers tell apart
//
// TRY hands a failure (text and kind) on to the caller unchanged, whatever the caller's own Result type, and
// otherwise yields the value, so a chain of steps reads as the steps:
//
//   Result<Config> load(const std::string& path) {
//       std::string text = TRY(read_file(path));   // Result<std::string>
//       Json json = TRY(parse_json(text));         // Result<Json>
//       TRY(check_version(json));                  // Result<void>
//       return Config::from(json);
//   }

#include "base/error.h"

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillory {

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(m_data); }
    const T& value() const& { assert(ok()); return std::get<0>(m_data); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { assert(!ok()); return std::get<1>(m_data).message; }
    ErrorKind error_kind() const { assert(!ok()); return std::get<1>(m_data).kind; }

    // For TRY: a failure leaves as an Error, which converts into a Result of any type.
    Error release_error() && { assert(!ok()); return std::get<1>(std::move(m_data)); }
    T release_value() && { return std::move(*this).value(); }

    template <typename U>
    T value_or(U&& fallback) const& { return ok() ? value() : T(std::forward<U>(fallback)); }

private:
    std::variant<T, Error> m_data;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_failure(std::move(error)) {}

    bool ok() const { return !m_failure; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { assert(m_failure); return m_failure->message; }
    ErrorKind error_kind() const { assert(m_failure); return m_failure->kind; }

    Error release_error() && { assert(m_failure); return std::move(*m_failure); }
    void release_value() && {}

private:
    std::optional<Error> m_failure;
};

}  // namespace quillory

// A statement expression (GCC and Clang) so that TRY can stand inside an expression and yield the
// value; __extension__ keeps -Wpedantic quiet about it.
#define TRY(expression)                                                       \
    __extension__({                                                           \
        auto _quillory_try_result = (expression);                             \
        if (!_quillory_try_result)                                            \
            return std::move(_quillory_try_result).release_error();           \
        std::move(_quillory_try_result).release_value();                      \
    })
