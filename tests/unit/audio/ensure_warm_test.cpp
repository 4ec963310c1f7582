// Choosing the device, building the stream and keeping it warm, against the fake host.

#include "audio/ensure_warm.h"
#include "fakes/fake_audio_host.h"
#include "fakes/fake_event_sink.h"
#include "fakes/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace quillory {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The two formats differ in channels, rate and sample format, so any one of these fields on a
// built stream tells which device it came from.
const InputFormat kStereo48k{2, 48000, SampleFormat::F32};
const InputFormat kMono16k{1, 16000, SampleFormat::I16};

// Wires CaptureServices to a fake host, event sink and recording log owned by the fixture, with
// one Recorder shared by successive warm() calls, so a case can check what a second call keeps or
// rebuilds.
class EnsureWarm : public ::testing::Test {
protected:
    EnsureWarm() {
        // Insertion order fixes the indices that set_default uses; devices added later in a case
        // get index 2 and up.
        host.add_device("Built-in Microphone", kStereo48k);  // 0, the default
        host.add_device("USB Headset", kMono16k);            // 1
        host.set_default(0);
        services.host = &host;
        services.events = &events;
        services.log = log.get();
    }
    // A fresh log, so a case sees only its own lines.
    void new_log() {
        log = std::make_unique<RecordingLog>();
        services.log = log.get();
    }

    Result<void> warm(std::optional<std::string> device) { return ensure_warm(recorder, services, device); }

    FakeAudioHost host;
    FakeEventSink events;
    // Held through a pointer so new_log can swap in an empty log; services.log is a raw pointer,
    // so it has to be set again after every swap.
    std::unique_ptr<RecordingLog> log = std::make_unique<RecordingLog>();
    CaptureServices services;
    Recorder recorder;
};

TEST_F(EnsureWarm, BuildsOnTheDefaultDeviceWithItsFormat) {
    ASSERT_TRUE(warm(std::nullopt));
    auto stream = host.last_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->device, "Built-in Microphone");
    EXPECT_EQ(stream->config.channels, 2);
    EXPECT_EQ(stream->config.sample_rate_hz, 48000u);
    EXPECT_EQ(stream->format, SampleFormat::F32);
    EXPECT_TRUE(stream->started());
    EXPECT_EQ(recorder.sample_rate, 48000u);
    EXPECT_EQ(recorder.pre_roll->value.capacity(), 16000u);
    // With no device named, stream_device stays empty rather than taking the default's name.
    EXPECT_EQ(recorder.stream_device, std::nullopt);
}

// Each row makes two warm() calls on a fresh recorder; rebuilt means the second call closed the
// first stream and opened another, and a row with dies fails the first stream between the calls.
TEST_F(EnsureWarm, TableOfKeepAndRebuild) {
    struct Case {
        const char* what;
        std::optional<std::string> first;
        bool dies;
        std::optional<std::string> second;
        bool rebuilt;
        const char* opened;  // device of the stream after the second call
    };
    // Names match case-sensitively: "usb headset" finds no device, so the row rebuilds on the
    // default while stream_device records the name as it was requested.
    const Case cases[] = {
        {"default then default keeps", std::nullopt, false, std::nullopt, false, "Built-in Microphone"},
        {"same name keeps", "USB Headset", false, "USB Headset", false, "USB Headset"},
        {"other name rebuilds", "USB Headset", false, "Built-in Microphone", true, "Built-in Microphone"},
        {"named then default rebuilds on the default", "USB Headset", false, std::nullopt, true, "Built-in Microphone"},
        {"default then named rebuilds", std::nullopt, false, "USB Headset", true, "USB Headset"},
        {"name differing in case rebuilds", "USB Headset", false, "usb headset", true, "Built-in Microphone"},
        {"a dead stream is rebuilt for the same device", "USB Headset", true, "USB Headset", true, "USB Headset"},
        {"a dead default stream is rebuilt", std::nullopt, true, std::nullopt, true, "Built-in Microphone"},
    };
    for (const auto& c : cases) {
        Recorder fresh;
        // Every row starts with no stream, so its first call always builds; the old recorder moves
        // into fresh and is destroyed at the end of the iteration.
        recorder.close_stream();
        std::swap(recorder, fresh);
        new_log();
        ASSERT_TRUE(warm(c.first)) << c.what;
        auto first = host.last_stream();
        // A stream error marks the recorder's died flag, so the next call must rebuild even for
        // the same device, and it logs both the error and the rebuild.
        if (c.dies) first->fail("Entity killed");
        ASSERT_TRUE(warm(c.second)) << c.what;
        auto second = host.last_stream();
        // Pointer identity tells a kept stream from a rebuilt one, and a rebuild must also close
        // the old stream.
        EXPECT_EQ(second != first, c.rebuilt) << c.what;
        EXPECT_EQ(first->closed(), c.rebuilt) << c.what;
        EXPECT_EQ(second->device, c.opened) << c.what;
        // stream_device holds the requested name, not the name of the device that actually opened.
        EXPECT_EQ(recorder.stream_device, c.second) << c.what;
        // After a rebuild the recorder carries a new died flag, so the earlier error no longer
        // shows.
        EXPECT_FALSE(recorder.input_stream_died->load()) << c.what;
        if (c.dies)
            EXPECT_THAT(log->diag_lines(), ElementsAre("[audio] input stream error: Entity killed",
                                          "[audio] input stream died earlier (device invalidated); rebuilding"))
                << c.what;
        else
            EXPECT_TRUE(log->diag_lines().empty()) << c.what;
    }
}

