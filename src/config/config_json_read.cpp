// The configuration records' fields, read and written from one table per record, so a field is
// named once for both directions. Error texts follow one grammar so that the pages and the log
// show the same wording wherever a value is refused:
//   missing field `k` | duplicate field `k` | unknown variant `v`, expected ...
//   invalid type: <found>, expected <what> | invalid value: <found>, expected <what>
//   invalid length <n>, expected <what>

#include "config/config_json.h"
#include "base/text/quoted_text.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace quillory {
namespace {

// ---- error texts ----

Error missing_field(std::string_view key) { return Error{"missing field `" + std::string(key) + "`"}; }
// Raised by read_record and read_tagged when a key they track appears a second time in one object;
// by then the first value has already been read into the record.
Error duplicate_field(std::string_view key) { return Error{"duplicate field `" + std::string(key) + "`"}; }

// The found side is worded by json_found_text, so 1.5 read as u32 gives "invalid type: floating
// point `1.5`, expected u32".
Error invalid_type(const Json& found, std::string_view expected) {
    return Error{"invalid type: " + json_found_text(found) + ", expected " + std::string(expected)};
}

// Unlike invalid_type, the found side arrives already worded by the caller, as in "integer `-1`"
// or "map".
Error invalid_value(const std::string& found, std::string_view expected) {
    return Error{"invalid value: " + found + ", expected " + std::string(expected)};
}

// The count is whatever the caller measured: the elements present in an array, or those left after
// a tag.
Error invalid_length(std::size_t count, std::string_view expected) {
    return Error{"invalid length " + std::to_string(count) + ", expected " + std::string(expected)};
}

// Names are listed in table order. Exactly two read as "`manual` or `after-silence`"; any other
// count reads as "one of ...", so "huge" against the overlay sizes gives "unknown variant `huge`,
// expected one of `small`, `medium`, `large`".
Error unknown_variant(std::string_view text, const std::vector<std::string_view>& names) {
    std::string message = "unknown variant `" + std::string(text) + "`, expected ";
    if (names.size() == 2) {
        message += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        message += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) message += ", ";
            message += "`" + std::string(names[i]) + "`";
        }
    }
    return Error{message};
}

// The shortest digits that read back as the same double, written out without an exponent and
// with at least one fraction digit: 3000.0, 1.5, 10000000000000000000000000000000000000000.0.
std::string float_text(double value) {
    // NaN and the infinities have no digits to place, so they get fixed words before to_chars
    // runs.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Scientific form with no precision yields the shortest round-trip digits, for example "3e+03"
    // for 3000.0 and "1.5e-02" for 0.015.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "?";
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));  // "-1.5e+00"
    std::string sign;
    // The sign is split off so the digit handling below only sees unsigned text.
    if (sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    // Dropping the point leaves only the significant digits, so "1.5e-02" gives digits "15".
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars accepts a leading minus but not a plus, so a '+' after the 'e' is skipped and a
    // '-' is kept: "e+03" reads 3 and "e-02" reads -2.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    // digits = d0 d1 d2 ..., value = d0.d1d2... * 10^exponent
    const int point = exponent + 1;  // digits before the decimal point
    std::string whole, fraction;
    // The value is below 1. For 0.015, exponent -2 gives point -1, so one zero is put before the
    // digits and the result is "0.015".
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // All digits lie before the point and are padded with zeros: for 3000.0, digits "3" and
        // point 4 give the whole part "3000".
        whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // The point falls inside the digits: 1.5 has digits "15" and point 1, giving whole part
        // "1" and fraction "5".
        whole = digits.substr(0, static_cast<std::size_t>(point));
        fraction = digits.substr(static_cast<std::size_t>(point));
    }
    // A whole number still gets ".0", which keeps a float visibly apart from an integer in error
    // texts.
    if (fraction.empty()) fraction = "0";
    return sign + whole + "." + fraction;
}

// The members of an object in text order (duplicates included when the parse kept them).
const Json::object_t& members_of(const Json& object) { return object.get_ref<const Json::object_t&>(); }

// ---- field types ----

Result<bool> read_bool(const Json& v) {
    // Only a JSON boolean passes; the numbers 0 and 1 and the strings "true" and "false" are
    // refused with invalid_type.
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
}

