// Faults of a file that the sink opens itself, where only the native build can make them: writes
// beyond the process's file size limit, and a device that takes no byte at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "muxer/FaultRecorders.h"
#include "muxer/MP4BitstreamWriter.h"
#include "support/Files.h"
#include "support/native/FileSizeLimit.h"

namespace test {
namespace {

// At each limit the first file that grows beyond it fails there; a file whose index moves to the
// front reads back what the failed write left.
TEST(FileFaults, AWriteBeyondWhatTheDiskTakesIsReportedInEveryLayout) {
    for (const FaultLayout& layout : FileLayouts()) {
        SCOPED_TRACE(layout.name);
        const TempDir dir;
        ASSERT_EQ(RecordToFile(layout, dir / "rec.mp4").reported, S_OK);
        int64_t smallest = INT64_MAX;
        for (const auto& file : std::filesystem::directory_iterator(dir.Path())) {
            smallest = std::min(smallest, static_cast<int64_t>(file.file_size()));
        }
        std::vector<int64_t> limits = {0, 1, 24, 4095, 4096, 65536, smallest - 1};
        constexpr int kSteps = 16;
        for (int step = 1; step < kSteps; ++step) {
            limits.push_back(smallest * step / kSteps);
        }
        for (const int64_t limit : limits) {
            SCOPED_TRACE(limit);
            const TempDir limited_dir;
            Outcome outcome;
            {
                // Nothing else may write while the limit holds, the test's own report included.
                const FileSizeLimit limited(limit);
                outcome = RecordToFile(layout, limited_dir / "rec.mp4");
            }
            EXPECT_TRUE(FAILED(outcome.reported));
            EXPECT_TRUE(outcome.ended);
        }
    }
}

// The C library holds a small write back; turning from writing to reading sends it on, and a
// failure then must not pass for success.
TEST(FileFaults, BytesThatTheFileRefusesAreReportedWhenAReadFollowsTheirWrite) {
    ZOLTMUX::MP4BitstreamWriter sink;
    // Every write to this device fails, and every read gives zeros.
    ASSERT_EQ(sink.SetFileName(L"/dev/full"), S_OK);
    ASSERT_EQ(sink.Write(Bytes(100, 1)), S_OK);
    Bytes back(10);
    EXPECT_TRUE(FAILED(sink.Read(back)));
    EXPECT_TRUE(FAILED(sink.SetFileName(L"")));
}

}  // namespace
}  // namespace test
