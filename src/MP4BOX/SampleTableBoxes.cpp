/*
 * Converts the boxes of a track's sample table between vectors in memory and their layout in the
 * file. A plain table is written through WriteTable and WriteEntry and read back through ReadTable
 * and ReadEntry, with the vector's element type choosing the entry layout at compile time. Sample
 * sizes and chunk offsets vary in form, so their boxes do part of that work themselves. The
 * container leaves the bytes to its children and, after a read, looks up pointers to them.
 */
#include "MP4BOX/SampleTableBoxes.h"

#include <algorithm>
#include <concepts>
#include <type_traits>

#include "MP4BOX/BoxMakers.h"
#include "MP4BOX/SampleEntryBoxes.h"

#include "logging/Failure.h"

namespace ZOLT_BOX {
namespace {

constexpr uint32_t kCo64 = FourCC("co64");
constexpr int64_t kLargestOffset32 = 0xFFFFFFFF;

// The tables' numbers are u32, but for the offsets of 'co64'.
template <std::unsigned_integral Number>
HRESULT WriteNumber(MP4BoxIO* io, Number value) {
    if constexpr (sizeof(Number) == sizeof(uint64_t)) {
        return io->WriteU64(value);
    } else {
        return io->WriteU32(value);
    }
}

template <std::unsigned_integral Number>
HRESULT ReadNumber(MP4BoxIO* io, Number* value) {
    // The branch not taken has to be discarded at compile time: a uint64_t* does not convert to
    // the uint32_t* that ReadU32 fills.
    if constexpr (sizeof(Number) == sizeof(uint64_t)) {
        return io->ReadU64(value);
    } else {
        return io->ReadU32(value);
    }
}

// Bytes that one entry takes in the file, counted from kFields rather than from the struct's size
// in memory: 8 for `stts`, 12 for `stsc`, 4 or 8 for a plain number.
template <class Entry>
constexpr uint64_t kEntryBytes = [] {
    if constexpr (std::is_integral_v<Entry>) {
        return sizeof(Entry);
    } else {
        return 4 * Entry::kFields.size();
    }
}();

template <class Entry>
HRESULT WriteEntry(MP4BoxIO* io, const Entry& entry) {
    if constexpr (std::is_integral_v<Entry>) {
        return WriteNumber(io, entry);
    } else {
        // kFields holds pointers to members, so its order alone fixes the order in the file;
        // ReadEntry walks the same list.
        for (const auto field : Entry::kFields) {
            PASS_IF_FAILED(io->WriteU32(entry.*field));
        }
        return S_OK;
    }
}

template <class Entry>
HRESULT ReadEntry(MP4BoxIO* io, Entry* entry) {
    if constexpr (std::is_integral_v<Entry>) {
        return ReadNumber(io, entry);
    } else {
        for (const auto field : Entry::kFields) {
            PASS_IF_FAILED(io->ReadU32(&(entry->*field)));
        }
        return S_OK;
    }
}

}  // namespace

template <class Entry>
HRESULT BOX_TableBase::WriteTable(MP4BoxIO* io, const std::vector<Entry>& entries) {
    // An empty vector still gives a box with a count of 0; boxes that should vanish instead test
    // for that before they call this.
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(entries.size())));
    for (const Entry& entry : entries) {
        RETURN_IF_FAILED(WriteEntry(io, entry));
    }
    return FinishBox(io);
}

template <class Entry>
HRESULT BOX_TableBase::ReadTable(MP4BoxIO* io, std::vector<Entry>* entries) {
    RETURN_IF_FAILED(ReadVersion0(io));
    uint32_t count = 0;
    RETURN_IF_FAILED(io->ReadU32(&count));
    // Has to come before the resize: the count is taken from the stream, and 0xFFFFFFFF entries of
    // 12 bytes would ask for about 51 GB.
    RETURN_IF_FAILED(CheckCount(io, count, kEntryBytes<Entry>));
    entries->resize(count);
    for (Entry& entry : *entries) {
        RETURN_IF_FAILED(ReadEntry(io, &entry));
    }
    return S_OK;
}

HRESULT BOX_TableBase::ReadVersion0(MP4BoxIO* io) {
    uint8_t version = 0;
    // The version is dropped after the check, but the flags stay in the box's member; the writers
    // here put 0 for both.
    return ReadFullHeader(io, &version, &flags, 0);
}

HRESULT BOX_STBL::Init() {
    stsd = AddChild<BOX_STSD>();
    stts = AddChild<BOX_STTS>();
    ctts = AddChild<BOX_CTTS>();
    stss = AddChild<BOX_STSS>();
    stsc = AddChild<BOX_STSC>();
    stsz = AddChild<BOX_STSZ>();
    stco = AddChild<BOX_STCO>();
    return S_OK;
}

HRESULT BOX_STBL::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_STBL::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    // A child that the stream lacks leaves its pointer null. This is normal for `ctts` and `stss`,
    // whose Write may emit nothing, so users of a parsed table must test them.
    stsd = FindChild<BOX_STSD>(FourCC("stsd"));
    stts = FindChild<BOX_STTS>(FourCC("stts"));
    ctts = FindChild<BOX_CTTS>(FourCC("ctts"));
    stss = FindChild<BOX_STSS>(FourCC("stss"));
    stsc = FindChild<BOX_STSC>(FourCC("stsc"));
    stsz = FindChild<BOX_STSZ>(FourCC("stsz"));
    stco = FindChild<BOX_STCO>(FourCC("stco"));
    // One class serves both offset types, so users find the offsets in `stco` either way; a 32-bit
    // box wins if both are present.
    if (stco == nullptr) {
        stco = FindChild<BOX_STCO>(kCo64);
    }
    return S_OK;
}