Result<std::string> read_text(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const Json& v) {
    // JSON null stands for the absent value, and any other non-string is refused.
    if (v.is_null()) return std::optional<std::string>{};
    if (!v.is_string()) return invalid_type(v, "a string");
    return std::optional<std::string>{v.get<std::string>()};
}

// The range is checked against Int before narrowing, so an out-of-range number becomes an error
// rather than a wrapped value.
template <typename Int>
Result<Int> read_integer(const Json& v, std::string_view expected) {
    // Unsigned is tested first because is_number_integer is also true for unsigned numbers. This
    // branch holds values up to the u64 maximum.
    if (v.is_number_unsigned()) {
        const auto value = v.get<std::uint64_t>();
        // For u32, 4294967296 exceeds the maximum and yields "invalid value: integer `4294967296`,
        // expected u32".
        if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return invalid_value("integer `" + std::to_string(value) + "`", expected);
        }
        return static_cast<Int>(value);
    }
    if (v.is_number_integer()) {
        // A signed value is checked against both ends. For an unsigned Int the minimum is 0, so -1
        // read as u32 fails the first test. The upper test runs only for positive values and
        // compares in uint64_t, so even the u64 maximum compares without overflow.
        const auto value = v.get<std::int64_t>();
        if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            (value > 0 && static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))) {
            return invalid_value("integer `" + std::to_string(value) + "`", expected);
        }
        return static_cast<Int>(value);
    }
    // Floats, strings and every other type end here; 2.0 read as u32 gives "invalid type: floating
    // point `2.0`, expected u32".
    return invalid_type(v, expected);
}

// The expected text is the type's short name, which ends both the invalid_value and the
// invalid_type messages.
Result<std::uint32_t> read_u32(const Json& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> read_u64(const Json& v) { return read_integer<std::uint64_t>(v, "u64"); }
Result<std::int32_t> read_i32(const Json& v) { return read_integer<std::int32_t>(v, "i32"); }

// Null means no time. A string goes to parse_utc_time, and any error from it is returned unchanged
// by TRY.
Result<std::optional<UtcTime>> read_optional_time(const Json& v) {
    if (v.is_null()) return std::optional<UtcTime>{};
    if (!v.is_string()) return invalid_type(v, "an RFC 3339 formatted date and time string");
    auto time = TRY(parse_utc_time(v.get_ref<const std::string&>()));
    return std::optional<UtcTime>{time};
}

// Reads each element with reader in order and stops at the first failure; that error does not name
// the element's index.
template <typename T, typename Reader>
Result<std::vector<T>> read_list(const Json& v, Reader reader) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> items;
    // Capacity is reserved for the array's element count, so pushing never reallocates.
    items.reserve(v.size());
    for (const Json& element : v) {
        auto item = TRY(reader(element));
        items.push_back(std::move(item));
    }
    return items;
}

// Each member's key becomes the map key, and its value is read as an OverlayPos record in either
// object or array form.
Result<OverlayPositions> read_positions(const Json& v) {
    if (!v.is_object()) return invalid_type(v, "a map");
    OverlayPositions positions;
    for (const auto& [key, value] : members_of(v)) {
        auto pos = TRY(read_overlay_pos(value));
        positions[key] = pos;  // a repeated key replaces the earlier entry
    }
    return positions;
}

// ---- field values written ----

Json value_json(bool value) { return Json(value); }
Json value_json(std::uint32_t value) { return Json(value); }
Json value_json(std::uint64_t value) { return Json(value); }
Json value_json(std::int32_t value) { return Json(value); }
Json value_json(const std::string& text) { return Json(text); }
// An empty optional is written as null, so the key is present either way and reads back as absent
// through read_optional_text.
Json value_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json value_json(const std::optional<UtcTime>& time) { return time ? Json(format_utc_time(*time)) : Json(nullptr); }
// Each position goes through to_json(OverlayPos), which uses the same table that read_overlay_pos
// reads, so a written map reads back.
Json value_json(const OverlayPositions& positions) {
    Json out = Json::object();
    for (const auto& [monitor, pos] : positions) out[monitor] = to_json(pos);
    return out;
}
// Records and choices have their own writers.
template <typename V>
Json value_json(const V& value) {
    // A non-template overload that matches exactly wins over this template, so only records and
    // choices fall through to their to_json.
    return to_json(value);
}
// Partial ordering picks this template over the single-value one for any vector. Each element goes
// back through value_json, so a vector of strings becomes an array of strings.
template <typename V>
Json value_json(const std::vector<V>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(value_json(item));
    return out;
}

