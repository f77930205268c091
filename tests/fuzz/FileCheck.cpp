/*
 * Checks a finished MP4 file in two passes and aborts at the first rule that does not hold.
 * CheckFinishedFile first has WalkTopLevel go over the raw bytes, which records where the media
 * data and the movie fragments lie without using the box classes. It then reads the same bytes
 * into a tree of boxes and holds the tables of that tree against the recorded ranges. A file with
 * movie fragments goes to CheckFragments; otherwise each track goes to CheckTrack. Both rely on
 * InsideMedia, which needs the ranges in the file order that the walk gives them.
 */
#include "FileCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "BytesReader.h"
#include "MP4BOX/BOX_BASE.h"
#include "MP4BOX/FragmentBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"

namespace fuzz {
namespace {

using ZOLT_BOX::BOX_BASE;

// Half open: `to` is one past the last byte. A box at 100 with an 8-byte header and a size of 50
// has the body 108 to 150.
struct Range {
    uint64_t from = 0;
    uint64_t to = 0;
};

// All positions here are absolute offsets in the file, the same terms in which chunk offsets and
// fragment bases are checked later.
struct TopLevel {
    // The bodies of the media-data boxes.
    std::vector<Range> media;
    // Where each movie fragment box begins, in file order.
    std::vector<uint64_t> fragments;
    bool has_moov = false;
};

// Fails unless the top-level boxes span the file exactly.
TopLevel WalkTopLevel(ByteView file) {
    TopLevel top;
    for (size_t at = 0; at < file.size();) {
        if (file.size() - at < 8) {
            Fail("a partial box header ends the file");
        }
        uint64_t size = FromBigEndian(file.subspan(at, 4));
        size_t header = 8;
        // A size of 1 means that a 64-bit size follows the type, and a size of 0 that the box runs
        // to the end of the file.
        if (size == 1) {
            if (file.size() - at < 16) {
                Fail("a partial box header ends the file");
            }
            size = FromBigEndian(file.subspan(at + 8, 8));
            header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        // The lower bound makes the walk advance by at least 8 bytes a turn, so it ends. The upper
        // one compares with what is left instead of adding to `at`, which a 64-bit size could
        // wrap.
        if (size < header || size > file.size() - at) {
            Fail("a top-level box runs past the end of the file");
        }
        const uint64_t type = FromBigEndian(file.subspan(at + 4, 4));
        top.has_moov = top.has_moov || type == FourCC("moov");
        if (type == FourCC("moof")) {
            top.fragments.push_back(at);
        }
        if (type == FourCC("mdat")) {
            top.media.push_back({at + header, at + size});
        }
        at += static_cast<size_t>(size);
    }
    return top;
}

// Whether the bytes from `from` to `to` lie inside one media-data box; the boxes are in file order.
bool InsideMedia(const std::vector<Range>& media, uint64_t from, uint64_t to) {
    // Finds the first box that begins after `from`; the one before it is the only candidate. With
    // bodies 108 to 150 and 200 to 300, the bytes 120 to 150 pass, while 120 to 151 fail although
    // they begin inside.
    const auto after = std::ranges::upper_bound(media, from, {}, &Range::from);
    return after != media.begin() && from >= std::prev(after)->from && to <= std::prev(after)->to;
}

// Passes a null parent on as null, so a path of several boxes can be chained and needs one check
// at its end.
template <class Box>
Box* Child(const BOX_BASE* parent, const char (&code)[5]) {
    return parent == nullptr ? nullptr : parent->FindChild<Box>(FourCC(code));
}

// One track's tables: their sample counts agree, the sync samples are samples, every chunk names
// a sample entry that exists, and every chunk's bytes lie inside one media-data box.
void CheckTrack(const BOX_BASE& trak, const std::vector<Range>& media) {
    const auto* const minf = Child<BOX_BASE>(Child<BOX_BASE>(&trak, "mdia"), "minf");
    const auto* const stbl = Child<ZOLT_BOX::BOX_STBL>(minf, "stbl");
    if (stbl == nullptr || stbl->stsd == nullptr || stbl->stts == nullptr ||
        stbl->stsc == nullptr || stbl->stsz == nullptr || stbl->stco == nullptr) {
        Fail("a track lacks a sample table");
    }
    const ZOLT_BOX::BOX_STSZ& stsz = *stbl->stsz;
    // A nonzero sample_size is shared by all samples and the list of sizes is not consulted;
    // otherwise the length of that list is the count.
    const uint64_t samples = stsz.sample_size != 0 ? stsz.sample_count : stsz.sizes.size();
    const auto sample_size = [&stsz](uint64_t index) -> uint64_t {
        return stsz.sample_size != 0 ? stsz.sample_size : stsz.sizes[index];
    };

    uint64_t timed = 0;
    for (const auto& entry : stbl->stts->entries) {
        timed += entry.sample_count;
    }
    if (timed != samples) {
        Fail("the time-to-sample table counts other samples than the sample sizes");
    }
    // The table is optional, and an empty one passes like an absent one.
    if (stbl->ctts != nullptr && !stbl->ctts->entries.empty()) {
        uint64_t offset = 0;
        for (const auto& entry : stbl->ctts->entries) {
            offset += entry.sample_count;
        }
        if (offset != samples) {
            Fail("the composition offsets count other samples than the sample sizes");
        }
    }
    if (stbl->stss != nullptr) {
        // Sample numbers count from 1, so beginning at 0 refuses a 0 as well as repeated and
        // falling numbers.
        uint32_t previous = 0;
        for (const uint32_t sync : stbl->stss->entries) {
            if (sync <= previous || sync > samples) {
                Fail("a sync sample number is out of order or names no sample");
            }
            previous = sync;
        }
    }

    const std::vector<uint64_t>& chunks = stbl->stco->chunk_offsets;
    const auto& runs = stbl->stsc->entries;
    const size_t entries = stbl->stsd->children.size();
    uint64_t sample = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const uint64_t first = runs[r].first_chunk;
        // A run lasts until the next run's first chunk, and the last one until the end of the
        // chunk list. With 5 chunks and runs that begin at 1 and 4, the first covers chunks 1 to 3
        // and the second 4 and 5, its `end` being 6.
        const uint64_t end = r + 1 < runs.size() ? runs[r + 1].first_chunk : chunks.size() + 1;
        // Must come before the loop below, which uses these numbers as indexes into `chunks`.
        if (first < 1 || first >= end || end > chunks.size() + 1 || (r == 0 && first != 1)) {
            Fail("the sample-to-chunk table names chunks out of order or that do not exist");
        }
        if (runs[r].sample_description_index < 1 || runs[r].sample_description_index > entries) {
            Fail("a chunk names a sample entry that does not exist");
        }
        for (uint64_t chunk = first; chunk < end; ++chunk) {
            uint64_t at = chunks[chunk - 1];
            for (uint32_t i = 0; i < runs[r].samples_per_chunk; ++i, ++sample) {
                // `sample` runs on across chunks and runs, and is checked before sample_size uses
                // it as an index.
                if (sample >= samples) {
                    Fail("the chunks hold more samples than the sample sizes count");
                }
                at += sample_size(sample);
            }
            // A chunk without samples has no bytes to place, so its offset is not checked.
            if (runs[r].samples_per_chunk != 0 && !InsideMedia(media, chunks[chunk - 1], at)) {
                Fail("a chunk's bytes lie outside the media data");
            }
        }
    }
    // The second condition catches chunks that no run describes in a track without samples, where
    // both counts are 0 and would agree.
    if (sample != samples || (runs.empty() && !chunks.empty())) {
        Fail("the chunks hold fewer samples than the sample sizes count");
    }
}

// The sample entries of each track of the movie box.
std::map<uint32_t, size_t> SampleEntries(const BOX_BASE& moov) {
    std::map<uint32_t, size_t> entries;
    for (const auto* trak : moov.FindChildren<ZOLT_BOX::BOX_TRAK>(FourCC("trak"))) {
        const auto* const minf = Child<BOX_BASE>(Child<BOX_BASE>(trak, "mdia"), "minf");
        const auto* const stbl = Child<ZOLT_BOX::BOX_STBL>(minf, "stbl");
        if (trak->tkhd == nullptr || stbl == nullptr || stbl->stsd == nullptr) {
            Fail("a track lacks its header or its sample description");
        }
        // Keyed by track ID, so of two tracks with the same ID the later one counts.
        entries[trak->tkhd->track_ID] = stbl->stsd->children.size();
    }
    return entries;
}

// Every run of every fragment names a track of the movie and one of its sample entries, and its
// samples' bytes lie inside the media data (ISO/IEC 14496-12, 8.8.7 and 8.8.8).
void CheckFragments(const BOX_BASE& top, const BOX_BASE& moov, const TopLevel& layout) {
    const std::map<uint32_t, size_t> entries = SampleEntries(moov);
    // The pointers refer to boxes inside `moov`, which must outlive the map.
    std::map<uint32_t, const ZOLT_BOX::BOX_TREX*> defaults;
    if (const auto* const mvex = Child<BOX_BASE>(&moov, "mvex")) {
        for (const auto* trex : mvex->FindChildren<ZOLT_BOX::BOX_TREX>(FourCC("trex"))) {
            defaults[trex->track_ID] = trex;
        }
    }
    const auto moofs = top.FindChildren<ZOLT_BOX::BOX_MOOF>(FourCC("moof"));
    // The loop below pairs the boxes read with the offsets from the walk by their index, which
    // holds only when both found the same number.
    if (moofs.size() != layout.fragments.size()) {
        Fail("a movie fragment box cannot be read back");
    }
    for (size_t f = 0; f < moofs.size(); ++f) {
        for (const auto* traf : moofs[f]->FindChildren<ZOLT_BOX::BOX_TRAF>(FourCC("traf"))) {
            const ZOLT_BOX::BOX_TFHD* const tfhd = traf->tfhd;
            // The track needs both a trak and a trex box; the calls of at() below depend on it.
            if (tfhd == nullptr || !entries.contains(tfhd->track_ID) ||
                !defaults.contains(tfhd->track_ID)) {
                Fail("a track fragment names no track of the movie");
            }
            const ZOLT_BOX::BOX_TREX& trex = *defaults.at(tfhd->track_ID);
            // A zero in the fragment's header falls back to the movie-wide default in trex, for
            // the sample entry here and for the sample size below.
            const uint32_t entry = tfhd->sample_description_index != 0
                                       ? tfhd->sample_description_index
                                       : trex.default_sample_description_index;
            const uint32_t size = tfhd->default_sample_size != 0 ? tfhd->default_sample_size
                                                                 : trex.default_sample_size;
            // Without an explicit base, offsets count from the first byte of the movie fragment
            // box. `at` outlives each run, so a run without its own data offset goes on where the
            // previous one ended.
            uint64_t at = tfhd->base_data_offset != ZOLT_BOX::BOX_TFHD::kNoBaseDataOffset
                              ? static_cast<uint64_t>(tfhd->base_data_offset)
                              : layout.fragments[f];
            for (const auto* trun : traf->FindChildren<ZOLT_BOX::BOX_TRUN>(FourCC("trun"))) {
                // An empty run places no bytes, so it is skipped before the checks and leaves `at`
                // where it was.
                if (trun->entries.empty()) {
                    continue;
                }
                if (entry < 1 || entry > entries.at(tfhd->track_ID)) {
                    Fail("a track run names a sample entry that does not exist");
                }
                if ((trun->flags & ZOLT_BOX::BOX_TRUN::kDataOffsetPresent) != 0) {
                    const uint64_t base =
                        tfhd->base_data_offset != ZOLT_BOX::BOX_TFHD::kNoBaseDataOffset
                            ? static_cast<uint64_t>(tfhd->base_data_offset)
                            : layout.fragments[f];
                    // Widened with its sign first, so a negative offset steps back through
                    // unsigned wrap-around: a base of 1000 and an offset of -8 give 992.
                    at = base + static_cast<uint64_t>(static_cast<int64_t>(trun->data_offset));
                }
                const uint64_t from = at;
                // Three samples without sizes of their own and a default of 100 take a run from
                // 1108 to 1408.
                for (const auto& sample : trun->entries) {
                    at += (trun->flags & ZOLT_BOX::BOX_TRUN::kSampleSizePresent) != 0
                              ? sample.sample_size
                              : size;
                }
                if (!InsideMedia(layout.media, from, at)) {
                    Fail("a track run's bytes lie outside the media data");
                }
            }
        }
    }
}

}  // namespace

void Fail(const char* what) {
    std::fprintf(stderr, "engine fault: %s\n", what);
    std::abort();
}

void CheckFinishedFile(ByteView file) {
    const TopLevel layout = WalkTopLevel(file);
    // An empty file passes: it has no boxes to judge.
    if (file.empty()) {
        return;
    }
    if (!layout.has_moov) {
        Fail("a finished file has no movie box");
    }
    fuzz::BytesReader reader(file);
    BOX_BASE top;
    int64_t left = std::ssize(file);
    if (FAILED(top.ReadChildren(&reader, &left))) {
        Fail("a finished file cannot be read back");
    }
    // The walk saw the box's type in the bytes; this asks whether the reader also made a box of
    // it.
    const auto* const moov = Child<BOX_BASE>(&top, "moov");
    if (moov == nullptr) {
        Fail("the movie box of a finished file cannot be read back");
    }
    // A fragmented file's samples are indexed by its fragments.
    if (!layout.fragments.empty()) {
        CheckFragments(top, *moov, layout);
        return;
    }
    for (const BOX_BASE* trak : moov->FindChildren<BOX_BASE>(FourCC("trak"))) {
        CheckTrack(*trak, layout.media);
    }
}

}  // namespace fuzz
