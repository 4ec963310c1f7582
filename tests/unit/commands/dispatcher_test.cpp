/*
 * Tests the dispatcher itself against probe rows that echo what they decoded. It checks exact name
 * matching, the exact error texts for argument problems, and how optional arguments treat a
 * missing value or null. It also checks whether the state is looked up before or after decoding,
 * as each row says, and that task rows run off the calling thread with the same error texts. Each
 * call must be answered exactly once, including when a handler throws.
 */
#include "command_fixture.h"

#include <stdexcept>
#include <thread>

using namespace quillory;

namespace {

// Rows shaped like the real ones, with handlers that echo what they decoded.
void add_probe_rows(CommandTable& table) {
    // call.arg<T>(i) reads the i-th declared argument. Here 0 is `flag` and 1 is `label`, and T
    // must match the kind declared at that position.
    table.add({"probe_after", {{"flag", ArgKind::Boolean}, {"label", ArgKind::OptionalString}}, StateAt::After,
               RunsOn::MainThread, [](CommandCall& call) -> Result<Json> {
                   const auto& label = call.arg<std::optional<std::string>>(1);
                   return Json{{"flag", call.arg<bool>(0)}, {"label", label ? Json(*label) : Json(nullptr)}};
               }});
    // A "before" row, so the state is looked up before `x` is decoded; the ordering test below
    // relies on this.
    table.add({"probe_before", {{"x", ArgKind::Int32}}, StateAt::Before, RunsOn::MainThread,
               [](CommandCall& call) -> Result<Json> { return Json(call.arg<std::int32_t>(0)); }});
    table.add({"probe_stateless", {}, StateAt::None, RunsOn::MainThread,
               [](CommandCall&) -> Result<Json> { return Json(true); }});
    // Runs on the task runtime rather than the calling thread, with the same decoding as the other
    // rows.
    table.add({"probe_task", {{"name", ArgKind::String}}, StateAt::After, RunsOn::Task,
               [](CommandCall& call) -> Result<Json> {
                   return Json{{"name", call.arg<std::string>(0)},
                               {"off_main", true}};
               }});
    // The exception leaves the handler, so only the dispatcher can turn it into an answer.
    table.add({"probe_throws", {}, StateAt::None, RunsOn::MainThread,
               [](CommandCall&) -> Result<Json> { throw std::runtime_error("disk on fire"); }});
    // Fails through the returned Error, without throwing.
    table.add({"probe_fails", {}, StateAt::None, RunsOn::MainThread,
               [](CommandCall&) -> Result<Json> { return Error{"hotkey 'x' not found"}; }});
    // When the optional mode is missing or null, the handler falls back to Normal; the bytes
    // argument answers only its length.
    table.add({"probe_mode", {{"mode", ArgKind::OptionalHotkeyMode}, {"bytes", ArgKind::ByteList}}, StateAt::None,
               RunsOn::MainThread, [](CommandCall& call) -> Result<Json> {
                   auto mode = call.arg<std::optional<HotkeyMode>>(0).value_or(HotkeyMode::Normal);
                   return Json{{"mode", std::string(to_string(mode))},
                               {"bytes", call.arg<std::vector<std::uint8_t>>(1).size()}};
               }});
}

class DispatcherTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        build(add_probe_rows);
    }
};

}  // namespace

TEST_F(DispatcherTest, NamesMatchExactlyOrAreNotFound) {
    manage_state();
    // Case, a trailing space, a prefix, an extra suffix and the empty name all miss: matching is
    // exact.
    for (std::string name : {"Probe_stateless", "probe_stateless ", "probe", "probe_stateless_", ""}) {
        auto reply = std::make_shared<RecordingReply>();
        // invoke returns false for an unknown name. The reply is read without waiting, so it has
        // been answered before invoke returns.
        EXPECT_FALSE(dispatcher->invoke("main", name, Json::object(), reply)) << name;
        // For the empty name this text has two spaces between "Command" and "not".
        EXPECT_EQ(reply->error(), "Command " + name + " not found");
        EXPECT_EQ(reply->answers(), 1);
    }
    EXPECT_TRUE(call("probe_stateless")->value().get<bool>());
}