// ---- records ----

// How a field's member of a record is read from its JSON value and written to one.
template <typename T>
struct MemberAccess {
    // Called once per given field. The record is the one being built in read_record.
    std::function<Result<void>(const Json&, T&)> read;
    std::function<Json(const T&)> write;
};

// One field of a record: its member, and what happens when it is not given.
template <typename T>
struct Field {
    // Matched exactly against object keys, and it is also the name that missing_field and
    // duplicate_field report.
    std::string_view name;
    bool required;           // an object without this key is no record
    bool required_in_array;  // an array that ends before this field is no record
    MemberAccess<T> member;
    // When left empty, an absent field keeps whatever the record started with, which is T{} unless
    // read_record was handed another record.
    std::function<void(T&)> fill_absent;  // for defaults that are not plain constants
};

// The access to `member`, read with `reader` and written with the writer of its type.
template <typename T, typename M, typename Reader>
MemberAccess<T> into(M T::*member, Reader reader) {
    // The reader's result is moved into the member only after TRY succeeds, so a failed read
    // leaves that member unchanged.
    return {[member, reader](const Json& v, T& record) -> Result<void> {
                auto value = TRY(reader(v));
                record.*member = std::move(value);
                return {};
            },
            [member](const T& record) { return value_json(record.*member); }};
}

// The wording of a record's errors, plus the field table that read_record and write_record both
// walk in order.
template <typename T>
struct RecordShape {
    std::string_view expectation;  // "struct Config"
    std::string_view length_text;  // "struct Config with 19 elements"
    // Order matters twice: array elements are matched to fields by position, and write_record
    // emits keys in this order.
    std::vector<Field<T>> fields;
};

// Accepts a record either as an object keyed by field name or as an array in table order. Anything
// else is an invalid_type naming shape.expectation.
template <typename T>
Result<T> read_record(const Json& value, const RecordShape<T>& shape, T record = T{}) {
    const auto& fields = shape.fields;
    if (value.is_object()) {
        // Marks the fields already read, first to catch duplicates and afterwards to find the
        // absent ones.
        std::vector<bool> given(fields.size(), false);
        // Each key is matched by a linear scan of the table; a key that names no field is skipped
        // without an error.
        for (const auto& [key, member] : members_of(value)) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != key) continue;
                if (given[i]) return duplicate_field(key);
                TRY(fields[i].member.read(member, record));
                given[i] = true;
                break;
            }
        }
        // Absence is judged only after every member is read, so a type error anywhere in the text
        // is reported before a missing field.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (given[i]) continue;
            if (fields[i].required) return missing_field(fields[i].name);
            if (fields[i].fill_absent) fields[i].fill_absent(record);
        }
        return record;
    }
    if (value.is_array()) {
        // Field i takes element i. Trailing fields may be left off only when neither required nor
        // required_in_array is set. A 2-element HotkeyConfig array is accepted with mode
        // unchanged, while a 1-element one stops at "binding".
        const std::size_t count = value.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < count) {
                TRY(fields[i].member.read(value[i], record));
                continue;
            }
            // At the first missing element i equals count, so ["a"] as a HotkeyConfig gives
            // "invalid length 1, expected struct HotkeyConfig with 3 elements".
            if (fields[i].required || fields[i].required_in_array) return invalid_length(i, shape.length_text);
            if (fields[i].fill_absent) fields[i].fill_absent(record);
        }
        // Extra elements are judged only after all fields are read, so a bad element value is
        // reported first. Twenty elements for a Config give "invalid length 20, expected fewer
        // elements in array".
        if (count > fields.size()) return invalid_length(count, "fewer elements in array");
        return record;
    }
    return invalid_type(value, shape.expectation);
}

// Every field, in the table's order (the declaration order), optional ones holding nothing as null.
template <typename T>
Json write_record(const T& record, const RecordShape<T>& shape) {
    // Every field in the table is written, required or not, so an absent optional text appears as
    // null rather than being left out.
    Json out = Json::object();
    for (const auto& field : shape.fields) out[std::string(field.name)] = field.member.write(record);
    return out;
}

