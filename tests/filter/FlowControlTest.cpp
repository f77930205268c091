// Flow control with two inputs fed from two threads: the input that races ahead is held back
// while the other keeps delivering, and let go when the other goes quiet or ends, when it is
// flushed itself, or when the filter stops. Every wait is bounded, so that a fault fails the test
// instead of hanging it.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <functional>
#include <thread>

#include "FilterFixture.h"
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
constexpr DWORD kActiveMilliseconds = 500;
// More than the leader can send while held, so that it is still sending when let go.
constexpr int kLeaderSamples = 1600;
// A release counts as prompt when it comes well inside the window of an active input.
constexpr DWORD kPromptMilliseconds = 300;

// Polls until `done` holds, for `milliseconds` at most.
bool WaitFor(const std::function<bool()>& done, DWORD milliseconds) {
    const DWORD begin = timeGetTime();
    while (!done()) {
        if (timeGetTime() - begin > milliseconds) {
            return false;
        }
        Sleep(2);
    }
    return true;
}

// Sends consecutive 25-ms buffers from one source on a thread of its own, with a pause after
// each, until it has sent `count`, a send is refused, or it is told to end.
class Feeder {
public:
    Feeder(TestSource* source, int count, DWORD pause)
        : source_(source), count_(count), pause_(pause) {}
    ~Feeder() { Join(); }

    void Start() {
        thread_ = std::thread([this] {
            for (int i = 0; i < count_ && !quit_; ++i) {
                const REFERENCE_TIME start = i * kBufferTime;
                if (source_->Send(kBufferBytes, start, start + kBufferTime) != S_OK) {
                    break;
                }
                last_ = timeGetTime();
                ++sent_;
                if (pause_ != 0) {
                    Sleep(pause_);
                }
            }
            if (end_of_stream_ && !quit_) {
                source_->EndOfStream();
            }
            done_ = true;
        });
    }
    // Ends the sending; with `end_of_stream`, the thread then delivers end of stream.
    void Quit(bool end_of_stream = false) {
        end_of_stream_ = end_of_stream;
        if (end_of_stream) {
            count_ = 0;
        } else {
            quit_ = true;
        }
    }
    void Join() {
        quit_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    int sent() const { return sent_; }
    bool done() const { return done_; }
    DWORD last() const { return last_; }

private:
    TestSource* source_;
    std::atomic<int> count_;
    DWORD pause_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> end_of_stream_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> sent_{0};
    std::atomic<DWORD> last_{0};
    std::thread thread_;
};

class FlowControlTest : public FilterTest {
protected:
    void SetUp() override {
        FilterTest::SetUp();
        ASSERT_EQ(SetSetting(config(), ZOLTMUX_FileName, TextValue(Wide(dir / "out.mp4").c_str())),
                  S_OK);
        Connect(leader_source.get(), nullptr);
        Connect(follower_source.get(), nullptr);
        ASSERT_EQ(filter->Run(0), S_OK);
        ASSERT_EQ(leader_source->Run(0), S_OK);
        ASSERT_EQ(follower_source->Run(0), S_OK);
    }
    void TearDown() override {
        // A stop lets a held input go; the feeders then end.
        follower.Join();
        if (filter != nullptr) {
            filter->Stop();
        }
        leader.Join();
        FilterTest::TearDown();
    }

    static std::wstring Wide(const std::string& text) { return {text.begin(), text.end()}; }

    // The follower delivers every 20 ms; once it has delivered, the leader races ahead until it is
    // held. Held: it has sent at least kAheadSamples, and then keeps pace with the follower
    // instead of running on to its end. Returns whether it was.
    bool HoldTheLeader() {
        follower.Start();
        if (!WaitFor([&] { return follower.sent() > 0; }, 2000)) {
            return false;
        }
        leader.Start();
        // Not held before it is kAheadSamples ahead.
        if (!WaitFor([&] { return leader.sent() >= kAheadSamples; }, 20000)) {
            ADD_FAILURE() << "the leader was held after " << leader.sent() << " samples";
            return false;
        }
        // Let the queues settle: the output starts once the follower has a few samples queued.
        Sleep(200);
        // Held, it moves no faster than the follower: each sample of the follower raises the
        // emptiest queue by one, and so lets at most one more sample of the leader through.
        const int leader_before = leader.sent();
        const int follower_before = follower.sent();
        Sleep(400);
        const int leader_moved = leader.sent() - leader_before;
        const int follower_moved = follower.sent() - follower_before;
        EXPECT_GT(follower_moved, 5);
        EXPECT_LE(leader_moved, follower_moved + 2);
        EXPECT_FALSE(leader.done());
        return follower_moved > 5 && leader_moved <= follower_moved + 2 && !leader.done();
    }

    TempDir dir;
    ObjectRef<TestSource> leader_source = MakeComObject<TestSource>(nullptr);
    ObjectRef<TestSource> follower_source = MakeComObject<TestSource>(nullptr);
    Feeder leader{leader_source.get(), kLeaderSamples, 0};
    Feeder follower{follower_source.get(), 1'000'000, 20};
};

TEST_F(FlowControlTest, AnInputFarAheadIsHeldUntilTheOtherHasBeenQuietForHalfASecond) {
    ASSERT_TRUE(HoldTheLeader());
    follower.Join();
    const DWORD quiet_since = follower.last();
    const int held_at = leader.sent();
    ASSERT_TRUE(WaitFor([&] { return leader.sent() > held_at + 5; }, 5000));
    const DWORD waited = timeGetTime() - quiet_since;
    EXPECT_GE(waited, kActiveMilliseconds - 20);  // the clock's step under load
    EXPECT_LE(waited, kActiveMilliseconds + 1000);
    // Free to send the rest.
    EXPECT_TRUE(WaitFor([&] { return leader.done(); }, 20000));
    EXPECT_EQ(leader.sent(), kLeaderSamples);
}

struct Release {
    const char* name;
    // What lets the leader go once the follower has stopped sending.
    enum { kOtherEnds, kHeldFlushed, kOtherFlushed, kStop } how;
};

class FlowReleaseTest : public FlowControlTest, public ::testing::WithParamInterface<Release> {
protected:
    std::thread stopper;
};

TEST_P(FlowReleaseTest, LetsAHeldInputGoAtOnce) {
    ASSERT_TRUE(HoldTheLeader());
    const int held_at = leader.sent();
    const auto how = GetParam().how;
    // End of stream comes from the follower's own thread, as an upstream filter sends it.
    follower.Quit(how == Release::kOtherEnds);
    if (how != Release::kOtherEnds) {
        follower.Join();
    }
    if (how == Release::kHeldFlushed || how == Release::kOtherFlushed) {
        ASSERT_EQ(filter->GetPin(how == Release::kHeldFlushed ? 0 : 1)->BeginFlush(), S_OK);
    } else if (how == Release::kStop) {
        stopper = std::thread([this] { filter->Stop(); });
    }
    const DWORD since = follower.last();
    // The held sample passes; the leader then runs on, or is turned away while flushing or
    // stopped.
    EXPECT_TRUE(WaitFor([&] { return leader.done() || leader.sent() > held_at + 20; }, 5000));
    EXPECT_LT(timeGetTime() - since, kPromptMilliseconds);
    EXPECT_TRUE(WaitFor([&] { return follower.done(); }, 5000));
    if (how == Release::kOtherEnds || how == Release::kOtherFlushed) {
        EXPECT_TRUE(WaitFor([&] { return leader.done(); }, 20000));
        EXPECT_EQ(leader.sent(), kLeaderSamples);
    }
    if (stopper.joinable()) {
        stopper.join();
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
