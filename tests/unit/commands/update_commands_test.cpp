// The update commands and the background work they start, over a scripted updater: what is
// stored, announced, downloaded and answered.
#include "commands/all_commands.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_updater.h"
#include "fakes/recording_log.h"
#include "services/update/update_service.h"
#include "unit/commands/command_fixture.h"

#include <mutex>
#include <sstream>

using namespace quillory;
using namespace std::chrono_literals;

namespace {

// Builds the release the scripted check returns. The notes and date defaults are the values kInfo
// expects, and passing std::nullopt for either tests the empty-text path.
UpdateRelease release(std::string version, std::optional<std::string> notes = "Faster start",
                      std::optional<ReleaseDate> date = ReleaseDate{2025, 3, 4, 12, 30, 0, 0, 0}) {
    return UpdateRelease{std::move(version), std::move(notes), date, "http://127.0.0.1:1/quillory", "c2ln"};
}

// Wires one UpdateService to fakes shared by every test: an event sink, a recording log, a
// restarter and an updater factory that reads the shared script. Tests steer the updater by
// editing script between calls.
class UpdateCommands : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // The download-in-progress flag is global, so a flag left set by an earlier test would
        // make every check here skip its download. It is cleared before anything else runs.
        update_download_in_progress().store(false);
        service.events = &events;
        service.store = &store;
        service.runtime = &runtime;
        // The factory holds the shared script pointer. Each updater the service builds therefore
        // sees the answers set on script at that moment, including those set after SetUp.
        service.make_updater = fake_updater_factory(script);
        service.restarter = &restarter;
        service.log = &log;
        // The service is registered before build so that the commands added by add_all_commands
        // can reach it.
        services->updates = &service;
        build(add_all_commands);
    }
    void TearDown() override {
        // Background downloads refer to the service; let them end first.
        script->release_downloads();
        // A download still running when the wait times out fails the test here, instead of
        // outliving the service member it uses.
        EXPECT_TRUE(wait_idle());
        CommandFixture::TearDown();
    }

    // Polls the global flag every 2 ms for up to 5 seconds. It returns true only when no download
    // is left, so false means a download never finished.
    bool wait_idle() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (update_download_in_progress().load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        return !update_download_in_progress().load();
    }
    // Sets the check result under the script mutex, because the updater may read it from another
    // thread.
    void script_check(Result<std::optional<UpdateRelease>> answer) {
        std::lock_guard lock(script->mutex);
        script->check_answer = std::move(answer);
    }
    // Reads the stored pending update through the command, which is the same view a newly opened
    // window gets.
    Json pending() { return call("get_pending_update")->value(); }
    // Reads the count under the mutex, because background downloads may change it on their own
    // thread.
    int downloads() {
        std::lock_guard lock(script->mutex);
        return script->downloads;
    }

    // Shared between the fixture and the factory, so both see the same answers and counters.
    std::shared_ptr<FakeUpdaterScript> script = std::make_shared<FakeUpdaterScript>();
    FakeEventSink events;
    FakeRestarter restarter;
    std::vector<std::string> logged() { return log.diag_lines(); }

    RecordingLog log;
    // Declared after every fake it points to, so it is destroyed before them.
    UpdateService service;
};

// The expected answer for release("0.2.0") with its default notes and date: the notes become body,
// and the date is rendered as text in the format shown.
const Json kInfo = Json::parse(R"({"version":"0.2.0","body":"Faster start","date":"2025-03-04 12:30:00.0 +00:00:00"})");

}  // namespace