// ---- choices ----

template <typename E>
Result<E> read_plain_choice(const Json& v, const std::vector<std::string_view>& names,
                            std::optional<E> (*parse)(std::string_view)) {
    // A unit choice is usually a bare string such as "code"; the parse function decides which
    // texts are known.
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        if (auto variant = parse(text)) return *variant;
        return unknown_variant(text, names);
    }
    // The map form names the variant as its only key with a null value, as in {"code": null}.
    // {"code": 1} is refused as "invalid type: integer `1`, expected unit".
    if (v.is_object()) {
        // The size is checked before any key is parsed, so {} and two-key maps get the same error.
        if (v.size() != 1) return invalid_value("map", "map with a single key");
        const auto& [key, member] = members_of(v).front();
        auto variant = parse(key);
        if (!variant) return unknown_variant(key, names);
        if (!member.is_null()) return invalid_type(member, "unit");
        return *variant;
    }
    return invalid_type(v, "string or map");
}

// The "kind" of a tagged choice, whatever form holds it.
template <typename K>
Result<K> read_kind(const Json& v, const std::vector<std::string_view>& names, std::optional<K> (*parse)(std::string_view)) {
    // The tag must be a string; a number or null in the tag position is an invalid_type, not an
    // unknown variant.
    if (!v.is_string()) return invalid_type(v, "variant identifier");
    const auto& text = v.get_ref<const std::string&>();
    if (auto kind = parse(text)) return *kind;
    return unknown_variant(text, names);
}

// A tagged choice whose variants carry at most one field (named `field_name`, needed only by the
// variants for which `has_field` is true).
struct TaggedShape {
    // Used for the final invalid_type when the value is neither an object nor an array.
    std::string_view expectation;       // "internally tagged enum AutoStopMode"
    std::string_view field_name;        // "silence_ms"
    // Used when an array ends right after a tag whose variant needs the field.
    std::string_view variant_length;    // "struct variant AutoStopMode::AfterSilence with 1 element"
    std::string_view variant_expect;    // "struct variant AutoStopMode::AfterSilence"
};

// Returns the kind plus a pointer to the field's JSON inside v, or null for variants without a
// field. The pointer is only valid while v lives, so callers read it at once.
template <typename K, typename FieldReader>
Result<std::pair<K, const Json*>> read_tagged(const Json& v, const TaggedShape& shape,
                                              const std::vector<std::string_view>& names,
                                              std::optional<K> (*parse)(std::string_view),
                                              bool (*has_field)(K), FieldReader check_field) {
    if (v.is_object()) {
        std::optional<K> kind;
        // Every "kind" member is scanned, not just the first, so a second one is caught even when
        // the first read well.
        for (const auto& [key, member] : members_of(v)) {
            if (key != "kind") continue;
            if (kind) return duplicate_field("kind");
            auto read = TRY(read_kind<K>(member, names, parse));
            kind = read;
        }
        if (!kind) return missing_field("kind");
        // Variants without a field ignore every other key, including one with the field's name.
        if (!has_field(*kind)) return std::pair<K, const Json*>{*kind, nullptr};
        // The other members form the variant's record; unknown keys are skipped.
        const Json* field = nullptr;
        // check_field only validates the value. Its result is dropped, and the caller reads the
        // pointer again.
        for (const auto& [key, member] : members_of(v)) {
            if (key != shape.field_name) continue;
            if (field) return duplicate_field(key);
            TRY(check_field(member));
            field = &member;
        }
        if (!field) return missing_field(shape.field_name);
        return std::pair<K, const Json*>{*kind, field};
    }
    if (v.is_array()) {
        // The array form is [kind] or [kind, field]; ["after-silence", 800] gives AfterSilence
        // with a pointer to 800.
        if (v.empty()) return missing_field("kind");
        auto kind = TRY(read_kind<K>(v[0], names, parse));
        const std::size_t rest = v.size() - 1;
        if (!has_field(kind)) {
            // For example, ["manual", 5] gives "invalid length 1, expected 0 elements in
            // sequence".
            if (rest > 0) return invalid_length(rest, "0 elements in sequence");
            return std::pair<K, const Json*>{kind, nullptr};
        }
        // ["after-silence"] gives "invalid length 0, expected struct variant
        // AutoStopMode::AfterSilence with 1 element".
        if (rest == 0) return invalid_length(0, shape.variant_length);
        // The field's type is checked before surplus elements are counted, so ["after-silence",
        // "x", 1] fails on "x" first.
        TRY(check_field(v[1]));
        if (rest > 1) return invalid_length(rest, "1 element in sequence");
        return std::pair<K, const Json*>{kind, &v[1]};
    }
    return invalid_type(v, shape.expectation);
}