// The requested name is stored even though the default opened, so asking for the same absent name
// again compares equal and keeps the stream.
TEST_F(EnsureWarm, AbsentDeviceFallsBackToTheDefaultAndKeepsTheRequestedName) {
    ASSERT_TRUE(warm("Gone Mic"));
    EXPECT_EQ(log->err_text(),
              "[Quillory] saved input device 'Gone Mic' not present, falling back to default\n");
    EXPECT_EQ(host.last_stream()->device, "Built-in Microphone");
    EXPECT_EQ(recorder.stream_device, "Gone Mic");
    // The same absent name again keeps the default-device stream.
    auto first = host.last_stream();
    ASSERT_TRUE(warm("Gone Mic"));
    EXPECT_EQ(host.last_stream(), first);
    EXPECT_FALSE(first->closed());
}

TEST_F(EnsureWarm, UnreadableNamesAreSkippedAndTheFirstMatchWins) {
    // Index 2 has no name, and index 3 repeats the headset's name at 44.1 kHz; a 16 kHz stream
    // shows that the nameless entry is skipped and that index 1 wins.
    host.add_device(FakeAudioHost::DeviceSpec{std::nullopt, kMono16k});
    host.add_device("USB Headset", InputFormat{1, 44100, SampleFormat::F32});
    ASSERT_TRUE(warm("USB Headset"));
    EXPECT_EQ(host.last_stream()->config.sample_rate_hz, 16000u);
}

// When listing fails, the requested name cannot be looked up, so the default opens and the error
// is written to the console text.
TEST_F(EnsureWarm, ListingFailureFallsBackToTheDefault) {
    host.fail_listing("connection refused");
    ASSERT_TRUE(warm("USB Headset"));
    EXPECT_EQ(log->err_text(),
              "[Quillory] failed to enumerate input devices: connection refused\n");
    EXPECT_EQ(host.last_stream()->device, "Built-in Microphone");
}

// Each row arranges one failure; the expected text and kind come back in the Result, and no stream
// may be left on the recorder or open on the host.
TEST_F(EnsureWarm, Failures) {
    struct Case {
        const char* what;
        std::function<void(FakeAudioHost&)> arrange;
        std::string error;
        // The pill says "No microphone found" for this kind alone.
        ErrorKind kind = ErrorKind::Other;
    };
    const Case cases[] = {
        {"no default device", [](FakeAudioHost& h) { h.set_default(std::nullopt); }, "No input device available",
         ErrorKind::NoInputDevice},
        {"format unreadable",
         [](FakeAudioHost& h) {
             h.add_device(FakeAudioHost::DeviceSpec{"Broken", Error{"No such entity"}});
             // Index 2 is the device just added after the two base ones.
             h.set_default(2);
         },
         "Failed to get input config: No such entity"},
        {"unsupported format",
         [](FakeAudioHost& h) {
             h.add_device("Odd", InputFormat{1, 16000, SampleFormat::Other});
             h.set_default(2);
         },
         "Unsupported sample format"},
        {"build fails", [](FakeAudioHost& h) { h.fail_build("Access denied"); },
         "Failed to build input stream: Access denied"},
        {"start fails", [](FakeAudioHost& h) { h.fail_start("Device busy"); }, "Failed to start stream: Device busy"},
    };
    for (const auto& c : cases) {
        // A new host per row keeps one row's arranged failure from reaching the next.
        FakeAudioHost fresh_host;
        fresh_host.add_device("Built-in Microphone", kStereo48k);
        fresh_host.add_device("USB Headset", kMono16k);
        fresh_host.set_default(0);
        c.arrange(fresh_host);
        services.host = &fresh_host;
        Recorder fresh;
        auto result = ensure_warm(fresh, services, std::nullopt);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        EXPECT_EQ(result.error_kind(), c.kind) << c.what;
        EXPECT_FALSE(fresh.stream) << c.what;
        EXPECT_EQ(fresh_host.open_streams(), 0u) << c.what;  // a stream that failed to start is closed
    }
}