TEST_F(DispatcherTest, ArgumentErrorsNameTheKeyTheCommandAndTheReadersDetail) {
    manage_state();
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Every text has the form "invalid args `key` for command `name`: detail". An array of
    // arguments reads like an empty object, so `flag` is reported as missing. 2147483648 is one
    // past the i32 maximum of 2147483647. 1.0 is refused as floating point even though its value
    // is whole. 256 is one past the u8 maximum of 255. In the last case `mode` is optional and
    // absent, so the error falls on `bytes`.
    const Case cases[] = {
        {"probe_after", Json::object(),
         "invalid args `flag` for command `probe_after`: command probe_after missing required key flag"},
        {"probe_after", Json{{"flag", "true"}},
         "invalid args `flag` for command `probe_after`: invalid type: string \"true\", expected a boolean"},
        {"probe_after", Json{{"flag", nullptr}},
         "invalid args `flag` for command `probe_after`: invalid type: null, expected a boolean"},
        {"probe_after", Json::array(),
         "invalid args `flag` for command `probe_after`: command probe_after missing required key flag"},
        {"probe_before", Json{{"x", 2147483648LL}},
         "invalid args `x` for command `probe_before`: invalid value: integer `2147483648`, expected i32"},
        {"probe_before", Json{{"x", 1.0}},
         "invalid args `x` for command `probe_before`: invalid type: floating point `1.0`, expected i32"},
        {"probe_mode", Json{{"mode", "loud"}, {"bytes", Json::array()}},
         "invalid args `mode` for command `probe_mode`: unknown variant `loud`, expected one of `normal`, `code`, "
         "`raw`, `translate`"},
        {"probe_mode", Json{{"bytes", Json{1, 256}}},
         "invalid args `bytes` for command `probe_mode`: invalid value: integer `256`, expected u8"},
    };
    for (const auto& c : cases) {
        auto reply = call(c.command, c.args);
        EXPECT_EQ(reply->error(), c.error) << c.args.dump();
    }
}

TEST_F(DispatcherTest, OptionalArgumentsTakeMissingOrNullAsNoneAndExtraMembersAreIgnored) {
    manage_state();
    // A missing label decodes as none and comes back as null; the unknown member "other" in the
    // next call is ignored.
    EXPECT_EQ(call("probe_after", Json{{"flag", true}})->value(), (Json{{"flag", true}, {"label", nullptr}}));
    EXPECT_EQ(call("probe_after", Json{{"flag", false}, {"label", nullptr}, {"other", 5}})->value(),
              (Json{{"flag", false}, {"label", nullptr}}));
    // The endpoints 0 and 255 are both accepted as bytes, so the answer has 2, and a null mode
    // falls back to normal.
    EXPECT_EQ(call("probe_mode", Json{{"mode", nullptr}, {"bytes", Json{0, 255}}})->value(),
              (Json{{"mode", "normal"}, {"bytes", 2}}));
}

// No manage_state has been called yet, so every state lookup in the first part fails.
TEST_F(DispatcherTest, StateLookupHappensWhereTheRowSays) {
    const std::string not_managed =
        "state not managed for field `state` on command `probe_before`. You must call `.manage()` before using "
        "this command";
    // Before the hand-over: "before" rows fail on the state even with a bad argument...
    EXPECT_EQ(call("probe_before", Json{{"x", "left"}})->error(), not_managed);
    // ...while "after" rows report the argument first, and stateless rows work.
    EXPECT_NE(call("probe_after", Json::object())->error().find("missing required key flag"), std::string::npos);
    // With a valid argument, the same "after" row reaches its state lookup and only then fails.
    EXPECT_NE(call("probe_after", Json{{"flag", true}})->error().find("state not managed"), std::string::npos);
    EXPECT_TRUE(call("probe_stateless")->resolved());

    manage_state();
    // Once the state is managed, the argument error itself shows through.
    EXPECT_EQ(call("probe_before", Json{{"x", "left"}})->error(),
              "invalid args `x` for command `probe_before`: invalid type: string \"left\", expected i32");
    EXPECT_EQ(call("probe_before", Json{{"x", -7}})->value(), Json(-7));
}

TEST_F(DispatcherTest, TaskRowsAnswerFromTheRuntimeWithTheSameTexts) {
    manage_state();
    const auto main_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    CommandTable table;
    // ran_on is captured by reference and set on whichever thread runs the handler.
    table.add({"probe_where", {}, StateAt::None, RunsOn::Task, [&](CommandCall&) -> Result<Json> {
                   ran_on = std::this_thread::get_id();
                   return Json(nullptr);
               }});
    add_probe_rows(table);
    // Replaces the dispatcher that SetUp built, moving in a table with probe_where first and the
    // usual probe rows after it.
    build([&](CommandTable& t) { t = std::move(table); });
    EXPECT_TRUE(call("probe_where")->resolved());
    EXPECT_NE(ran_on, main_thread);
    // A task row reports a decoding error with the same text as a main-thread row.
    EXPECT_EQ(call("probe_task", Json::object())->error(),
              "invalid args `name` for command `probe_task`: command probe_task missing required key name");
    EXPECT_EQ(call("probe_task", Json{{"name", "x"}})->value()["name"], "x");
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnceEvenWhenAHandlerThrows) {
    // No state is managed, which is fine because both probe rows here are stateless.
    auto thrown = call("probe_throws");
    EXPECT_EQ(thrown->answers(), 1);
    // Only the handler's message is checked, not how the dispatcher wraps it.
    EXPECT_NE(thrown->error().find("disk on fire"), std::string::npos);
    auto failed = call("probe_fails");
    // The handler's Error text is answered unchanged.
    EXPECT_EQ(failed->error(), "hotkey 'x' not found");
    EXPECT_EQ(failed->answers(), 1);
}