TEST_F(UpdateCommands, ANewerReleaseIsStoredAnnouncedDownloadedAndInstalled) {
    manage_state();
    script_check(std::optional<UpdateRelease>(release("0.2.0")));
    // The three pieces sum to 1027, the same as content_length, so the last progress event reports
    // downloaded equal to total.
    script->pieces = {1000, 24, 3};
    script->content_length = 1027;

    // The command answers with the release info at once. The download continues in the background
    // and reports only through events.
    auto answer = call("check_for_updates");
    EXPECT_EQ(answer->value(), kInfo);
    // Comparing the dumps as well checks member order, which JSON equality ignores.
    EXPECT_EQ(answer->value().dump(), kInfo.dump()) << "members in the order version, body, date";
    ASSERT_TRUE(events.wait_for("update-ready"));
    // The ready event can arrive before the in-progress flag clears, so both waits are needed
    // before the log and the event list are checked.
    EXPECT_TRUE(wait_idle());

    EXPECT_EQ(events.names(), (std::vector<std::string>{"update-available", "update-download-progress",
                                                        "update-download-progress", "update-download-progress",
                                                        "update-ready"}));
    const auto progress = events.emits_of("update-download-progress");
    // Progress is cumulative: 1000 after the first piece, and 1000+24+3=1027 after the third.
    EXPECT_EQ(progress[0].payload.dump(), R"({"downloaded":1000,"total":1027})");
    EXPECT_EQ(progress[2].payload.dump(), R"({"downloaded":1027,"total":1027})");
    EXPECT_TRUE(events.emits_of("update-ready")[0].payload.is_null());
    // After a successful install the pending entry carries the info, ready set to true and a null
    // error.
    EXPECT_EQ(pending().dump(), R"({"info":)" + kInfo.dump() + R"(,"ready":true,"error":null})");
    EXPECT_EQ(log.out_text(), "[Quillory] Update staged. Restart to apply.\n") << "the command path prints no found line";
}

TEST_F(UpdateCommands, ProgressWithoutContentLengthHasTotalZero) {
    manage_state();
    script_check(std::optional<UpdateRelease>(release("0.2.0")));
    // No content length is scripted, so total stays 0 while downloaded still accumulates: 10, then
    // 10+20=30.
    script->pieces = {10, 20};
    call("check_for_updates");
    ASSERT_TRUE(events.wait_for("update-ready"));
    const auto progress = events.emits_of("update-download-progress");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].payload.dump(), R"({"downloaded":30,"total":0})");
}

TEST_F(UpdateCommands, AFailedInstallationIsReportedAndLeavesThePendingUpdate) {
    manage_state();
    script_check(std::optional<UpdateRelease>(release("0.2.0")));
    script->pieces = {5};
    const std::string failure = "the update package is not on the update server (404 Not Found)";
    // The install fails after the single piece arrives, so the error path runs instead of
    // update-ready.
    script->install_answer = Error{failure};
    call("check_for_updates");
    ASSERT_TRUE(events.wait_for("update-download-error"));
    EXPECT_TRUE(wait_idle());
    // The error event's payload is the failure text itself, as a JSON string.
    EXPECT_EQ(events.emits_of("update-download-error")[0].payload, Json(failure));
    EXPECT_EQ(events.count("update-ready"), 0u);
    EXPECT_EQ(log.err_text(), "[Quillory] Update download failed: " + failure + "\n");
    // ready stays false and the info stays stored, so a failed download does not lose the found
    // release.
    EXPECT_EQ(pending()["ready"], Json(false));
    EXPECT_EQ(pending()["error"], Json(failure)) << "a window opened now shows what the others were told";
    EXPECT_EQ(logged(), (std::vector<std::string>{"[update] check: version 0.2.0 is available",
                                                  "[update] download of version 0.2.0 failed: " + failure}));

    // The next found release starts afresh.
    script->install_answer = {};
    call("check_for_updates");
    // The check itself resets the error to null, before the new download has ended.
    EXPECT_EQ(pending()["error"], Json(nullptr));
    ASSERT_TRUE(events.wait_for("update-ready"));
}

TEST_F(UpdateCommands, NothingNewerClearsThePendingUpdate) {
    manage_state();
    {
        auto state = store.lock();
        // Seeds a stale pending update marked ready, so the test can see both the update and the
        // flag cleared.
        state->pending_update = UpdateInfo{"0.1.99", "", ""};
        state->update_ready = true;
    }
    // Nothing is scripted for the check here, and it answers null, meaning nothing newer.
    auto answer = call("check_for_updates");
    EXPECT_TRUE(answer->value().is_null());
    EXPECT_TRUE(pending().is_null());
    EXPECT_FALSE(store.lock()->update_ready);
    // Clearing the stale update announces nothing.
    EXPECT_TRUE(events.emits().empty());
}

