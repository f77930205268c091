// The boxes of a file's top level and of its movie and track headers (ISO/IEC 14496-12, 4.3, 8.1 to
// 8.3, 8.6.5, 8.10): the engine builds a movie from them, fills their fields and writes it; the
// read side fills them back from a file.
#pragma once

#include <array>

#include "MP4BOX/BOX_BASE.h"
#include "MP4BOX/MediaBoxes.h"
#include "streamparser/mpeg4/MPEG4Descriptors.h"

namespace ZOLT_BOX {

class BOX_MVHD;
class BOX_TRAK;
class BOX_TKHD;
class BOX_EDTS;
class BOX_ELST;
class BOX_UUID;
class BOX_FREE;
class BOX_IODS;
class BOX_MVEX;

// File type (4.3): the brands that a reader needs to play the file.
class BOX_FTYP : public BOX_BASE {
public:
    BOX_FTYP() : BOX_BASE(FourCC("ftyp")) {}

    HRESULT Write(MP4BoxIO* io) override;

    uint32_t major_brand = 0;
    uint32_t minor_version = 0;
    std::vector<uint32_t> compatible_brands;
};

// Movie (8.2.1): the header first, then what the writer and the compatibility modes appended,
// written in list order.
class BOX_MOOV : public BOX_BASE {
public:
    BOX_MOOV() : BOX_BASE(FourCC("moov")) {}

    // Creates the movie header.
    HRESULT Init();
    // Deletes every child and forgets them all; Init must run again before the next write.
    void Clear();
    // Appends a new track, which Init then fills.
    BOX_TRAK* AddTrak();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list.
    BOX_MVHD* mvhd = nullptr;
    std::vector<BOX_TRAK*> traks;
    BOX_MVEX* mvex = nullptr;
    BOX_FREE* free = nullptr;
    BOX_IODS* iods = nullptr;
};

// Movie header (8.2.2).
class BOX_MVHD : public BOX_BASE {
public:
    BOX_MVHD() : BOX_BASE(FourCC("mvhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    uint32_t timescale = 0;
    // In the movie's time scale.
    int64_t duration = 0;
    uint32_t next_track_ID = 0;
};

// Track (8.3.1). It writes its cached children only, in the order of the standard.
class BOX_TRAK : public BOX_BASE {
public:
    BOX_TRAK() : BOX_BASE(FourCC("trak")) {}

    // Creates tkhd and mdia, and the whole media tree beneath.
    HRESULT Init();

    // Fails when tkhd or mdia is missing.
    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list; edts and uuid are optional.
    BOX_TKHD* tkhd = nullptr;
    BOX_EDTS* edts = nullptr;
    BOX_MDIA* mdia = nullptr;
    BOX_UUID* uuid = nullptr;
};

// Track header (8.3.2) of an enabled track.
class BOX_TKHD : public BOX_BASE {
public:
    static constexpr uint32_t kTrackEnabled = 0x000001;

    BOX_TKHD() : BOX_BASE(FourCC("tkhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    uint32_t track_ID = 0;
    // In the movie's time scale.
    int64_t duration = 0;
    // 8.8 fixed point.
    uint16_t volume = 0;
    // Never written: the video streams keep the picture size here, and the read side the integer
    // parts of the stored width and height.
    uint32_t read_width = 0;
    uint32_t read_height = 0;
    // In pixels; written as 16.16 fixed point.
    uint32_t width = 0;
    uint32_t height = 0;
};

// Edit list container (8.6.5).
class BOX_EDTS : public BOX_BASE {
public:
    BOX_EDTS() : BOX_BASE(FourCC("edts")) {}

    // Creates the edit list.
    HRESULT Init();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list.
    BOX_ELST* elst = nullptr;
};

// Edit list (8.6.6), every edit at normal rate.
class BOX_ELST : public BOX_BASE {
public:
    // A media time that marks an empty edit.
    static constexpr int64_t kEmptyEdit = -1;

    struct Entry {
        uint64_t segment_duration = 0;
        int64_t media_time = 0;

        bool operator==(const Entry&) const = default;
    };

    BOX_ELST() : BOX_BASE(FourCC("elst")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    std::vector<Entry> entries;
};

// User data (8.10.1): a plain container.
class BOX_UDTA : public BOX_BASE {
public:
    BOX_UDTA() : BOX_BASE(FourCC("udta")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
};

// A box of a user-defined type (4.2): its 16-byte extended type and an opaque payload.
class BOX_UUID : public BOX_BASE {
public:
    BOX_UUID() : BOX_BASE(FourCC("uuid")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    std::array<uint8_t, 16> user_type{};
    Bytes payload;
};

// A box of any type whose body is an opaque payload, such as the items of user data.
class BOX_DATA : public BOX_BASE {
public:
    explicit BOX_DATA(uint32_t type) : BOX_BASE(type) {}

    // Replaces the payload with a copy of `bytes`.
    HRESULT SetData(ByteView bytes);

    HRESULT Write(MP4BoxIO* io) override;

    Bytes payload;
};

// Free space (8.1.2): zero bytes that a later write may take over.
class BOX_FREE : public BOX_BASE {
public:
    BOX_FREE() : BOX_BASE(FourCC("free")) {}

    HRESULT Write(MP4BoxIO* io) override;

    // Zero bytes after the header; none when not above 0.
    int32_t count = 0;
};

// Media data (8.1.1). The writer places the header itself, writes the samples behind it and closes
// it, so this box has no Write of its own; it keeps the offset and size.
class BOX_MDAT : public BOX_BASE {
public:
    BOX_MDAT() : BOX_BASE(FourCC("mdat")) {}

    using BOX_BASE::FinishBox;
    using BOX_BASE::FinishBox64;
    using BOX_BASE::WriteHeader;
};

// Initial object descriptor (ISO/IEC 14496-14, 3.1.2): the profiles of the presentation.
class BOX_IODS : public BOX_BASE {
public:
    BOX_IODS() : BOX_BASE(FourCC("iods")) {}

    HRESULT Write(MP4BoxIO* io) override;

    VQS_MPEG4::MPEG4DescriptorIOD descriptor;
};

}  // namespace ZOLT_BOX