// A failed build leaves no stream but keeps the old stream_device; the next call builds because
// there is no stream, even though its name equals the stored one.
TEST_F(EnsureWarm, FailedBuildLeavesTheStreamDeviceAndRebuildsNextTime) {
    ASSERT_TRUE(warm("USB Headset"));
    host.fail_build("Access denied");
    ASSERT_FALSE(warm(std::nullopt));
    EXPECT_FALSE(recorder.stream);
    EXPECT_EQ(recorder.stream_device, "USB Headset");
    host.fail_build(std::nullopt);
    ASSERT_TRUE(warm("USB Headset"));  // no stream: build
    EXPECT_TRUE(recorder.stream);
}

TEST_F(EnsureWarm, BuildResetsThePreRollToTheNewCapacity) {
    host.add_device("Studio", InputFormat{2, 96000, SampleFormat::F32});
    ASSERT_TRUE(warm(std::nullopt));
    host.last_stream()->deliver(std::vector<float>(200, 0.25f));
    // 200 interleaved stereo samples make 100 frames.
    EXPECT_EQ(recorder.pre_roll->value.size(), 100u);  // stereo frames
    // Switching to Studio rebuilds and empties the pre-roll, sized anew for 96 kHz: 31968 frames
    // here against 16000 at 48 kHz.
    ASSERT_TRUE(warm("Studio"));
    EXPECT_EQ(recorder.pre_roll->value.size(), 0u);
    EXPECT_EQ(recorder.pre_roll->value.capacity(), 31968u);
    EXPECT_EQ(recorder.sample_rate, 96000u);
}

// Each build installs a new shared died flag; failing the new stream sets only that flag and
// leaves the one the first stream held untouched.
TEST_F(EnsureWarm, ErrorOfAnOldStreamDoesNotMarkTheNewOne) {
    ASSERT_TRUE(warm(std::nullopt));
    auto old_died = recorder.input_stream_died;
    ASSERT_TRUE(warm("USB Headset"));
    EXPECT_NE(recorder.input_stream_died, old_died);
    host.last_stream()->fail("gone");
    EXPECT_TRUE(recorder.input_stream_died->load());
    EXPECT_FALSE(old_died->load());
}

// stream_device_name reports which device would open without opening it: a named device only if it
// is listed with a readable format, otherwise the default, and none when there is no default or
// the default has no name.
TEST(StreamDeviceName, NamesTheDeviceAStreamWouldOpen) {
    FakeAudioHost host;
    host.add_device("Built-in Microphone", kStereo48k);
    host.add_device(FakeAudioHost::DeviceSpec{"No Format", Error{"No such entity"}});
    host.add_device("USB Headset", kMono16k);
    host.set_default(0);
    struct Case { std::optional<std::string> requested; std::optional<std::string> name; };
    const Case cases[] = {
        {std::nullopt, "Built-in Microphone"},
        {"USB Headset", "USB Headset"},
        {"No Format", "Built-in Microphone"},   // listed, but without an input format
        {"Absent", "Built-in Microphone"},
    };
    for (const auto& c : cases) EXPECT_EQ(stream_device_name(host, c.requested), c.name) << c.requested.value_or("-");

    host.fail_listing("refused");
    EXPECT_EQ(stream_device_name(host, "USB Headset"), "Built-in Microphone");
    host.set_default(std::nullopt);
    EXPECT_EQ(stream_device_name(host, std::nullopt), std::nullopt);
    FakeAudioHost unnamed;
    unnamed.add_device(FakeAudioHost::DeviceSpec{std::nullopt, kMono16k});
    unnamed.set_default(0);
    EXPECT_EQ(stream_device_name(unnamed, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quillory
