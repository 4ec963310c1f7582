#pragma once
// Result<T>: a value or a plain-English error text. Errors cross component borders as text
// because that is what the pages show to the user unchanged.
//
//   Result<int> parse(std::string_view s);
//   if (auto r = parse(s); !r) log(r.error()); else use(*r);
//   Result<void> save() { ...; return {}; }          // success
//   return Error{"Failed to save config: " + why};  // failure

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quillory {

struct Error {
    std::string message;
    explicit Error(std::string text) : message(std::move(text)) {}
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error.message)) {}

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

    const std::string& error() const { assert(!ok()); return std::get<1>(m_data); }

    template <typename U>
    T value_or(U&& fallback) const& { return ok() ? value() : T(std::forward<U>(fallback)); }

private:
    std::variant<T, std::string> m_data;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error.message)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { assert(m_failed); return m_error; }

private:
    std::string m_error;
    bool m_failed = false;
};

}  // namespace quillory