// Tells read_tagged which kinds need the field; every other kind is read from its tag alone.
bool auto_stop_has_field(AutoStopMode::Kind kind) { return kind == AutoStopMode::Kind::AfterSilence; }
bool visibility_has_field(VisibilityMode::Kind kind) { return kind == VisibilityMode::Kind::BackgroundMode; }

// These names only word unknown_variant errors, in the order listed; which texts are accepted is
// decided by the parse functions.
const std::vector<std::string_view> kHotkeyModeNames = {"normal", "code", "raw", "translate"};
const std::vector<std::string_view> kOverlaySizeNames = {"small", "medium", "large"};
const std::vector<std::string_view> kMacroKindNames = {"exact", "regex"};
const std::vector<std::string_view> kOutputTargetNames = {"type-at-cursor", "clipboard", "both"};
const std::vector<std::string_view> kAutoStopNames = {"manual", "after-silence"};
const std::vector<std::string_view> kVisibilityNames = {"always-visible", "on-demand", "background-mode", "headless"};

// Built on the first call and kept for the life of the program; C++ runs that first initialisation
// once, even across threads. The same table serves both reading and writing.
const RecordShape<AudioConfig>& audio_shape() {
    static const RecordShape<AudioConfig> shape{
        "struct AudioConfig",
        "struct AudioConfig with 3 elements",
        {
            // Optional, yet the array form needs it: an empty array is no AudioConfig.
            {"input_device", false, true, into(&AudioConfig::input_device, read_optional_text)},
            {"auto_stop", false, false, into(&AudioConfig::auto_stop, read_auto_stop_mode)},
            {"warm_on_startup", false, false, into(&AudioConfig::warm_on_startup, read_bool)},
        }};
    return shape;
}

// name and binding are required in both forms and mode may be left off, so the array form takes 2
// or 3 elements.
const RecordShape<HotkeyConfig>& hotkey_shape() {
    static const RecordShape<HotkeyConfig> shape{
        "struct HotkeyConfig",
        "struct HotkeyConfig with 3 elements",
        {
            {"name", true, true, into(&HotkeyConfig::name, read_text)},
            {"binding", true, true, into(&HotkeyConfig::binding, read_text)},
            {"mode", false, false, into(&HotkeyConfig::mode, read_hotkey_mode)},
        }};
    return shape;
}

// Both coordinates are required: an object needs both x and y, and an array needs exactly two
// elements.
const RecordShape<OverlayPos>& overlay_pos_shape() {
    static const RecordShape<OverlayPos> shape{
        "struct OverlayPos",
        "struct OverlayPos with 2 elements",
        {
            {"x", true, true, into(&OverlayPos::x, read_i32)},
            {"y", true, true, into(&OverlayPos::y, read_i32)},
        }};
    return shape;
}

// Every field is optional in both forms, so {} and [] both give a default OverlayConfig.
const RecordShape<OverlayConfig>& overlay_shape() {
    static const RecordShape<OverlayConfig> shape{
        "struct OverlayConfig",
        "struct OverlayConfig with 9 elements",  // never used: every field has a default
        {
            {"avatar_path", false, false, into(&OverlayConfig::avatar_path, read_optional_text)},
            {"recording_color", false, false, into(&OverlayConfig::recording_color, read_text)},
            {"done_color", false, false, into(&OverlayConfig::done_color, read_text)},
            {"error_color", false, false, into(&OverlayConfig::error_color, read_text)},
            {"size", false, false, into(&OverlayConfig::size, read_overlay_size)},
            {"visibility", false, false, into(&OverlayConfig::visibility, read_visibility_mode)},
            {"hide_on_fullscreen", false, false, into(&OverlayConfig::hide_on_fullscreen, read_bool)},
            {"glow_enabled", false, false, into(&OverlayConfig::glow_enabled, read_bool)},
            {"positions", false, false, into(&OverlayConfig::positions, read_positions)},
        }};
    return shape;
}

