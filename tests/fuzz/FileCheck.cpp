#include "FileCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "MP4BOX/BOX_BASE.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"

namespace fuzz {
namespace {

using ZOLT_BOX::BOX_BASE;

// The finished file, read as the library's read side reads one from a disk.
class FileReader final : public ZOLTCOMMON::MP4BoxIO {
public:
    explicit FileReader(ByteView bytes) : bytes_(bytes) {}

    HRESULT Write(ByteView) override { return E_NOTIMPL; }
    HRESULT GetSize(uint64_t* size) override {
        *size = bytes_.size();
        return S_OK;
    }
    int64_t GetPosition() override { return position_; }
    HRESULT SetPosition(int64_t position) override {
        if (position < 0 || position > std::ssize(bytes_)) {
            return E_INVALIDARG;
        }
        position_ = position;
        return S_OK;
    }
    HRESULT Read(MutableByteView data) override {
        if (std::ssize(data) > std::ssize(bytes_) - position_) {
            return E_FAIL;
        }
        std::memcpy(data.data(), bytes_.data() + position_, data.size());
        position_ += std::ssize(data);
        return S_OK;
    }
    HRESULT Skip(int64_t count) override { return SetPosition(position_ + count); }

private:
    ByteView bytes_;
    int64_t position_ = 0;
};

struct Range {
    uint64_t from = 0;
    uint64_t to = 0;
};

// The bodies of the top-level media-data boxes; fails unless the boxes span the file exactly.
std::vector<Range> WalkTopLevel(ByteView file, bool* has_moov, bool* has_moof) {
    std::vector<Range> media;
    for (size_t at = 0; at < file.size();) {
        if (file.size() - at < 8) {
            Fail("a partial box header ends the file");
        }
        uint64_t size = FromBigEndian(file.subspan(at, 4));
        size_t header = 8;
        if (size == 1) {
            if (file.size() - at < 16) {
                Fail("a partial box header ends the file");
            }
            size = FromBigEndian(file.subspan(at + 8, 8));
            header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        if (size < header || size > file.size() - at) {
            Fail("a top-level box runs past the end of the file");
        }
        const uint64_t type = FromBigEndian(file.subspan(at + 4, 4));
        *has_moov = *has_moov || type == FourCC("moov");
        *has_moof = *has_moof || type == FourCC("moof");
        if (type == FourCC("mdat")) {
            media.push_back({at + header, at + size});
        }
        at += static_cast<size_t>(size);
    }
    return media;
}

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
        const uint64_t end = r + 1 < runs.size() ? runs[r + 1].first_chunk : chunks.size() + 1;
        if (first < 1 || first >= end || end > chunks.size() + 1 || (r == 0 && first != 1)) {
            Fail("the sample-to-chunk table names chunks out of order or that do not exist");
        }
        if (runs[r].sample_description_index < 1 || runs[r].sample_description_index > entries) {
            Fail("a chunk names a sample entry that does not exist");
        }
        for (uint64_t chunk = first; chunk < end; ++chunk) {
            uint64_t at = chunks[chunk - 1];
            const auto inside = std::ranges::find_if(
                media, [at](const Range& range) { return at >= range.from && at <= range.to; });
            for (uint32_t i = 0; i < runs[r].samples_per_chunk; ++i, ++sample) {
                if (sample >= samples) {
                    Fail("the chunks hold more samples than the sample sizes count");
                }
                at += sample_size(sample);
            }
            if (runs[r].samples_per_chunk != 0 && (inside == media.end() || at > inside->to)) {
                Fail("a chunk's bytes lie outside the media data");
            }
        }
    }
    if (sample != samples || (runs.empty() && !chunks.empty())) {
        Fail("the chunks hold fewer samples than the sample sizes count");
    }
}

}  // namespace

void Fail(const char* what) {
    std::fprintf(stderr, "engine fault: %s\n", what);
    std::abort();
}

void CheckFinishedFile(ByteView file) {
    bool has_moov = false;
    bool has_moof = false;
    const std::vector<Range> media = WalkTopLevel(file, &has_moov, &has_moof);
    if (file.empty()) {
        return;
    }
    if (!has_moov) {
        Fail("a finished file has no movie box");
    }
    // A fragmented file's samples are indexed by its fragments.
    if (has_moof) {
        return;
    }
    FileReader reader(file);
    BOX_BASE top;
    int64_t left = std::ssize(file);
    if (FAILED(top.ReadChildren(&reader, &left))) {
        Fail("a finished file cannot be read back");
    }
    const auto* const moov = Child<BOX_BASE>(&top, "moov");
    if (moov == nullptr) {
        Fail("the movie box of a finished file cannot be read back");
    }
    for (const BOX_BASE* trak : moov->FindChildren<BOX_BASE>(FourCC("trak"))) {
        CheckTrack(*trak, media);
    }
}

}  // namespace fuzz
