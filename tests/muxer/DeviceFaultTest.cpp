// The output device goes wrong at each of its calls in turn, in every layout that writes to a
// downstream stream: a small recording first runs cleanly, counting the device's calls, then once
// for every call of every kind with that call going wrong. Whatever call it is, the failure must
// come back from the manager, the run must end, and the device must be let go; the sanitizers of
// the native build watch memory and leaks meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FaultRecorders.h"
#include "TestDevices.h"
#include "support/Files.h"

namespace test {
namespace {

const char* Name(DeviceCall call) {
    switch (call) {
        case DeviceCall::kWrite:
            return "write";
        case DeviceCall::kSeek:
            return "seek";
        case DeviceCall::kRead:
            return "read";
    }
    return "?";
}

std::string Describe(const DeviceFault& fault) {
    return std::string(fault.short_write ? "short " : "") + Name(fault.call) + " " +
           std::to_string(fault.at) + (fault.lasting ? " and after" : "");
}

// Every call that the clean run made, going wrong once or for good; writes also stored short.
std::vector<DeviceFault> EveryFault(const MemoryStream& clean) {
    std::vector<DeviceFault> faults;
    for (const DeviceCall call : kDeviceCalls) {
        for (int at = 0; at < clean.Calls(call); ++at) {
            for (const bool lasting : {false, true}) {
                faults.push_back({call, at, false, lasting});
                if (call == DeviceCall::kWrite) {
                    faults.push_back({call, at, true, lasting});
                }
            }
        }
    }
    return faults;
}

TEST(DeviceFaults, EveryCallOfTheDeviceThatGoesWrongIsReportedInEveryLayoutOfAStream) {
    for (const FaultLayout& layout : StreamLayouts()) {
        SCOPED_TRACE(layout.name);
        const auto clean = platform::StreamObject::Make<MemoryStream>();
        {
            Recorder recorder;
            ASSERT_TRUE(recorder.ready());
            ASSERT_EQ(recorder.Run(clean.Get(), layout.settings).reported, S_OK);
        }
        ASSERT_GT(clean->Calls(DeviceCall::kWrite), 3);
        if (layout.settings.index_at_beginning) {
            // The media data is read back in more than one block.
            EXPECT_GT(clean->Calls(DeviceCall::kRead), 1);
        }

        for (const DeviceFault& fault : EveryFault(*clean.Get())) {
            SCOPED_TRACE(Describe(fault));
            const auto device = platform::StreamObject::Make<MemoryStream>();
            device->fault = fault;
            Outcome outcome;
            {
                Recorder recorder;
                outcome = recorder.Run(device.Get(), layout.settings);
                EXPECT_EQ(device->OtherReferences(), 0u);
            }
            EXPECT_TRUE(outcome.ended);
            // The call was made, so its failure must have come back.
            ASSERT_GT(device->Calls(fault.call), fault.at);
            EXPECT_TRUE(FAILED(outcome.reported));
        }
    }
}

TEST(DeviceFaults, AFileOfASplitSeriesThatCannotBeOpenedIsReported) {
    const TempDir dir;
    {
        SplitRecorder clean;
        ASSERT_EQ(clean.Run(dir / "rec.mp4").reported, S_OK);
    }
    for (const std::string& name : SplitRecorder::Names()) {
        ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
    }
    for (const std::string& taken : SplitRecorder::Names()) {
        SCOPED_TRACE(taken);
        const TempDir series;
        // A folder of the same name is in the way.
        std::filesystem::create_directory(series / taken);
        SplitRecorder recorder;
        const Outcome outcome = recorder.Run(series / "rec.mp4");
        EXPECT_TRUE(FAILED(outcome.reported));
        EXPECT_TRUE(outcome.ended);
    }
}

}  // namespace
}  // namespace test
