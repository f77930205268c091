// Flow control with inputs fed from their own threads: an input that races ahead is held back
// while the others keep delivering, and let go when another goes quiet or ends, when it is
// flushed itself, or when the filter stops. The filter's clock moves only when a test moves it,
// so that a slow machine cannot make an input look idle; every wait for the filter is for the
// state it needs, bounded only against a hang.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "FilterFixture.h"
#include "platform/Clock.h"
#include "support/Files.h"
#include "zoltmux.h"

namespace test {
namespace {

using dshow::MakeComObject;
using dshow::ObjectRef;

// 25 ms of 48 kHz stereo 16-bit audio: one queued sample each.
constexpr long kBufferBytes = 4800;
constexpr REFERENCE_TIME kBufferTime = 250'000;
// The thresholds of the rule: queued samples ahead, and the window of an active input.
constexpr int kAheadSamples = 1000;
constexpr uint32_t kActiveMilliseconds = 500;
// More than a leader can send while held, so that it is still sending when let go.
constexpr int kLeaderSamples = 1600;
// What a loaded machine may take to reach a state: only a hang takes longer.
constexpr DWORD kHangMilliseconds = 60'000;

// Polls until `done` holds; false after kHangMilliseconds.
bool WaitFor(const std::function<bool()>& done) {
    const DWORD begin = GetTickCount();
    while (!done()) {
        if (GetTickCount() - begin > kHangMilliseconds) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

// A clock that moves only when the test moves it.
class ManualClock final : public platform::Clock {
public:
    uint32_t Milliseconds() const override { return milliseconds; }
    std::tm LocalTime() const override { return platform::SystemClock().LocalTime(); }

    std::atomic<uint32_t> milliseconds{1'000'000};
};

// Sends consecutive 25-ms buffers from one source on a thread of its own, back to back, until it
// has sent `count` or a send is refused.
class Feeder {
public:
    explicit Feeder(TestSource* source) : source_(source) {}
    ~Feeder() { Join(); }

    void Start() {
        thread_ = std::thread([this] {
            for (int i = 0; i < kLeaderSamples; ++i) {
                const REFERENCE_TIME start = i * kBufferTime;
                if (source_->Send(kBufferBytes, start, start + kBufferTime) != S_OK) {
                    break;
                }
                ++sent_;
            }
            done_ = true;
        });
    }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    int sent() const { return sent_; }
    bool done() const { return done_; }

private:
    TestSource* source_;
    std::atomic<bool> done_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// Leaders race from their own threads; the follower is sent from the test's thread, one buffer
// at a time, and is never held: its stream is the emptiest.
class FlowControlTest : public FilterTest {
protected:
    ObjectRef<dshow::ComObject> MakeFilter() override {
        auto made = MakeComObject<ZOLTMUX::Filter>(nullptr, clock);
        EXPECT_EQ(made->Init(), S_OK);
        return ObjectRef<dshow::ComObject>(made.get());
    }

    // Connects the follower, then `leaders` leaders, and runs the graph.
    void Begin(int leaders) {
        ASSERT_EQ(SetSetting(config(), ZOLTMUX_FileName, TextValue(Wide(dir / "out.mp4").c_str())),
                  S_OK);
        sources.push_back(MakeComObject<TestSource>(nullptr));
        for (int i = 0; i < leaders; ++i) {
            sources.push_back(MakeComObject<TestSource>(nullptr));
            feeders.push_back(std::make_unique<Feeder>(sources.back().get()));
        }
        for (const auto& source : sources) {
            Connect(source.get(), nullptr);
        }
        ASSERT_EQ(filter->Run(0), S_OK);
        for (const auto& source : sources) {
            ASSERT_EQ(source->Run(0), S_OK);
        }
    }
    void TearDown() override {
        // A stop lets a held input go; the feeders then end.
        if (filter != nullptr) {
            filter->Stop();
        }
        feeders.clear();
        FilterTest::TearDown();
    }

    static std::wstring Wide(const std::string& text) { return {text.begin(), text.end()}; }

    TestSource* follower() { return sources.front().get(); }
    Feeder& leader(int i = 0) { return *feeders[i]; }
    ZOLTMUX::PinInput* input(int i) { return static_cast<ZOLTMUX::PinInput*>(filter->GetPin(i)); }
    bool LeaderHeld(int i = 0) { return input(i + 1)->IsHeld(); }

    // One buffer of the follower; an empty one keeps it active without adding to its track.
    void SendFollower(long bytes = kBufferBytes) {
        const REFERENCE_TIME start = followed * kBufferTime;
        followed += bytes != 0 ? 1 : 0;
        ASSERT_EQ(follower()->Send(bytes, start, start + kBufferTime), S_OK);
    }

    // The follower delivers once; then every leader races until it is held, which is not before
    // it is kAheadSamples ahead.
    void HoldTheLeaders() {
        SendFollower();
        for (auto& feeder : feeders) {
            feeder->Start();
        }
        for (int i = 0; i < static_cast<int>(feeders.size()); ++i) {
            ASSERT_TRUE(WaitFor([&] { return LeaderHeld(i) || leader(i).done(); }));
            ASSERT_FALSE(leader(i).done()) << "leader " << i << " was never held";
            EXPECT_GE(leader(i).sent(), kAheadSamples);
        }
    }

    ManualClock clock;
    TempDir dir;
    std::vector<ObjectRef<TestSource>> sources;
    std::vector<std::unique_ptr<Feeder>> feeders;
    int followed = 0;
};

TEST_F(FlowControlTest, AHeldInputKeepsPaceWithTheOtherUntilItHasBeenQuietForHalfASecond) {
    Begin(1);
    HoldTheLeaders();
    // Each buffer of the follower raises the emptiest queue by one, and so lets at most one more
    // buffer of the leader through.
    const int held_at = leader().sent();
    constexpr int kSteps = 20;
    for (int i = 0; i < kSteps; ++i) {
        SendFollower();
        ASSERT_TRUE(WaitFor([&] { return LeaderHeld() || leader().done(); }));
    }
    EXPECT_LE(leader().sent(), held_at + kSteps + 2);
    EXPECT_FALSE(leader().done());

    // Quiet for a moment less than the window: still held.
    clock.milliseconds += kActiveMilliseconds - 1;
    Sleep(50);
    EXPECT_LE(leader().sent(), held_at + kSteps + 2);
    // Quiet for the whole window: free to send the rest.
    clock.milliseconds += 1;
    ASSERT_TRUE(WaitFor([&] { return leader().done(); }));
    EXPECT_EQ(leader().sent(), kLeaderSamples);
}

TEST_F(FlowControlTest, InputsThatWaitTogetherForASlowOneStayHeldHoweverLongTheyWait) {
    Begin(2);
    HoldTheLeaders();
    const int held_at[] = {leader(0).sent(), leader(1).sent()};
    // The slow input delivers every 100 ms for two seconds, but its track gains no sample
    // meanwhile, as a video input's gains a whole group of pictures only when the next begins.
    // The held inputs deliver nothing either, but keep waiting, and a waiting input is not an
    // idle one: nothing may let them go.
    constexpr int kSteps = 20;
    for (int i = 0; i < kSteps; ++i) {
        clock.milliseconds += 100;
        SendFollower(0);
        ASSERT_TRUE(WaitFor([&] {
            return (LeaderHeld(0) || leader(0).done()) && (LeaderHeld(1) || leader(1).done());
        }));
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(leader(i).sent(), held_at[i]) << "leader " << i;
        EXPECT_FALSE(leader(i).done()) << "leader " << i;
    }
}

struct Release {
    const char* name;
    // What lets the leader go while the follower is still active.
    enum { kOtherEnds, kHeldFlushed, kOtherFlushed, kStop } how;
};

class FlowReleaseTest : public FlowControlTest, public ::testing::WithParamInterface<Release> {};

TEST_P(FlowReleaseTest, LetsAHeldInputGoWithoutWaitingForTheOtherToGoQuiet) {
    Begin(1);
    HoldTheLeaders();
    const int held_at = leader().sent();
    const auto how = GetParam().how;
    // The clock stands still, so the follower stays active: only the event itself can let the
    // leader go. End of stream and a stop wait for the held sample, so they come from a thread
    // of their own, as from an upstream filter's or the graph's.
    std::thread releaser;
    if (how == Release::kOtherEnds) {
        releaser = std::thread([this] { follower()->EndOfStream(); });
    } else if (how == Release::kStop) {
        releaser = std::thread([this] { filter->Stop(); });
    } else {
        ASSERT_EQ(input(how == Release::kHeldFlushed ? 1 : 0)->BeginFlush(), S_OK);
    }
    // The held sample passes; the leader then runs on, or is turned away while flushing or
    // stopped.
    EXPECT_TRUE(WaitFor([&] { return leader().done(); }));
    EXPECT_GT(leader().sent(), held_at);
    if (how == Release::kOtherEnds || how == Release::kOtherFlushed) {
        EXPECT_EQ(leader().sent(), kLeaderSamples);
    }
    if (releaser.joinable()) {
        releaser.join();
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, FlowReleaseTest,
                         ::testing::Values(Release{"OtherEnds", Release::kOtherEnds},
                                           Release{"HeldFlushed", Release::kHeldFlushed},
                                           Release{"OtherFlushed", Release::kOtherFlushed},
                                           Release{"Stop", Release::kStop}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