TEST_F(UpdateCommands, AFailedCheckAnswersTheUpdaterTextAndTouchesNothing) {
    manage_state();
    store.lock()->pending_update = UpdateInfo{"0.1.99", "", ""};
    // Runs the same expectations twice: once for a failure to build the updater, and once for a
    // failure of the check itself.
    for (bool build_fails : {true, false}) {
        if (build_fails) script->build = Error{"updates are not configured in this build"};
        else {
            // Clears the build error so that the second pass reaches the check.
            script->build = {};
            script_check(Error{"update check failed: Could not connect to server"});
        }
        auto answer = call("check_for_updates");
        EXPECT_EQ(answer->error(), build_fails ? "updates are not configured in this build"
                                               : "update check failed: Could not connect to server");
        // The stale pending update survives either failure.
        EXPECT_EQ(pending()["info"]["version"], Json("0.1.99"));
    }
    EXPECT_TRUE(events.emits().empty());
}

TEST_F(UpdateCommands, AReleaseWithoutNotesOrDateHasEmptyTexts) {
    manage_state();
    script_check(std::optional<UpdateRelease>(release("0.2.0", std::nullopt, std::nullopt)));
    // A missing body and a missing date become empty strings, not nulls, both in the answer and in
    // the announced event.
    EXPECT_EQ(call("check_for_updates")->value().dump(), R"({"version":"0.2.0","body":"","date":""})");
    EXPECT_EQ(events.emits_of("update-available")[0].payload.dump(), R"({"version":"0.2.0","body":"","date":""})");
    EXPECT_EQ(pending()["info"]["body"], Json(""));
}

TEST_F(UpdateCommands, AFoundReleaseWhileItsDownloadRunsStartsNoSecondDownload) {
    manage_state();
    script_check(std::optional<UpdateRelease>(release("0.2.0")));
    // Holding downloads keeps the first one running, so the second check finds the flag still set.
    script->hold_downloads = true;
    script->pieces = {7};
    call("check_for_updates");
    // Waits until the first download has really started before the second check runs.
    ASSERT_TRUE(script->wait_until([](auto& s) { return s.downloads == 1; }));
    store.lock()->update_ready = true;  // as if the earlier download had finished

    script_check(std::optional<UpdateRelease>(release("0.2.1")));
    // The newer release replaces the pending info, resets ready to false and is announced again.
    // No second download starts, because one is still running.
    EXPECT_EQ(call("check_for_updates")->value()["version"], Json("0.2.1"));
    EXPECT_EQ(pending()["info"]["version"], Json("0.2.1"));
    EXPECT_EQ(pending()["ready"], Json(false));
    EXPECT_EQ(events.count("update-available"), 2u);

    script->release_downloads();
    ASSERT_TRUE(events.wait_for("update-ready"));
    EXPECT_TRUE(wait_idle());
    // One download ran across both checks, and its single piece gave one progress event.
    EXPECT_EQ(downloads(), 1);
    EXPECT_EQ(events.count("update-download-progress"), 1u);

    // Once it has ended, finding a release again downloads again.
    call("check_for_updates");
    // Waits for the second ready event. The flag cleared when the first download ended, so this
    // check starts download number two.
    ASSERT_TRUE(events.wait_for("update-ready", 2));
    EXPECT_EQ(downloads(), 2);
}

TEST_F(UpdateCommands, TheStartUpCheckIsSilentUnlessItFindsARelease) {
    manage_state();
    store.lock()->pending_update = UpdateInfo{"0.1.99", "", ""};
    // Calls the start-up path directly. Each of its three outcomes here leaves only a diagnostic
    // line.
    check_updates_task(service);  // nothing newer
    script_check(Error{"the update server did not answer in time"});
    check_updates_task(service);
    script->build = Error{"updates are not configured in this build"};
    check_updates_task(service);
    EXPECT_TRUE(events.emits().empty());
    EXPECT_EQ(log.out_text() + log.err_text(), "");
    // Silent towards the user, but never without a trace.
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "[update] start-up check: no newer release",
                            "[update] start-up check failed: the update server did not answer in time",
                            "[update] start-up check failed: updates are not configured in this build"}));
    EXPECT_EQ(pending()["info"]["version"], Json("0.1.99")) << "only the command clears it";

    script->build = {};
    script_check(std::optional<UpdateRelease>(release("0.2.0")));
    check_updates_task(service);
    ASSERT_TRUE(events.wait_for("update-ready"));
    ASSERT_TRUE(wait_idle()) << "the staged line follows the event";
    EXPECT_EQ(events.names().front(), "update-available");
    // Unlike the command path, the start-up path prints an available line before the staged line.
    EXPECT_EQ(log.out_text(), "[Quillory] Update available: v0.2.0 \u2014 downloading\u2026\n"
                         "[Quillory] Update staged. Restart to apply.\n");
    const auto lines = logged();
    // The three earlier diagnostic lines, the found line and the installed line make five.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "[update] start-up check: version 0.2.0 is available");
    EXPECT_EQ(lines[4], "[update] download of version 0.2.0 installed; restart to apply");
}

