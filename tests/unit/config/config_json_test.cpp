// The JSON form of the configuration records: readers fed with JSON text (value or exact error),
// the written layout, and round trips.

#include "base/json_text.h"
#include "config/config_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace quillory {
namespace {

// Reads `text` with the named reader; gives "=" + the compact written value, or the error text.
using Reader = std::function<std::string(const Json&)>;

template <typename T>
Reader reader(Result<T> (*read)(const Json&)) {
    // Adapts a typed reader into a Reader, so records of different value types share one map and
    // one comparison path. T is deduced from the Result type of the function pointer, so
    // `reader(read_overlay_pos)` needs no explicit template argument.
    return [read](const Json& value) -> std::string {
        // The lambda captures only the function pointer, so map entries built from it hold no
        // other state and can live for the whole run.
        auto result = read(value);
        // A failure yields the bare error text. A success gets a leading "=", and that prefix is
        // how each row tells a value from an error.
        if (!result) return result.error();
        // A successful value is written back through to_json in the compact layout, so expected
        // strings show the normalised form. For example, {"kind":"manual","silence_ms":5} reads
        // and writes back as {"kind":"manual"}.
        return "=" + write_json(to_json(*result), JsonLayout::Compact);
    };
}

// Maps each name used in ReadCase::record to its reader. The test looks names up with at(), so a
// misspelled record name fails loudly instead of skipping the row.
const std::map<std::string, Reader>& readers() {
    // This function-local static is built once, on the first call. The table therefore exists
    // before any test reads it, whatever order the file's globals are initialised in.
    static const std::map<std::string, Reader> all = {
        {"Config", reader(read_config)},
        {"AudioConfig", reader(read_audio_config)},
        {"AutoStopMode", reader(read_auto_stop_mode)},
        {"HotkeyConfig", reader(read_hotkey_config)},
        {"HotkeyMode", reader(read_hotkey_mode)},
        {"OverlayConfig", reader(read_overlay_config)},
        {"VisibilityMode", reader(read_visibility_mode)},
        {"OverlaySize", reader(read_overlay_size)},
        {"OverlayPos", reader(read_overlay_pos)},
        {"MacroConfig", reader(read_macro_config)},
        {"MacroKind", reader(read_macro_kind)},
        {"PostProcessingConfig", reader(read_post_processing_config)},
        {"OutputConfig", reader(read_output_config)},
        {"OutputTarget", reader(read_output_target)},
    };
    return all;
}

// One row of the read table. The reader named by `record` gets `input` after parsing, and its
// outcome is checked against `expected`.
struct ReadCase {
    std::string record;
    std::string input;     // JSON text; repeated keys reach the readers
    // A "~" row passes only when the reader succeeds and the text after "~" occurs somewhere in
    // the written value. "~18446744073709551615" therefore checks that the largest u64 survives,
    // without pinning the other fields.
    std::string expected;  // "=<compact JSON>" exact value, "~<text>" part of the value, else the error
};

// A Config with every required key and a fixed machine name; `extra` members add or replace keys.
std::string config_with(const std::string& extra = "") {
    // The fixed literal holds every key a Config requires and a literal machine_name, so results
    // do not depend on the host. The dereference relies on this literal always parsing.
    Json base = *parse_json_text(
        R"({"version":10,"audio":{},"hotkeys":[],"overlay":{},"macros":[],"dictionary":[],)"
        R"("model":"base.en","machine_name":"box","telemetry_opt_in":false})");
    // `extra` is wrapped in braces here, so callers pass bare comma-separated members such as
    // R"("version":-1)". An empty `extra` gives {} and leaves the base untouched.
    const Json more = *parse_json_text("{" + extra + "}");
    // Assignment through operator[] both adds new keys and overwrites base keys.
    // config_with(R"("machine_name":null)") therefore yields the base with only machine_name set
    // to null.
    for (const auto& [key, value] : more.get_ref<const Json::object_t&>()) base[key] = value;
    // The merged object is turned back into text because each ReadCase input is text that the test
    // parses itself.
    return base.dump();
}

// The expected written AudioConfig defaults: no input device, manual auto-stop and warm_on_startup
// true. The "=" prefix makes every row that uses it an exact-value check.
const std::string kDefaultAudio = R"(={"input_device":null,"auto_stop":{"kind":"manual"},"warm_on_startup":true})";
// Also reused by CompactLayoutOfTheDefaults, which drops the "=" with substr(1). The default
// overlay text therefore has to match in both places.
const std::string kDefaultOverlay =
    R"(={"avatar_path":null,"recording_color":"#fbbf24","done_color":"#16a34a","error_color":"#dc2626",)"
    R"("size":"medium","visibility":{"kind":"always-visible"},"hide_on_fullscreen":false,"glow_enabled":true,)"
    R"("positions":{}})";
// The shared tail of the OutputTarget unknown-variant errors. It lists the accepted spellings in
// the order the message gives them.
const std::string kTargets = "expected one of `type-at-cursor`, `clipboard`, `both`";

const std::vector<ReadCase>& read_cases() {
    // Errors are compared as whole strings, so message wording is checked as well as outcome. For
    // example, 3e3 is reported as floating point `3000.0`, and an array one element short of a
    // variant reports the count of fields after the tag.
    static const std::vector<ReadCase> cases = {
        // Tagged choice AutoStopMode: "kind" anywhere, fields of the variant, array form.
        {"AutoStopMode", R"({"kind":"after-silence"})", "missing field `silence_ms`"},
        {"AutoStopMode", R"({"silence_ms":3000,"kind":"after-silence"})", R"(={"kind":"after-silence","silence_ms":3000})"},
        {"AutoStopMode", R"({"kind":"manual","silence_ms":5})", R"(={"kind":"manual"})"},
        {"AutoStopMode", R"({"kind":"after-silence","silence_ms":1,"other":[{}]})", R"(={"kind":"after-silence","silence_ms":1})"},
        {"AutoStopMode", R"("manual")", "invalid type: string \"manual\", expected internally tagged enum AutoStopMode"},
        {"AutoStopMode", "{}", "missing field `kind`"},
        {"AutoStopMode", R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {"AutoStopMode", R"({"kind":"Manual"})", "unknown variant `Manual`, expected `manual` or `after-silence`"},
        {"AutoStopMode", R"({"kind":"manual","kind":"manual"})", "duplicate field `kind`"},
        {"AutoStopMode", R"({"kind":"after-silence","silence_ms":1,"silence_ms":2})", "duplicate field `silence_ms`"},
        {"AutoStopMode", R"(["after-silence",500])", R"(={"kind":"after-silence","silence_ms":500})"},
        {"AutoStopMode", R"(["after-silence"])", "invalid length 0, expected struct variant AutoStopMode::AfterSilence with 1 element"},
        {"AutoStopMode", R"(["after-silence",1,2])", "invalid length 2, expected 1 element in sequence"},
        {"AutoStopMode", R"(["manual",1,2])", "invalid length 2, expected 0 elements in sequence"},
        {"AutoStopMode", "[]", "missing field `kind`"},
        {"AutoStopMode", R"({"kind":"after-silence","silence_ms":3000.0})", "invalid type: floating point `3000.0`, expected u64"},
        {"AutoStopMode", R"({"kind":"after-silence","silence_ms":3e3})", "invalid type: floating point `3000.0`, expected u64"},
        {"AutoStopMode", R"({"kind":"after-silence","silence_ms":-1})", "invalid value: integer `-1`, expected u64"},
        {"AutoStopMode", R"({"kind":"after-silence","silence_ms":18446744073709551615})", "~18446744073709551615"},
        {"AutoStopMode", R"({"kind":"after-silence","silence_ms":"5"})", "invalid type: string \"5\", expected u64"},
        // Tagged choice VisibilityMode.
        {"VisibilityMode", R"({"kind":"background-mode","timeout_secs":-1})", "invalid value: integer `-1`, expected u32"},
        {"VisibilityMode", R"({"kind":"background-mode","timeout_secs":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"VisibilityMode", R"({"kind":"background-mode","timeout_secs":4294967295})", R"(={"kind":"background-mode","timeout_secs":4294967295})"},
        {"VisibilityMode", R"({"kind":"background-mode"})", "missing field `timeout_secs`"},
        {"VisibilityMode", R"({"extra":[1],"kind":"headless"})", R"(={"kind":"headless"})"},
        {"VisibilityMode", R"({"kind":"on-demand","timeout_secs":"x"})", R"(={"kind":"on-demand"})"},
        {"VisibilityMode", R"(["background-mode",5])", R"(={"kind":"background-mode","timeout_secs":5})"},
        {"VisibilityMode", R"(["background-mode"])", "invalid length 0, expected struct variant VisibilityMode::BackgroundMode with 1 element"},
        {"VisibilityMode", R"(["on-demand"])", R"(={"kind":"on-demand"})"},
        {"VisibilityMode", "null", "invalid type: null, expected internally tagged enum VisibilityMode"},
        {"VisibilityMode", R"({"kind":"nope"})", "unknown variant `nope`, expected one of `always-visible`, `on-demand`, `background-mode`, `headless`"},
        // Plain choices.
        {"OutputTarget", R"("Clipboard")", "unknown variant `Clipboard`, " + kTargets},
        {"OutputTarget", R"({"clipboard":null})", R"(="clipboard")"},
        {"OutputTarget", R"({"clipboard":1})", "invalid type: integer `1`, expected unit"},
        {"OutputTarget", "{}", "invalid value: map, expected map with a single key"},
        {"OutputTarget", R"({"clipboard":null,"both":null})", "invalid value: map, expected map with a single key"},
        {"OutputTarget", R"({"Both":null})", "unknown variant `Both`, " + kTargets},
        {"OutputTarget", "3", "invalid type: integer `3`, expected string or map"},
        {"MacroKind", R"("Regex")", "unknown variant `Regex`, expected `exact` or `regex`"},
        {"HotkeyMode", R"("translate")", R"(="translate")"},
        {"HotkeyMode", "true", "invalid type: boolean `true`, expected string or map"},
        {"OverlaySize", R"(["small"])", "invalid type: sequence, expected string or map"},
        // AudioConfig: defaults, array form, null only where optional.
        {"AudioConfig", "{}", kDefaultAudio},
        {"AudioConfig", "[]", "invalid length 0, expected struct AudioConfig with 3 elements"},
        {"AudioConfig", "[null]", kDefaultAudio},
        {"AudioConfig", R"(["mic",{"kind":"after-silence","silence_ms":1},false])",
         R"(={"input_device":"mic","auto_stop":{"kind":"after-silence","silence_ms":1},"warm_on_startup":false})"},
        {"AudioConfig", R"([null,{"kind":"manual"},true,1])", "invalid length 4, expected fewer elements in array"},
        {"AudioConfig", R"({"warm_on_startup":null})", "invalid type: null, expected a boolean"},
        {"AudioConfig", R"({"input_device":null})", kDefaultAudio},
        {"AudioConfig", R"({"input_device":5})", "invalid type: integer `5`, expected a string"},
        {"AudioConfig", R"({"auto_stop":"manual"})", "invalid type: string \"manual\", expected internally tagged enum AutoStopMode"},
        {"AudioConfig", R"({"input_device":"a","input_device":"b"})", "duplicate field `input_device`"},
        {"AudioConfig", "7", "invalid type: integer `7`, expected struct AudioConfig"},
        {"AudioConfig", R"({"unknown":{"deep":[1,{"x":null}]},"Warm_on_startup":1})", kDefaultAudio},
        // HotkeyConfig.
        {"HotkeyConfig", R"(["primary","Ctrl+."])", R"(={"name":"primary","binding":"Ctrl+.","mode":"normal"})"},
        {"HotkeyConfig", R"(["a","b","raw",1])", "invalid length 4, expected fewer elements in array"},
        {"HotkeyConfig", R"(["a"])", "invalid length 1, expected struct HotkeyConfig with 3 elements"},
        {"HotkeyConfig", R"({"name":"a"})", "missing field `binding`"},
        {"HotkeyConfig", R"({"mode":{"code":null},"binding":"b","name":"a"})", R"(={"name":"a","binding":"b","mode":"code"})"},
        {"HotkeyConfig", R"({"mode":"loud"})", "unknown variant `loud`, expected one of `normal`, `code`, `raw`, `translate`"},
        {"HotkeyConfig", R"("x\"y")", "invalid type: string \"x\\\"y\", expected struct HotkeyConfig"},
        // OverlayPos.
        {"OverlayPos", R"({"x":2147483648,"y":0})", "invalid value: integer `2147483648`, expected i32"},
        {"OverlayPos", R"({"x":-2147483649,"y":0})", "invalid value: integer `-2147483649`, expected i32"},
        {"OverlayPos", R"({"x":-2147483648,"y":2147483647})", R"(={"x":-2147483648,"y":2147483647})"},
        {"OverlayPos", R"({"x":1})", "missing field `y`"},
        {"OverlayPos", "[1,2]", R"(={"x":1,"y":2})"},
        {"OverlayPos", "[1]", "invalid length 1, expected struct OverlayPos with 2 elements"},
        {"OverlayPos", R"({"x":1.5,"y":0})", "invalid type: floating point `1.5`, expected i32"},
        {"OverlayPos", R"({"x":-0.00125,"y":0})", "invalid type: floating point `-0.00125`, expected i32"},
        {"OverlayPos", R"({"x":18446744073709551616,"y":0})", "invalid type: floating point `18446744073709552000.0`, expected i32"},
        {"OverlayPos", R"({"x":1e40,"y":0})", "invalid type: floating point `10000000000000000000000000000000000000000.0`, expected i32"},
        // OverlayConfig: all defaults, positions map.
        {"OverlayConfig", "{}", kDefaultOverlay},
        {"OverlayConfig", "[]", kDefaultOverlay},
        {"OverlayConfig", R"({"positions":{"":{"x":1,"y":2}}})", R"(~"positions":{"":{"x":1,"y":2}})"},
        {"OverlayConfig", R"({"positions":{"a":{"x":1,"y":2},"a":{"x":3,"y":4}}})", R"(~"positions":{"a":{"x":3,"y":4}})"},
        {"OverlayConfig", R"({"positions":[]})", "invalid type: sequence, expected a map"},
        {"OverlayConfig", R"({"positions":{"a":{"x":1}}})", "missing field `y`"},
        {"OverlayConfig", R"({"size":"huge"})", "unknown variant `huge`, expected one of `small`, `medium`, `large`"},
        {"OverlayConfig", R"({"recording_color":null})", "invalid type: null, expected a string"},
        {"OverlayConfig", R"([null,"#000","#111","#222","large",{"kind":"headless"},true,false,{},1])",
         "invalid length 10, expected fewer elements in array"},
        {"OverlayConfig", R"(["avatar.png","#000","#111","#222","large",["background-mode",9],true,false,{"m":[5,6]}])",
         R"(={"avatar_path":"avatar.png","recording_color":"#000","done_color":"#111","error_color":"#222","size":"large",)"
         R"("visibility":{"kind":"background-mode","timeout_secs":9},"hide_on_fullscreen":true,"glow_enabled":false,)"
         R"("positions":{"m":{"x":5,"y":6}}})"},
        // MacroConfig, PostProcessingConfig, OutputConfig.
        {"MacroConfig", R"({"pattern":"a","replacement":"b"})", "missing field `kind`"},
        {"MacroConfig", R"(["a","b","regex"])", R"(={"pattern":"a","replacement":"b","kind":"regex"})"},
        {"MacroConfig", R"({"pattern":"a","replacement":"b","kind":"exact","pattern":"c"})", "duplicate field `pattern`"},
        {"PostProcessingConfig", "{}", R"(={"auto_capitalize":true,"punctuation_words":false,"code_mode_lowercase":true})"},
        {"PostProcessingConfig", R"({"auto_capitalize":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"OutputConfig", "{}", R"(={"target":"type-at-cursor"})"},
        {"OutputConfig", R"({"target":{"both":null}})", R"(={"target":"both"})"},
        // Config: required keys, order of faults, times, big integers.
        {"Config", "{}", "missing field `version`"},
        {"Config", R"({"Version":10,"audio":{},"hotkeys":[],"overlay":{},"macros":[],"dictionary":[],"model":"m","telemetry_opt_in":true})",
         "missing field `version`"},
        {"Config", R"({"version":10,"hotkeys":[],"overlay":{},"macros":[],"dictionary":[],"telemetry_opt_in":true})",
         "missing field `audio`"},
        {"Config", R"({"version":10,"hotkeys":5})", "invalid type: integer `5`, expected a sequence"},
        {"Config", R"([10,{},[],{},[],[],{},{},"base.en"])", "invalid length 18, expected struct Config with 19 elements"},
        {"Config", R"({"version":10,"audio":{},"hotkeys":[],"overlay":{},"macros":[],"dictionary":[],"model":"m"})",
         "missing field `telemetry_opt_in`"},
        {"Config", config_with(R"("sync_last_push_at":"2024-05-01T12:00:00.5Z")"), R"(~"sync_last_push_at":"2024-05-01T12:00:00.500Z")"},
        {"Config", config_with(R"("sync_last_push_at":"2024-05-01T14:00:00+02:00")"), R"(~"sync_last_push_at":"2024-05-01T12:00:00Z")"},
        {"Config", config_with(R"("sync_last_pull_at":"2024-05-01T12:00:00.000001Z")"), R"(~"sync_last_pull_at":"2024-05-01T12:00:00.000001Z")"},
        {"Config", config_with(R"("sync_last_pull_at":"2024-05-01T12:00:00.123456789Z")"), R"(~"sync_last_pull_at":"2024-05-01T12:00:00.123456789Z")"},
        {"Config", config_with(R"("sync_last_push_at":"yesterday")"), "input contains invalid characters"},
        {"Config", config_with(R"("sync_last_push_at":"2024-02-30T00:00:00Z")"), "input is out of range"},
        {"Config", config_with(R"("sync_last_push_at":5)"), "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
        {"Config", config_with(R"("sync_version":18446744073709551615)"), R"(~"sync_version":18446744073709551615)"},
        {"Config", config_with(R"("dictionary":[1])"), "invalid type: integer `1`, expected a string"},
        {"Config", config_with(R"("machine_name":null)"), "invalid type: null, expected a string"},
        {"Config", config_with(R"("version":-1)"), "invalid value: integer `-1`, expected u32"},
        {"Config", R"({"version":12,"audio":{},"hotkeys":[],"overlay":{},"macros":[],"dictionary":[],"model":"m","telemetry_opt_in":true})",
         R"(~{"version":12,)"},
        {"Config", config_with(R"("hotkeys":[["a","Mouse4"],["a","Mouse4"]])"),
         R"(~"hotkeys":[{"name":"a","binding":"Mouse4","mode":"normal"},{"name":"a","binding":"Mouse4","mode":"normal"}])"},
        {"Config", config_with(R"("transcription_language":"de","translate_to_english":true,"machine_id":"id","sync_key":"k","sync_salt_b64":"c2FsdA==")"),
         R"(~"transcription_language":"de","translate_to_english":true,"machine_id":"id","machine_name":"box","sync_key":"k","sync_salt_b64":"c2FsdA==")"},
        {"Config", "\"config\"", "invalid type: string \"config\", expected struct Config"},
    };
    return cases;
}

// A single test walks every row of read_cases, so one failing row does not hide the others.
TEST(ConfigJsonRead, EveryCaseGivesItsValueOrExactError) {
    for (const auto& c : read_cases()) {
        // Needed because all rows share one TEST. Any failure message then names the record and
        // the input that produced it.
        SCOPED_TRACE(c.record + " <- " + c.input);
        // DuplicateKeys::Keep hands repeated keys on to the readers, which is what lets rows
        // expect "duplicate field `kind`". The OverlayConfig positions row expects the last of two
        // equal keys to survive.
        auto parsed = parse_json_text(c.input, DuplicateKeys::Keep);
        // An ASSERT inside the loop returns from the test at the first input that does not parse,
        // so the remaining rows are not run.
        ASSERT_TRUE(parsed) << parsed.error();
        // at() throws std::out_of_range for an unknown record name, which gtest reports as a
        // failure of this test.
        const std::string got = readers().at(c.record)(*parsed);
        // rfind with a start position of 0 only matches at the front, so this is a starts-with
        // check for the "~" marker.
        if (c.expected.rfind("~", 0) == 0) {
            // A "~" row must still be a successful read, so a partial match can never be satisfied
            // by text inside an error message.
            ASSERT_EQ(got.rfind("=", 0), 0u) << got;
            // For example, the row with two "a" positions requires "positions":{"a":{"x":3,"y":4}}
            // inside the written overlay. That shows the later duplicate replaced the earlier one.
            EXPECT_NE(got.find(c.expected.substr(1)), std::string::npos) << got;
        } else {
            // Covers both "=" rows and error rows, since Reader output already carries the "="
            // prefix on success.
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(ConfigJsonRead, AbsentMachineNameTakesTheHostName) {
    // The input has every required key except machine_name, which is left out so the reader's
    // fallback is used.
    auto config = read_config(*parse_json_text(R"({"version":10,"audio":{},"hotkeys":[],"overlay":{},"macros":[],)"
                                               R"("dictionary":[],"model":"m","telemetry_opt_in":true})"));
    ASSERT_TRUE(config) << config.error();
    // Compared against default_machine_name() rather than a literal, because the value depends on
    // the host running the test.
    EXPECT_EQ(config->machine_name, default_machine_name());
    EXPECT_FALSE(config->machine_name.empty() && default_machine_name() != "");
}

// A Config with every field away from its default.
Config rich_config() {
    // Every field is moved off its default, so an equal read-back in BothLayoutsReadBackEqual
    // shows each field is both written and read.
    Config c = default_config();
    c.version = 12;
    c.machine_name = "box";
    // The device name contains a quote and a backslash, so string escaping is exercised on the
    // round trip.
    c.audio = {"USB \"mic\" \\ 1", AutoStopMode::after_silence(1500), false};
    c.hotkeys.push_back({"second", "Mouse4", HotkeyMode::Translate});
    c.overlay.avatar_path = "avatar.png";
    c.overlay.size = OverlaySize::Large;
    c.overlay.visibility = VisibilityMode::background_mode(30);
    // Covers a negative coordinate, an empty map key and both ends of the i32 range in one map.
    c.overlay.positions = {{"DP-1", {-1920, 0}}, {"idx-1", {10, 20}}, {"", {2147483647, -2147483648}}};
    // A raw newline in a replacement and backslashes in a regex pattern, both of which must be
    // escaped and unescaped intact.
    c.macros = {{"new line", "\n", MacroKind::Exact}, {"(\\w+) dot com", "$1.com", MacroKind::Regex}};
    // A non-ASCII UTF-8 entry, which has to pass through the writer and reader unchanged.
    c.dictionary = {"Quillory", "ünïcödé ✓"};
    c.post_processing = {false, true, false};
    c.output.target = OutputTarget::Both;
    c.transcription_language = "de";
    c.translate_to_english = true;
    c.machine_id = "0c1e5a0e-0000-4000-8000-000000000000";
    c.sync_key = "key";
    c.sync_salt_b64 = "c2FsdA==";
    // The largest u64. Reading it back equal needs an integer path, since a double cannot hold
    // every value this large exactly.
    c.sync_version = 18446744073709551615u;
    // A nonzero sub-second part, which must keep its fraction when written as text and read back.
    c.sync_last_push_at = UtcTime{std::chrono::nanoseconds{1714564800'500000000}};
    // One nanosecond before the epoch, a negative time with a fractional part.
    c.sync_last_pull_at = UtcTime{std::chrono::nanoseconds{-1}};
    c.telemetry_opt_in = true;
    return c;
}

TEST(ConfigJsonWrite, BothLayoutsReadBackEqual) {
    const Config original = rich_config();
    // Both layouts must read back, because Pretty adds whitespace that the reader has to accept.
    for (auto layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
        auto parsed = parse_json_text(write_config(original, layout));
        ASSERT_TRUE(parsed) << parsed.error();
        auto back = read_config(*parsed);
        ASSERT_TRUE(back) << back.error();
        // Equality here uses Config's operator==, so a field that operator== skips would not be
        // checked.
        EXPECT_EQ(*back, original);
    }
}

// Pins the exact compact bytes, including key order, unset optionals written as null rather than
// left out, and no spaces.
TEST(ConfigJsonWrite, CompactLayoutOfTheDefaults) {
    Config c = default_config();
    // machine_name is fixed so the expected text does not depend on the host name.
    c.machine_name = "box";
    // The default hotkey list holds one "primary" entry bound to Ctrl+., so it is written even
    // though nothing was configured.
    EXPECT_EQ(write_config(c, JsonLayout::Compact),
              R"({"version":10,"audio":{"input_device":null,"auto_stop":{"kind":"manual"},"warm_on_startup":true},)"
              R"("hotkeys":[{"name":"primary","binding":"Ctrl+.","mode":"normal"}],"overlay":)" + kDefaultOverlay.substr(1) +
              R"(,"macros":[],"dictionary":[],"post_processing":{"auto_capitalize":true,"punctuation_words":false,)"
              R"("code_mode_lowercase":true},"output":{"target":"type-at-cursor"},"model":"base.en",)"
              R"("transcription_language":null,"translate_to_english":false,"machine_id":null,"machine_name":"box",)"
              R"("sync_key":null,"sync_salt_b64":null,"sync_version":0,"sync_last_push_at":null,)"
              R"("sync_last_pull_at":null,"telemetry_opt_in":false})");
}

TEST(ConfigJsonWrite, TextsAreEscapedMinimally) {
    OverlayConfig overlay;
    // The bytes are a quote, a backslash, backspace, tab, newline, form feed, carriage return, two
    // other control bytes, a slash, DEL, a space and a two-byte UTF-8 sequence.
    overlay.recording_color = "q\"b\\\b\t\n\f\r\x01\x1f/\x7f \xC3\xA9";
    const std::string text = write_overlay_config(overlay);
    EXPECT_NE(text.find(R"("recording_color":"q\"b\\\b\t\n\f\r\u0001\u001f/)" "\x7f \xC3\xA9\""), std::string::npos) << text;
}

TEST(ConfigJsonWrite, InvalidUtf8NeverThrowsAndIsReplaced) {
    Config c = default_config();
    // 0xFF and 0xFE never appear in valid UTF-8, so the writer cannot pass these bytes through.
    c.audio.input_device = std::string("Mic \xFF\xFE end");
    // A lone lead byte used as a map key, so the cleanup must cover object keys as well as string
    // values.
    c.overlay.positions["\xC3"] = {1, 2};
    std::string text;
    // Pretty is used here, so the check also holds for the indented writer.
    ASSERT_NO_THROW(text = write_config(c, JsonLayout::Pretty));
    // The text before the bad bytes is kept, and the replacement bytes follow it directly.
    EXPECT_NE(text.find("Mic \xEF\xBF\xBD"), std::string::npos) << text;
    // This checks the whole output, so the bad map key must also have been replaced.
    EXPECT_TRUE(is_valid_utf8(text));
    // The cleaned text must still read as a Config, not merely parse as JSON.
    EXPECT_TRUE(read_config(*parse_json_text(text)));
}

TEST(ConfigJsonWrite, EmptyListsAndMapsInBothLayouts) {
    Config c = default_config();
    for (auto layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
        const std::string text = write_config(c, layout);
        // Pretty puts a space after each colon and Compact does not, so each search key is built
        // per layout.
        const std::string sep = layout == JsonLayout::Pretty ? ": " : ":";
        // Pretty must keep an empty list on the same line as its key, as [], rather than spreading
        // it across lines.
        EXPECT_NE(text.find("\"macros\"" + sep + "[]"), std::string::npos);
        // The same holds for an empty map: the default positions map is written as {} in both
        // layouts.
        EXPECT_NE(text.find("\"positions\"" + sep + "{}"), std::string::npos);
        // A missing optional is written as an explicit null in both layouts, not left out.
        EXPECT_NE(text.find("\"input_device\"" + sep + "null"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillory
