// The boxes of a fragmented file (ISO/IEC 14496-12, 8.8): the movie extends box of the initial
// movie, the movie fragments with their track fragments and runs, and the random-access index at
// the end. The writer builds and reuses them; the streams fill each fragment's headers and runs.
#pragma once

#include "MP4BOX/BOX_BASE.h"

namespace ZOLT_BOX {

class BOX_TREX;
class BOX_MFHD;
class BOX_TRAF;
class BOX_TFHD;
class BOX_TRUN;
class BOX_TFRA;

// Movie extends (8.8.1): one trex per track, written in list order.
class BOX_MVEX : public BOX_BASE {
public:
    BOX_MVEX() : BOX_BASE(FourCC("mvex")) {}

    // Appends a new track extends box.
    BOX_TREX* AddTrex();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list.
    std::vector<BOX_TREX*> trexs;
};

// Track extends (8.8.3): the defaults of a track's fragments.
class BOX_TREX : public BOX_BASE {
public:
    BOX_TREX() : BOX_BASE(FourCC("trex")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint32_t track_ID = 0;
    uint32_t default_sample_description_index = 0;
    uint32_t default_sample_duration = 0;
    uint32_t default_sample_size = 0;
    uint32_t default_sample_flags = 0;
};

// Movie fragment (8.8.4): the header, then the track fragments, written in list order.
class BOX_MOOF : public BOX_BASE {
public:
    BOX_MOOF() : BOX_BASE(FourCC("moof")) {}

    // Creates the fragment header.
    HRESULT Init();
    // Deletes every child and forgets them.
    void Clear();
    // Drops the runs of every track fragment; the headers stay.
    void ClearTruns();
    // Appends a new track fragment, which Init then fills.
    BOX_TRAF* AddTraf();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list.
    BOX_MFHD* mfhd = nullptr;
    std::vector<BOX_TRAF*> trafs;
};

// Movie fragment header (8.8.5).
class BOX_MFHD : public BOX_BASE {
public:
    BOX_MFHD() : BOX_BASE(FourCC("mfhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint32_t sequence_number = 0;
};

// Track fragment (8.8.6): the header, then the runs. A track without samples in the fragment has no
// runs, and its track fragment is then left out of the file.
class BOX_TRAF : public BOX_BASE {
public:
    BOX_TRAF() : BOX_BASE(FourCC("traf")) {}

    // Creates the track fragment header.
    HRESULT Init();
    // Deletes the runs; the header stays.
    void ClearTruns();
    // Appends a new run.
    BOX_TRUN* AddTrun();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list.
    BOX_TFHD* tfhd = nullptr;
    std::vector<BOX_TRUN*> truns;
};

// Track fragment header (8.8.7). An optional field is written when it holds a value other than its
// "absent" one, and the flags follow from which are written.
class BOX_TFHD : public BOX_BASE {
public:
    static constexpr int64_t kNoBaseDataOffset = kNotPlaced;
    static constexpr uint32_t kBaseDataOffsetPresent = 0x000001;
    static constexpr uint32_t kSampleDescriptionIndexPresent = 0x000002;
    static constexpr uint32_t kDefaultSampleDurationPresent = 0x000008;
    static constexpr uint32_t kDefaultSampleSizePresent = 0x000010;
    static constexpr uint32_t kDefaultSampleFlagsPresent = 0x000020;

    BOX_TFHD() : BOX_BASE(FourCC("tfhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint32_t track_ID = 0;
    int64_t base_data_offset = kNoBaseDataOffset;
    // 0 for each of these is absent.
    uint32_t sample_description_index = 0;
    uint32_t default_sample_duration = 0;
    uint32_t default_sample_size = 0;
    uint32_t default_sample_flags = 0;
    // The flags as read; writing derives its own.
    uint32_t read_flags = 0;
};

// Track fragment run (8.8.8). Its tr_flags, in the base's flags, say which fields are written.
class BOX_TRUN : public BOX_BASE {
public:
    static constexpr uint32_t kDataOffsetPresent = 0x000001;
    static constexpr uint32_t kFirstSampleFlagsPresent = 0x000004;
    static constexpr uint32_t kSampleDurationPresent = 0x000100;
    static constexpr uint32_t kSampleSizePresent = 0x000200;
    static constexpr uint32_t kSampleFlagsPresent = 0x000400;
    static constexpr uint32_t kSampleCompositionTimeOffsetPresent = 0x000800;
    // A run whose samples carry no fields of their own costs the file nothing per sample, so its
    // count is bounded by this rather than by the bytes of the box.
    static constexpr uint32_t kMaxSamplesWithoutFields = 1 << 16;

    struct Entry {
        uint32_t sample_duration = 0;
        uint32_t sample_size = 0;
        uint32_t sample_flags = 0;
        uint32_t sample_composition_time_offset = 0;

        bool operator==(const Entry&) const = default;
    };

    BOX_TRUN() : BOX_BASE(FourCC("trun")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Version 1 reads the composition offsets as signed (8.8.8.2).
    uint8_t version = 0;
    int32_t data_offset = 0;
    uint32_t first_sample_flags = 0;
    std::vector<Entry> entries;
};

// Movie fragment random access (8.8.9): one tfra per track, then the offset box that lets a
// reader find this box from the end of the file.
class BOX_MFRA : public BOX_BASE {
public:
    BOX_MFRA() : BOX_BASE(FourCC("mfra")) {}

    // Deletes every child and forgets them.
    void Clear();
    // Appends a new track fragment random access box.
    BOX_TFRA* AddTfra();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list.
    std::vector<BOX_TFRA*> tfras;
};

// Track fragment random access (8.8.10): where a track's sync samples are. Always written in
// version 1, its traf, trun and sample numbers in as few bytes as the largest of each needs.
class BOX_TFRA : public BOX_BASE {
public:
    struct Entry {
        uint64_t time = 0;
        uint64_t moof_offset = 0;
        // 1-based: the track fragment in the movie fragment, the run in it, the sample in that.
        uint32_t traf_number = 0;
        uint32_t trun_number = 0;
        uint32_t sample_number = 0;

        bool operator==(const Entry&) const = default;
    };

    BOX_TFRA() : BOX_BASE(FourCC("tfra")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint32_t track_ID = 0;
    std::vector<Entry> entries;
};

// Movie fragment random access offset (8.8.11): the size of the enclosing mfra.
class BOX_MFRO : public BOX_BASE {
public:
    BOX_MFRO() : BOX_BASE(FourCC("mfro")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // The standard's "size"; named apart from the box's own size.
    uint32_t mfra_size = 0;
};

}  // namespace ZOLT_BOX