// All three fields are required, so the array form takes exactly three elements.
const RecordShape<MacroConfig>& macro_shape() {
    static const RecordShape<MacroConfig> shape{
        "struct MacroConfig",
        "struct MacroConfig with 3 elements",
        {
            {"pattern", true, true, into(&MacroConfig::pattern, read_text)},
            {"replacement", true, true, into(&MacroConfig::replacement, read_text)},
            {"kind", true, true, into(&MacroConfig::kind, read_macro_kind)},
        }};
    return shape;
}

// All three fields are optional, so {} or [] keeps the record's starting values.
const RecordShape<PostProcessingConfig>& post_processing_shape() {
    static const RecordShape<PostProcessingConfig> shape{
        "struct PostProcessingConfig",
        "struct PostProcessingConfig with 3 elements",  // never used
        {
            {"auto_capitalize", false, false, into(&PostProcessingConfig::auto_capitalize, read_bool)},
            {"punctuation_words", false, false, into(&PostProcessingConfig::punctuation_words, read_bool)},
            {"code_mode_lowercase", false, false, into(&PostProcessingConfig::code_mode_lowercase, read_bool)},
        }};
    return shape;
}

const RecordShape<OutputConfig>& output_shape() {
    static const RecordShape<OutputConfig> shape{
        "struct OutputConfig",
        "struct OutputConfig with 1 element",  // never used
        {
            {"target", false, false, into(&OutputConfig::target, read_output_target)},
        }};
    return shape;
}

// Eight fields are required. Because the last one, telemetry_opt_in, is required in arrays and
// extra elements are refused, the array form of Config needs exactly 19 elements.
const RecordShape<Config>& config_shape() {
    // Only machine_name has a fill_absent. When its key or element is left off,
    // default_machine_name() sets it instead of the record's starting value.
    static const RecordShape<Config> shape{
        "struct Config",
        "struct Config with 19 elements",
        {
            {"version", true, true, into(&Config::version, read_u32)},
            {"audio", true, true, into(&Config::audio, read_audio_config)},
            {"hotkeys", true, true, into(&Config::hotkeys, [](const Json& v) { return read_list<HotkeyConfig>(v, read_hotkey_config); })},
            {"overlay", true, true, into(&Config::overlay, read_overlay_config)},
            {"macros", true, true, into(&Config::macros, read_macros)},
            {"dictionary", true, true, into(&Config::dictionary, read_dictionary)},
            {"post_processing", false, false, into(&Config::post_processing, read_post_processing_config)},
            {"output", false, false, into(&Config::output, read_output_config)},
            {"model", true, true, into(&Config::model, read_text)},
            {"transcription_language", false, false, into(&Config::transcription_language, read_optional_text)},
            {"translate_to_english", false, false, into(&Config::translate_to_english, read_bool)},
            {"machine_id", false, false, into(&Config::machine_id, read_optional_text)},
            {"machine_name", false, false, into(&Config::machine_name, read_text),
             [](Config& c) { c.machine_name = default_machine_name(); }},
            {"sync_key", false, false, into(&Config::sync_key, read_optional_text)},
            {"sync_salt_b64", false, false, into(&Config::sync_salt_b64, read_optional_text)},
            {"sync_version", false, false, into(&Config::sync_version, read_u64)},
            {"sync_last_push_at", false, false, into(&Config::sync_last_push_at, read_optional_time)},
            {"sync_last_pull_at", false, false, into(&Config::sync_last_pull_at, read_optional_time)},
            {"telemetry_opt_in", true, true, into(&Config::telemetry_opt_in, read_bool)},
        }};
    return shape;
}

}  // namespace

// Words the found side of every invalid_type text. Integers of either storage read as "integer
// `n`", floats go through float_text, strings go through quoted_text, and containers are named
// only by kind.
std::string json_found_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "unexpected value";
    }
}