TEST_F(UpdateCommands, NixStoreInstallsRefuseAndSayHow) {
    // This flag alone makes both update commands refuse.
    service.nix_store_install = true;
    manage_state();
    EXPECT_EQ(call("is_nix_install")->value(), Json(true));
    for (const char* command : {"check_for_updates", "install_update_and_restart"}) {
        auto answer = call(command);
        EXPECT_EQ(answer->error(), kNixUpdateText) << command;
        // Pins the exact length of the refusal text.
        EXPECT_EQ(answer->error().size(), 104u);
    }
    // No updater was ever built, so the refusal comes before any updater work.
    EXPECT_EQ(script->builds, 0);
}

TEST_F(UpdateCommands, PendingUpdateIsNullUntilAReleaseIsFound) {
    // Before manage_state the command fails with the state-not-managed error instead of answering
    // null.
    EXPECT_NE(call("get_pending_update")->error().find("state not managed"), std::string::npos);
    manage_state();
    EXPECT_TRUE(pending().is_null());
    EXPECT_EQ(call("is_nix_install")->value(), Json(false));
}

TEST_F(UpdateCommands, RestartForUpdateRestartsWhetherOrNotAnUpdateIsStaged) {
    manage_state();
    auto reply = std::make_shared<RecordingReply>();
    // Invoked through the dispatcher with a recording reply, so the test can see that nothing
    // answers the call.
    dispatcher->invoke("settings", "restart_for_update", Json::object(), reply);
    EXPECT_EQ(restarter.restarts, 1);
    EXPECT_EQ(logged(), std::vector<std::string>{"[update] restarting the program"});
    EXPECT_EQ(reply->answers(), 0) << "a restart leaves the call unanswered";

    // A failing restarter becomes an error answer carrying its text unchanged.
    restarter.answer = Error{"restart failed: could not start /opt/q/quillory: No such file or directory"};
    EXPECT_EQ(call("restart_for_update")->error(),
              "restart failed: could not start /opt/q/quillory: No such file or directory");
}

TEST_F(UpdateCommands, InstallUpdateAndRestartRunsSilently) {
    manage_state();
    // With nothing newer the command answers null and does not restart.
    EXPECT_TRUE(call("install_update_and_restart")->value().is_null()) << "nothing newer";
    EXPECT_EQ(restarter.restarts, 0);

    script_check(std::optional<UpdateRelease>(release("0.2.0")));
    script->pieces = {4, 4};
    auto reply = std::make_shared<RecordingReply>();
    // Invoked through the dispatcher because a successful run restarts without answering.
    dispatcher->invoke("settings", "install_update_and_restart", Json::object(), reply);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (restarter.restarts == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(restarter.restarts, 1);
    // No answer arrives within 50 ms.
    EXPECT_FALSE(reply->wait(50ms));
    // This path emits no update events and leaves no pending update behind.
    EXPECT_TRUE(events.emits().empty());
    EXPECT_TRUE(pending().is_null());
    EXPECT_FALSE(update_download_in_progress().load());

    script->install_answer = Error{"the update signature does not match the package"};
    // A failed install is answered with the installer's text, and no further restart happens.
    EXPECT_EQ(call("install_update_and_restart")->error(), "the update signature does not match the package");
    EXPECT_EQ(restarter.restarts, 1);
}