HRESULT BOX_STTS::Write(MP4BoxIO* io) {
    return WriteTable(io, entries);
}

HRESULT BOX_STTS::ReadBody(MP4BoxIO* io, int64_t*) {
    return ReadTable(io, &entries);
}

HRESULT BOX_CTTS::Write(MP4BoxIO* io) {
    // A run of no samples does not count: {0, 512} with {10, 0} writes nothing, while a single {1,
    // 512} brings out the whole table.
    const bool any_offset = std::ranges::any_of(entries, [](const Entry& entry) {
        return entry.sample_count != 0 && entry.sample_offset != 0;
    });
    if (!any_offset) {
        return S_OK;
    }
    return WriteTable(io, entries);
}

HRESULT BOX_CTTS::ReadBody(MP4BoxIO* io, int64_t*) {
    return ReadTable(io, &entries);
}

HRESULT BOX_STSS::Write(MP4BoxIO* io) {
    if (entries.empty()) {
        return S_OK;
    }
    return WriteTable(io, entries);
}

HRESULT BOX_STSS::ReadBody(MP4BoxIO* io, int64_t*) {
    return ReadTable(io, &entries);
}

HRESULT BOX_STSC::Write(MP4BoxIO* io) {
    return WriteTable(io, entries);
}

HRESULT BOX_STSC::ReadBody(MP4BoxIO* io, int64_t*) {
    return ReadTable(io, &entries);
}

HRESULT BOX_STSZ::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU32(sample_size));
    // The two forms exclude each other: with a common size the `sizes` vector is ignored, and with
    // 0 the `sample_count` member is ignored in favour of the vector's length.
    if (sample_size != 0) {
        RETURN_IF_FAILED(io->WriteU32(sample_count));
    } else {
        RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(sizes.size())));
        for (const uint32_t entry_size : sizes) {
            RETURN_IF_FAILED(io->WriteU32(entry_size));
        }
    }
    return FinishBox(io);
}

HRESULT BOX_STSZ::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    // Version and flags, sample_size and sample_count: all that a common size needs.
    constexpr int64_t kCommonSizeBody = 12;
    RETURN_IF_FAILED(ReadVersion0(io));
    RETURN_IF_FAILED(io->ReadU32(&sample_size));
    RETURN_IF_FAILED(io->ReadU32(&sample_count));
    // With a common size but a body longer than 12 bytes, a list is read as well. Size 4, count
    // 100 and a body of 412 bytes fill `sizes` with 100 entries, which Write would leave out again
    // because sample_size is not 0.
    if (sample_size != 0 && *body_bytes == kCommonSizeBody) {
        return S_OK;
    }
    RETURN_IF_FAILED(CheckCount(io, sample_count, sizeof(uint32_t)));
    sizes.resize(sample_count);
    for (uint32_t& entry_size : sizes) {
        RETURN_IF_FAILED(io->ReadU32(&entry_size));
    }
    return S_OK;
}

HRESULT BOX_STCO::Write(MP4BoxIO* io) {
    // Must precede the header, which carries the type. Testing the last offset is enough only
    // while the vector ascends; 0xFFFFFFFF still fits 'stco', 0x100000000 does not.
    if (!chunk_offsets.empty() && static_cast<int64_t>(chunk_offsets.back()) > kLargestOffset32) {
        type = kCo64;
    }
    // The width follows the type, not the present offsets: a box read as 'co64' is written with 64
    // bits even if its offsets are small.
    const bool large_offsets = IsType(kCo64);
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(chunk_offsets.size())));
    for (const uint64_t chunk_offset : chunk_offsets) {
        if (large_offsets) {
            RETURN_IF_FAILED(io->WriteU64(chunk_offset));
        } else {
            RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(chunk_offset)));
        }
    }
    return FinishBox(io);
}

HRESULT BOX_STCO::ReadBody(MP4BoxIO* io, int64_t*) {
    if (IsType(kCo64)) {
        return ReadTable(io, &chunk_offsets);
    }
    // ReadTable takes the entry width from the element type, so 32-bit offsets need a vector of
    // their own before they are widened.
    std::vector<uint32_t> small_offsets;
    RETURN_IF_FAILED(ReadTable(io, &small_offsets));
    chunk_offsets.assign(small_offsets.begin(), small_offsets.end());
    return S_OK;
}

std::span<const BoxMaker> SampleTableBoxMakers() {
    // Static, so that the returned span stays valid. The two chunk offset types go through
    // MakeTyped because BOX_STCO chooses its entry width by its type.
    static constexpr BoxMaker kMakers[] = {
        {FourCC("stbl"), Make<BOX_STBL>},      {FourCC("stts"), Make<BOX_STTS>},
        {FourCC("ctts"), Make<BOX_CTTS>},      {FourCC("stss"), Make<BOX_STSS>},
        {FourCC("stsc"), Make<BOX_STSC>},      {FourCC("stsz"), Make<BOX_STSZ>},
        {FourCC("stco"), MakeTyped<BOX_STCO>}, {kCo64, MakeTyped<BOX_STCO>},
    };
    return kMakers;
}

}  // namespace ZOLT_BOX
