// Reads back files that FFmpeg makes from real encoders, and checks what the boxes say of their
// tracks against what ffprobe says of the same files.
#include <gmock/gmock.h>

#include <map>
#include <sstream>

#include "BoxTestIO.h"
#include "MP4BOX/FragmentBoxes.h"
#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "support/Files.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace ZOLT_BOX {
namespace {

// Both Probe and Read return these, one per stream. No track ID is kept, so a track's position in
// the vector is its identity and the two lists agree only when their order agrees too.
struct Track {
    uint32_t timescale = 0;
    std::vector<uint32_t> sizes;

    bool operator==(const Track&) const = default;
};

// GoogleTest finds this overload through the argument's namespace. It prints a count in place of
// the sizes, so two tracks that differ in a single sample size show the same text in a failure.
void PrintTo(const Track& track, std::ostream* out) {
    *out << "timescale " << track.timescale << ", " << track.sizes.size() << " samples";
}

// ffprobe's streams in file order: the time base's denominator, and each packet's size.
std::vector<Track> Probe(const std::string& path) {
    std::vector<Track> tracks;
    for (const std::string& time_base :
         test::Lines(test::Ffprobe("-show_entries stream=time_base -of csv=p=0 " + path))) {
        // A line such as "1/12800" loses its first two characters and gives 12800, which holds
        // only for a numerator of one digit.
        tracks.push_back({static_cast<uint32_t>(std::stoul(time_base.substr(2))), {}});
    }
    for (const std::string& packet :
         test::Lines(test::Ffprobe("-show_entries packet=stream_index,size -of csv=p=0 " + path))) {
        // The stream's index, the size, and for some packets a mark that side data follow.
        const size_t comma = packet.find(',');
        // stoul stops at the first character that is no digit, so a mark after the size is
        // ignored: "1,372,x" adds 372 to track 1. An index without a stream makes at() throw.
        tracks.at(std::stoul(packet.substr(0, comma)))
            .sizes.push_back(static_cast<uint32_t>(std::stoul(packet.substr(comma + 1))));
    }
    return tracks;
}

// The sample sizes of a fragment run, which come from the run, the fragment's header or the
// movie's defaults, in that order of preference (ISO/IEC 14496-12, 8.8.8).
void AddRunSizes(const BOX_TRUN& run, const BOX_TFHD& header, const BOX_TREX* defaults,
                 std::vector<uint32_t>* sizes) {
    // Appends one size per entry, so the caller must pass runs in file order. With neither flag
    // set and no defaults, the size is 0.
    for (const BOX_TRUN::Entry& entry : run.entries) {
        if ((run.flags & BOX_TRUN::kSampleSizePresent) != 0) {
            sizes->push_back(entry.sample_size);
        } else if ((header.read_flags & BOX_TFHD::kDefaultSampleSizePresent) != 0) {
            sizes->push_back(header.default_sample_size);
        } else {
            sizes->push_back(defaults != nullptr ? defaults->default_sample_size : 0);
        }
    }
}

// What the box tree says of the same streams.
std::vector<Track> Read(const std::string& path) {
    // The pointers gathered below borrow from this list, so it has to outlive both loops over
    // them.
    const auto boxes = test::ReadBoxes(test::LoadFile(path));
    const BOX_MOOV* moov = nullptr;
    std::vector<const BOX_MOOF*> fragments;
    for (const auto& box : boxes) {
        if (const auto* const found = dynamic_cast<const BOX_MOOV*>(box.get())) {
            moov = found;
        } else if (const auto* const fragment = dynamic_cast<const BOX_MOOF*>(box.get())) {
            fragments.push_back(fragment);
        }
    }
    if (moov == nullptr) {
        ADD_FAILURE() << "no moov in " << path;
        return {};
    }

    std::vector<Track> tracks;
    std::map<uint32_t, size_t> by_id;
    std::map<uint32_t, const BOX_TREX*> defaults;
    if (moov->mvex != nullptr) {
        for (const BOX_TREX* const trex : moov->mvex->trexs) {
            defaults[trex->track_ID] = trex;
        }
    }
    for (const BOX_TRAK* const trak : moov->traks) {
        // The index is taken before the track is added, so it equals the new track's position.
        by_id[trak->tkhd->track_ID] = tracks.size();
        Track& track = tracks.emplace_back();
        track.timescale = trak->mdia->mdhd->timescale;
        const BOX_STSZ& stsz = *trak->mdia->minf->stbl->stsz;
        // A nonzero sample_size stands for the whole table: a size of 4 with a count of 3 becomes
        // 4, 4, 4.
        track.sizes =
            stsz.sample_size != 0 ? std::vector(stsz.sample_count, stsz.sample_size) : stsz.sizes;
    }
    for (const BOX_MOOF* const fragment : fragments) {
        for (const BOX_TRAF* const traf : fragment->trafs) {
            const uint32_t id = traf->tfhd->track_ID;
            for (const BOX_TRUN* const run : traf->truns) {
                // defaults[id] yields null for a track without a trex, which AddRunSizes accepts,
                // while an ID that the moov lacks makes by_id.at throw.
                AddRunSizes(*run, *traf->tfhd, defaults[id], &tracks.at(by_id.at(id)).sizes);
            }
        }
    }
    return tracks;
}

TEST(BoxReader, AgreesWithFfprobeOnFilesOfRealEncoders) {
    const std::string video = "-f lavfi -i testsrc2=size=192x108:rate=25:duration=3 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
    // empty_moov leaves the sample tables without entries, so in these cases the sizes have to
    // come from the fragment runs. The duration is in microseconds: 0.4 s.
    const std::string fragmented = "-movflags +frag_keyframe+empty_moov -frag_duration 400000 ";
    const struct {
        const char* name;
        std::string arguments;
    } cases[] = {
        {"H.264 and AAC", video + audio + "-c:v libx264 -bf 3 -g 20 -c:a aac"},
        {"HEVC", video + "-c:v libx265 -x265-params log-level=none -tag:v hvc1"},
        {"AAC alone", audio + "-c:a aac -b:a 96k"},
        {"fragmented H.264 and AAC", video + audio + "-c:v libx264 -g 12 -c:a aac " + fragmented},
        {"fragmented HEVC and AAC",
         video + audio + "-c:v libx265 -x265-params log-level=none -c:a aac " + fragmented},
    };
    const test::TempDir dir;
    for (const auto& [name, arguments] : cases) {
        const std::string path = dir / "file.mp4";
        test::Ffmpeg(arguments + " " + path);
        // Sizes are compared in decoding order on both sides, so the B-frames of the first case
        // need no reordering.
        EXPECT_EQ(Read(path), Probe(path)) << name;
    }
}

}  // namespace
}  // namespace ZOLT_BOX
