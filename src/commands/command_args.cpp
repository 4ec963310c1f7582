/*
 * Turns one member of a page's JSON argument object into the typed ArgValue that its ArgKind
 * names. decode_arg finds the member and applies the optional rule. Otherwise it hands the member
 * to read_present, which picks a reader for the kind: strings, booleans and range-checked integers
 * are read here, config types through the configuration readers. Each reader's error text is the
 * detail that the dispatcher wraps with the key and the command name.
 */
#include "commands/command_args.h"

#include "config/config_json.h"

#include <limits>

namespace quillory {

namespace {

// Used when the JSON type is wrong, for example a string where an i32 is expected.
std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + json_found_text(value) + ", expected " + std::string(expected);
}

// Used when the type is right but the number does not fit the target, for example 300 for a u8.
std::string invalid_value(const Json& value, std::string_view expected) {
    return "invalid value: " + json_found_text(value) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return Error{invalid_type(value, "a string")};
    return value.get<std::string>();
}

// Integers the way the configuration reader takes them: a number with a fraction or exponent is
// a floating-point value even when whole, and counts as the wrong type.
template <typename Int>
Result<Int> read_integer(const Json& value, std::string_view expected) {
    // An unsigned number is checked only against the maximum, since it cannot be below any
    // minimum. Example: 300 read as a u8 exceeds 255 and becomes an invalid value, not an invalid
    // type.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return Error{invalid_value(value, expected)};
        return static_cast<Int>(n);
    }
    // A signed number is checked at both ends, so -1 read as a u8 fails the minimum check.
    // Floating-point numbers, even whole ones, fall through to the type error below.
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if (n < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
            return Error{invalid_value(value, expected)};
        return static_cast<Int>(n);
    }
    return Error{invalid_type(value, expected)};
}

template <typename T, typename Reader>
Result<std::vector<T>> read_list(const Json& value, Reader read_element) {
    if (!value.is_array()) return Error{invalid_type(value, "a sequence")};
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        // The first element that fails makes the whole list fail with that element's error; no
        // index is added to the text.
        auto item = TRY(read_element(element));
        out.push_back(std::move(item));
    }
    return out;
}

template <typename T>
Result<ArgValue> wrap(Result<T> result) {
    // Re-wraps the error so that a Result<T> becomes a Result<ArgValue>. On success the value
    // moves into the matching alternative of the variant.
    if (!result) return Error{result.error()};
    return ArgValue(std::move(*result));
}

// Reads a member known to be present. For the two optional kinds it is reached only with a
// non-null member, so that member must parse as the inner type.
Result<ArgValue> read_present(const Json& value, ArgKind kind) {
    switch (kind) {
        case ArgKind::String: return wrap(read_string(value));
        case ArgKind::OptionalString: {
            auto text = TRY(read_string(value));
            return ArgValue(std::optional<std::string>(std::move(text)));
        }
        case ArgKind::Boolean:
            if (!value.is_boolean()) return Error{invalid_type(value, "a boolean")};
            return ArgValue(value.get<bool>());
        case ArgKind::Int32: return wrap(read_integer<std::int32_t>(value, "i32"));
        // Each element must be an integer from 0 to 255. In [1, 256], the 256 fails with an
        // invalid-value error that expects u8.
        case ArgKind::ByteList: return wrap(read_list<std::uint8_t>(value, [](const Json& v) { return read_integer<std::uint8_t>(v, "u8"); }));
        case ArgKind::StringList: return wrap(read_list<std::string>(value, read_string));
        case ArgKind::MacroList: return wrap(read_list<MacroConfig>(value, read_macro_config));
        case ArgKind::PostProcessing: return wrap(read_post_processing_config(value));
        case ArgKind::Overlay: return wrap(read_overlay_config(value));
        case ArgKind::OutputTarget: return wrap(read_output_target(value));
        case ArgKind::AutoStop: return wrap(read_auto_stop_mode(value));
        case ArgKind::Visibility: return wrap(read_visibility_mode(value));
        case ArgKind::OverlaySize: return wrap(read_overlay_size(value));
        case ArgKind::HotkeyMode: return wrap(read_hotkey_mode(value));
        case ArgKind::OptionalHotkeyMode: {
            auto mode = TRY(read_hotkey_mode(value));
            return ArgValue(std::optional<HotkeyMode>(mode));
        }
    }
    // Reached only when kind holds a value outside the listed enumerators.
    return Error{"unsupported argument kind"};
}

bool is_optional(ArgKind kind) {
    return kind == ArgKind::OptionalString || kind == ArgKind::OptionalHotkeyMode;
}

}  // namespace

std::string_view to_string(ArgKind kind) {
    switch (kind) {
        case ArgKind::String: return "string";
        case ArgKind::OptionalString: return "optional string";
        case ArgKind::Boolean: return "boolean";
        case ArgKind::Int32: return "i32";
        case ArgKind::ByteList: return "bytes";
        case ArgKind::StringList: return "string list";
        case ArgKind::MacroList: return "MacroConfig list";
        case ArgKind::PostProcessing: return "PostProcessingConfig";
        case ArgKind::Overlay: return "OverlayConfig";
        case ArgKind::OutputTarget: return "OutputTarget";
        case ArgKind::AutoStop: return "AutoStopMode";
        case ArgKind::Visibility: return "VisibilityMode";
        case ArgKind::OverlaySize: return "OverlaySize";
        case ArgKind::HotkeyMode: return "HotkeyMode";
        case ArgKind::OptionalHotkeyMode: return "optional HotkeyMode";
    }
    return "?";
}

Result<ArgValue> decode_arg(const Json& args, std::string_view command, std::string_view key, ArgKind kind) {
    const Json* member = nullptr;
    // If args is not an object, every key counts as absent.
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) member = &*it;
    }
    // For the optional kinds, a missing key, a non-object args or a JSON null all give an empty
    // optional. For example, {"mode": null} gives no HotkeyMode, and add_hotkey then stores
    // Normal.
    if (is_optional(kind)) {
        if (!member || member->is_null()) {
            if (kind == ArgKind::OptionalString) return ArgValue(std::optional<std::string>());
            return ArgValue(std::optional<HotkeyMode>());
        }
        return read_present(*member, kind);
    }
    // Only a missing key is reported here. A present null goes on to its reader, and for the
    // string, boolean and integer kinds it fails there as an invalid type.
    if (!member) {
        return Error{"command " + std::string(command) + " missing required key " + std::string(key)};
    }
    return read_present(*member, kind);
}

}  // namespace quillory
