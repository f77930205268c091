// The media of a track (ISO/IEC 14496-12, 8.4 and 8.7): `mdia` with its header and handler, and
// `minf` with the media header, the data reference and the sample table. Also the small boxes that
// only the read side meets inside sample entries.
#pragma once

#include "MP4BOX/BOX_BASE.h"

namespace ZOLT_BOX {

class BOX_MDHD;
class BOX_HDLR;
class BOX_MINF;
class BOX_VMHD;
class BOX_SMHD;
class BOX_NMHD;
class BOX_STBL;

// Media (8.4.1): the header, the handler and the media information, written in list order.
class BOX_MDIA : public BOX_BASE {
public:
    BOX_MDIA() : BOX_BASE(FourCC("mdia")) {}

    // Creates mdhd, hdlr and minf, and the media information beneath.
    HRESULT Init();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list.
    BOX_MDHD* mdhd = nullptr;
    BOX_HDLR* hdlr = nullptr;
    BOX_MINF* minf = nullptr;
};

// Media header (8.4.2): the media's time scale, duration and language.
class BOX_MDHD : public BOX_BASE {
public:
    // ISO 639-2/T "unk", three letters of five bits, each less 0x60.
    static constexpr uint16_t kLanguageUnknown = 0x55CB;

    BOX_MDHD() : BOX_BASE(FourCC("mdhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    uint32_t timescale = 0;
    // In the media's time scale.
    int64_t duration = 0;
    uint16_t language = kLanguageUnknown;
};

// Handler reference (8.4.3): what kind of media the track holds.
class BOX_HDLR : public BOX_BASE {
public:
    enum Kind : uint32_t {
        kVideo = 0,
        kSound = 1,
        kHint = 2,
        kObjectDescriptor = 3,
        // Met only when reading.
        kText = 4,
    };

    BOX_HDLR() : BOX_BASE(FourCC("hdlr")) {}

    // A kind that the system does not write is refused.
    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    Kind kind = kVideo;
};

// Media information (8.4.4): the data information, the sample table and the media header that the
// stream appends, written in list order.
class BOX_MINF : public BOX_BASE {
public:
    BOX_MINF() : BOX_BASE(FourCC("minf")) {}

    // Creates dinf and stbl, and the sample table beneath.
    HRESULT Init();

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    // Into the child list. Init sets only stbl; the stream appends the media header.
    BOX_VMHD* vmhd = nullptr;
    BOX_SMHD* smhd = nullptr;
    BOX_NMHD* nmhd = nullptr;
    BOX_STBL* stbl = nullptr;
};

// Video media header (12.1.2): copy mode, no colour.
class BOX_VMHD : public BOX_BASE {
public:
    BOX_VMHD() : BOX_BASE(FourCC("vmhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    uint32_t GetSize() const override { return 0; }
};

// Sound media header (12.2.2): centred balance.
class BOX_SMHD : public BOX_BASE {
public:
    BOX_SMHD() : BOX_BASE(FourCC("smhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    uint32_t GetSize() const override { return 0; }
};

// Null media header (8.4.5.2), for the object descriptor and hint tracks.
class BOX_NMHD : public BOX_BASE {
public:
    BOX_NMHD() : BOX_BASE(FourCC("nmhd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    uint32_t GetSize() const override { return 0; }
};

// Data information (8.7.1): always one reference to this very file, whatever its child list holds.
class BOX_DINF : public BOX_BASE {
public:
    BOX_DINF() : BOX_BASE(FourCC("dinf")) {}

    HRESULT Write(MP4BoxIO* io) override;
    uint32_t GetSize() const override { return 0; }
};

// Data reference (8.7.2) with its one entry.
class BOX_DREF : public BOX_BASE {
public:
    BOX_DREF() : BOX_BASE(FourCC("dref")) {}

    HRESULT Write(MP4BoxIO* io) override;
    uint32_t GetSize() const override { return 0; }
};

// A data entry URL (8.7.2) whose flag says that the media data are in the same file.
class BOX_URL : public BOX_BASE {
public:
    static constexpr uint32_t kSelfContained = 0x000001;

    BOX_URL() : BOX_BASE(FourCC("url ")) {}

    HRESULT Write(MP4BoxIO* io) override;
    uint32_t GetSize() const override { return 12; }
};

// Pixel aspect ratio (12.1.4), read from visual sample entries only.
class BOX_PASP : public BOX_BASE {
public:
    BOX_PASP() : BOX_BASE(FourCC("pasp")) {}

    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint32_t hSpacing = 0;
    uint32_t vSpacing = 0;
};

// The sound extension atom of QuickTime audio sample entries: a plain container, read only.
class BOX_WAVE : public BOX_BASE {
public:
    BOX_WAVE() : BOX_BASE(FourCC("wave")) {}

    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
};

// The time scale of an RTP hint sample entry, read only.
class BOX_TIMS : public BOX_BASE {
public:
    BOX_TIMS() : BOX_BASE(FourCC("tims")) {}

    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint32_t timescale = 0;
};

}  // namespace ZOLT_BOX