// Each public reader runs read_record with its table, starting from a default-constructed record.
Result<Config> read_config(const Json& value) { return read_record(value, config_shape()); }
Result<AudioConfig> read_audio_config(const Json& value) { return read_record(value, audio_shape()); }
Result<HotkeyConfig> read_hotkey_config(const Json& value) { return read_record(value, hotkey_shape()); }
Result<OverlayConfig> read_overlay_config(const Json& value) { return read_record(value, overlay_shape()); }
Result<OverlayPos> read_overlay_pos(const Json& value) { return read_record(value, overlay_pos_shape()); }
Result<MacroConfig> read_macro_config(const Json& value) { return read_record(value, macro_shape()); }
Result<PostProcessingConfig> read_post_processing_config(const Json& value) {
    return read_record(value, post_processing_shape());
}
Result<OutputConfig> read_output_config(const Json& value) { return read_record(value, output_shape()); }

// Each writer walks the same table as its reader, so field names and order match between reading
// and writing.
Json to_json(const Config& config) { return write_record(config, config_shape()); }
Json to_json(const AudioConfig& audio) { return write_record(audio, audio_shape()); }
Json to_json(const HotkeyConfig& hotkey) { return write_record(hotkey, hotkey_shape()); }
Json to_json(const OverlayConfig& overlay) { return write_record(overlay, overlay_shape()); }
Json to_json(const OverlayPos& pos) { return write_record(pos, overlay_pos_shape()); }
Json to_json(const MacroConfig& macro) { return write_record(macro, macro_shape()); }
Json to_json(const PostProcessingConfig& post_processing) {
    return write_record(post_processing, post_processing_shape());
}
Json to_json(const OutputConfig& output) { return write_record(output, output_shape()); }

// These choice readers accept a string or a single-key map; their name tables are used only in
// error texts.
Result<HotkeyMode> read_hotkey_mode(const Json& value) {
    return read_plain_choice<HotkeyMode>(value, kHotkeyModeNames, parse_hotkey_mode);
}
Result<OverlaySize> read_overlay_size(const Json& value) {
    return read_plain_choice<OverlaySize>(value, kOverlaySizeNames, parse_overlay_size);
}
Result<MacroKind> read_macro_kind(const Json& value) {
    return read_plain_choice<MacroKind>(value, kMacroKindNames, parse_macro_kind);
}
Result<OutputTarget> read_output_target(const Json& value) {
    return read_plain_choice<OutputTarget>(value, kOutputTargetNames, parse_output_target);
}

// Accepts {"kind": "after-silence", "silence_ms": 800} or ["after-silence", 800]. A kind without a
// field gives the manual mode.
Result<AutoStopMode> read_auto_stop_mode(const Json& value) {
    static const TaggedShape shape{"internally tagged enum AutoStopMode", "silence_ms",
                                   "struct variant AutoStopMode::AfterSilence with 1 element",
                                   "struct variant AutoStopMode::AfterSilence"};
    auto read = TRY(read_tagged<AutoStopMode::Kind>(value, shape, kAutoStopNames, parse_auto_stop_kind,
                                                    auto_stop_has_field, read_u64));
    if (!read.second) return AutoStopMode::manual();
    // read_tagged already ran read_u64 on this same value, so the result dereferenced here holds a
    // number.
    return AutoStopMode::after_silence(*read_u64(*read.second));
}

Result<VisibilityMode> read_visibility_mode(const Json& value) {
    static const TaggedShape shape{"internally tagged enum VisibilityMode", "timeout_secs",
                                   "struct variant VisibilityMode::BackgroundMode with 1 element",
                                   "struct variant VisibilityMode::BackgroundMode"};
    auto read = TRY(read_tagged<VisibilityMode::Kind>(value, shape, kVisibilityNames, parse_visibility_kind,
                                                      visibility_has_field, read_u32));
    // Kinds without a field keep their kind and get a timeout of 0.
    if (!read.second) return VisibilityMode{read.first, 0};
    // As with auto-stop, read_u32 has already accepted this value inside read_tagged.
    return VisibilityMode::background_mode(*read_u32(*read.second));
}

// A macro list is a JSON array of MacroConfig records, and one bad entry fails the whole list.
Result<std::vector<MacroConfig>> read_macros(const Json& value) {
    return read_list<MacroConfig>(value, read_macro_config);
}

// Every dictionary entry must be a string; any other element fails the whole list.
Result<std::vector<std::string>> read_dictionary(const Json& value) {
    return read_list<std::string>(value, read_text);
}

}  // namespace quillory
