// The sample tables of a track (ISO/IEC 14496-12, 8.6 and 8.7): the boxes of `stbl` that give each
// sample its time, size and place in the file. The engine fills their vectors when a file is
// finished; the read side fills them back from a stream.
#pragma once

#include <array>

#include "MP4BOX/BOX_BASE.h"

namespace ZOLT_BOX {

class BOX_STSD;
class BOX_STTS;
class BOX_CTTS;
class BOX_STSS;
class BOX_STSC;
class BOX_STSZ;
class BOX_STCO;

// Sample table (8.5.1): the container of a track's sample description and tables.
class BOX_STBL : public BOX_BASE {
public:
    BOX_STBL() : BOX_BASE(FourCC("stbl")) {}

    // Creates the description and the tables in the order in which they are written.
    HRESULT Init();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list; null until Init or a read.
    BOX_STSD* stsd = nullptr;
    BOX_STTS* stts = nullptr;
    BOX_CTTS* ctts = nullptr;
    BOX_STSS* stss = nullptr;
    BOX_STSC* stsc = nullptr;
    BOX_STSZ* stsz = nullptr;
    BOX_STCO* stco = nullptr;
};

// The common form of the tables below: a version 0 full box, an entry count, then the entries.
// An entry is a number, or a record that lists its u32 fields, in file order, as kFields.
class BOX_TableBase : public BOX_BASE {
protected:
    using BOX_BASE::BOX_BASE;

    template <class Entry>
    HRESULT WriteTable(MP4BoxIO* io, const std::vector<Entry>& entries);
    // Refuses a count that the rest of the body cannot hold before anything is allocated.
    template <class Entry>
    HRESULT ReadTable(MP4BoxIO* io, std::vector<Entry>* entries);
    // The tables know only version 0.
    HRESULT ReadVersion0(MP4BoxIO* io);
};

// Decoding time to sample (8.6.1.2): runs of samples of one duration.
class BOX_STTS : public BOX_TableBase {
public:
    struct Entry {
        uint32_t sample_count = 0;
        uint32_t sample_delta = 0;

        static constexpr std::array kFields{&Entry::sample_count, &Entry::sample_delta};
        bool operator==(const Entry&) const = default;
    };

    BOX_STTS() : BOX_TableBase(FourCC("stts")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 16 + 8 * static_cast<uint32_t>(entries.size()); }

    std::vector<Entry> entries;
};

// Composition time to sample (8.6.1.3): runs of samples of one composition offset. Version 0
// only; a negative offset is stored as its two's complement.
class BOX_CTTS : public BOX_TableBase {
public:
    struct Entry {
        uint32_t sample_count = 0;
        uint32_t sample_offset = 0;

        static constexpr std::array kFields{&Entry::sample_count, &Entry::sample_offset};
        bool operator==(const Entry&) const = default;
    };

    BOX_CTTS() : BOX_TableBase(FourCC("ctts")) {}

    // Writes nothing when no sample has an offset: composition then equals decoding time.
    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    std::vector<Entry> entries;
};

// Sync sample (8.6.2): the 1-based numbers of the sync samples.
class BOX_STSS : public BOX_TableBase {
public:
    BOX_STSS() : BOX_TableBase(FourCC("stss")) {}

    // Writes nothing when the list is empty: every sample is then a sync sample.
    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    std::vector<uint32_t> entries;
};

// Sample to chunk (8.7.4): runs of chunks with the same number of samples and sample entry.
class BOX_STSC : public BOX_TableBase {
public:
    struct Entry {
        uint32_t first_chunk = 0;
        uint32_t samples_per_chunk = 0;
        uint32_t sample_description_index = 0;

        static constexpr std::array kFields{&Entry::first_chunk, &Entry::samples_per_chunk,
                                            &Entry::sample_description_index};
        bool operator==(const Entry&) const = default;
    };

    BOX_STSC() : BOX_TableBase(FourCC("stsc")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    std::vector<Entry> entries;
};

// Sample size (8.7.3.2): one size for every sample, or a size per sample.
class BOX_STSZ : public BOX_TableBase {
public:
    BOX_STSZ() : BOX_TableBase(FourCC("stsz")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    // 0: the sizes are listed.
    uint32_t sample_size = 0;
    // Written only with a common sample_size; the list's length counts otherwise.
    uint32_t sample_count = 0;
    std::vector<uint32_t> sizes;
};

// Chunk offset (8.7.5): the file position of every chunk, as 'stco' (32 bits) or 'co64'.
class BOX_STCO : public BOX_TableBase {
public:
    explicit BOX_STCO(uint32_t type = FourCC("stco")) : BOX_TableBase(type) {}

    // Turns into 'co64' for good once the last chunk lies beyond 4 GiB.
    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    // In file order, so the last is the largest.
    std::vector<uint64_t> chunk_offsets;
};

}  // namespace ZOLT_BOX
