/*
 * Runs scripts of HEVC parameter sets and pictures through the decoder configuration and checks
 * which sample-description index each picture gets. Sets are only collected as they arrive; a
 * picture's request for an index turns their present state into a configuration, or finds the
 * earlier one that equals it. After each script the sets of the newest record are compared too.
 */
#include "muxer/video/MP4DecoderConfigHEVC.h"

#include <gmock/gmock.h>

#include <string>

namespace ZOLTMUX {
namespace {

using Kind = MP4DecoderConfigHEVC::Kind;

// A parameter set of a kind and id, or, with kind 'x', a picture whose slices use SPS `id`.
struct Step {
    // The bytes are plain letters that would not parse as real sets. That suffices because the id
    // is handed over separately and the contents only have to be equal or different.
    char kind;
    uint32_t id;
    std::string bytes;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Each picture's sample-description index.
    std::vector<uint32_t> indexes;
    // The newest configuration's sets, by kind.
    std::vector<std::vector<std::string>> newest;
};

TEST(MP4DecoderConfigHEVC, GivesEachStateOfTheSetsOneConfiguration) {
    // In the alternating case the third picture returns to PPS "a" and gets index 1 again, so
    // going back to an earlier state adds no record and "b" stays the newest. In the case with two
    // ids the stored sets never change between the pictures, but the first uses SPS 1 and the
    // second SPS 0; that alone makes two configurations, the newest with s0 in front.
    const Case cases[] = {
        {"sets repeated before every picture",
         {{'V', 0, "v"},
          {'S', 0, "s"},
          {'P', 0, "p"},
          {'x', 0, ""},
          {'V', 0, "v"},
          {'S', 0, "s"},
          {'P', 0, "p"},
          {'x', 0, ""},
          {'x', 0, ""}},
         {1, 1, 1},
         {{"v"}, {"s"}, {"p"}}},
        {"a new SPS under the same PPS",
         {{'V', 0, "v"},
          {'S', 0, "s"},
          {'P', 0, "p"},
          {'x', 0, ""},
          {'V', 0, "v"},
          {'S', 0, "S"},
          {'P', 0, "p"},
          {'x', 0, ""}},
         {1, 2},
         {{"v"}, {"S"}, {"p"}}},
        {"sets that alternate",
         {{'V', 0, "v"},
          {'S', 0, "s"},
          {'P', 0, "a"},
          {'x', 0, ""},
          {'P', 0, "b"},
          {'x', 0, ""},
          {'P', 0, "a"},
          {'x', 0, ""},
          {'P', 0, "b"},
          {'x', 0, ""}},
         {1, 2, 1, 2},
         {{"v"}, {"s"}, {"b"}}},
        {"sets changed twice between two pictures",
         {{'V', 0, "v"},
          {'S', 0, "s"},
          {'P', 0, "a"},
          {'x', 0, ""},
          {'P', 0, "b"},
          {'P', 0, "c"},
          {'x', 0, ""}},
         {1, 2},
         {{"v"}, {"s"}, {"c"}}},
        {"two sets of each id, the slices' SPS first",
         {{'V', 0, "v"},
          {'S', 0, "s0"},
          {'S', 1, "s1"},
          {'P', 0, "p0"},
          {'P', 1, "p1"},
          {'x', 1, ""},
          {'x', 0, ""}},
         {1, 2},
         {{"v"}, {"s0", "s1"}, {"p0", "p1"}}},
        {"a picture before any SPS", {{'P', 0, "p"}, {'x', 0, ""}}, {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MP4DecoderConfigHEVC config;
        std::vector<uint32_t> indexes;
        for (const Step& step : c.steps) {
            const ByteView bytes(reinterpret_cast<const uint8_t*>(step.bytes.data()),
                                 step.bytes.size());
            switch (step.kind) {
                case 'V':
                    config.AddVPS(bytes, step.id);
                    break;
                case 'S':
                    config.AddSPS(bytes, step.id);
                    break;
                case 'P':
                    config.AddPPS(bytes, step.id);
                    break;
                default:
                    // Sets replaced before this call leave no trace: with "b" and then "c" between
                    // two pictures, the second picture gets index 2 and not 3.
                    indexes.push_back(config.GetCurrentIndex(step.id));
                    break;
            }
        }
        EXPECT_EQ(indexes, c.indexes);
        std::vector<std::vector<std::string>> newest;
        // A picture that comes before any SPS gets index 0 and makes no record, so the list stays
        // empty, as that case expects.
        if (!config.GetRecords().empty()) {
            std::vector<std::vector<ByteView>> sets;
            ASSERT_TRUE(config.GetRecordSets(config.GetRecords().back(), &sets));
            for (const auto& kind : sets) {
                // One inner list per kind, in the order VPS, SPS, PPS, with the views copied into
                // strings so that they compare with the letters of the case.
                std::vector<std::string>& texts = newest.emplace_back();
                for (const ByteView set : kind) {
                    texts.emplace_back(set.begin(), set.end());
                }
            }
        }
        EXPECT_EQ(newest, c.newest);
    }
}

}  // namespace
}  // namespace ZOLTMUX
