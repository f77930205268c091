// The sample description of a track (ISO/IEC 14496-12, 8.5): `stsd` and the sample entries that
// tell a decoder how to read the track's samples, with the codec configuration boxes they carry.
// The engine builds them for the streams it writes; the read side also knows entries it never
// writes.
#pragma once

#include "MP4BOX/BOX_BASE.h"
#include "MP4BOX/HEVCDecoderConfigurationRecord.h"
#include "streamparser/mpeg4/MPEG4Configs.h"
#include "streamparser/mpeg4/MPEG4Descriptors.h"

namespace ZOLT_BOX {

class BOX_ESDS;

// Sample description (8.5.2): its children are the sample entries; the first is index 1.
class BOX_STSD : public BOX_BASE {
public:
    BOX_STSD() : BOX_BASE(FourCC("stsd")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
};

// SampleEntry (8.5.2.2): the part that every entry shares. A plain one carries only its children.
class BOX_SampleEntry : public BOX_BASE {
public:
    explicit BOX_SampleEntry(uint32_t type) : BOX_BASE(type) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;
    uint32_t GetSize() const override { return 0; }

    // The library's `dref` holds one entry, which index 1 designates.
    uint16_t data_reference_index = 1;

protected:
    HRESULT WriteEntryStart(MP4BoxIO* io);
    // Refuses a body too short for the shared fields and the `fixed_bytes` that follow them.
    HRESULT ReadEntryStart(MP4BoxIO* io, int64_t* body_bytes, int64_t fixed_bytes);
};

// VisualSampleEntry (12.1.3.2); its children are the codec's configuration boxes.
class BOX_SampleEntryVisual : public BOX_SampleEntry {
public:
    // `children_follow`: when read, child boxes follow the fixed fields.
    explicit BOX_SampleEntryVisual(uint32_t type, bool children_follow = true)
        : BOX_SampleEntry(type), children_follow(children_follow) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint16_t width = 0;
    uint16_t height = 0;
    // Read only: every entry is written with 24-bit colour.
    uint16_t depth = 0;
    bool children_follow;
};

// AudioSampleEntry (12.2.3.2), and on the read side the longer forms of version 1 and 2.
class BOX_SampleEntryAudio : public BOX_SampleEntry {
public:
    // `children_follow`: when read, child boxes follow the fixed fields.
    explicit BOX_SampleEntryAudio(uint32_t type, bool children_follow = true)
        : BOX_SampleEntry(type), children_follow(children_follow) {}

    // A rate that 16 bits cannot hold is written as 0; readers then take the media's timescale.
    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint16_t channelcount = 0;
    // Bits.
    uint16_t samplesize = 0;
    // Hz.
    uint32_t samplerate = 0;
    bool children_follow;
    // Read only: the 32 format bytes of an entry of a WAVE format tag.
    Bytes extra;
    // Read only: an `esds` child, or one inside a `wave` child; null otherwise.
    BOX_ESDS* esds = nullptr;
};

// 3GPP timed text entry: only ever read, and its body is skipped.
class BOX_SampleEntryText : public BOX_SampleEntry {
public:
    explicit BOX_SampleEntryText(uint32_t type, bool children_follow = true)
        : BOX_SampleEntry(type), children_follow(children_follow) {}

    HRESULT Write(MP4BoxIO*) override { return E_NOTIMPL; }
    HRESULT ReadBody(MP4BoxIO*, int64_t*) override { return S_OK; }

    bool children_follow;
};

// RTP hint sample entry (ISO/IEC 14496-12, 9.1.2.1): only ever read.
class BOX_RTP : public BOX_SampleEntry {
public:
    BOX_RTP() : BOX_SampleEntry(FourCC("rtp ")) {}

    HRESULT Write(MP4BoxIO*) override { return E_NOTIMPL; }
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint16_t hinttrackversion = 0;
    uint16_t highestcompatibleversion = 0;
    uint32_t maxpacketsize = 0;
};

// AVC configuration box (ISO/IEC 14496-15, 5.4.2.1): the AVCDecoderConfigurationRecord.
class BOX_AVCC : public BOX_BASE {
public:
    BOX_AVCC() : BOX_BASE(FourCC("avcC")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    VQS_MPEG4::MPEG4ConfigAVCSpecific config;
};

// HEVC configuration box (ISO/IEC 14496-15, 8.4.1.1): the HEVCDecoderConfigurationRecord.
class BOX_HVCC : public BOX_BASE {
public:
    BOX_HVCC() : BOX_BASE(FourCC("hvcC")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    HEVCDecoderConfigurationRecord config;
};

// Elementary stream descriptor box (ISO/IEC 14496-14, 5.6): the ES_Descriptor of an MPEG-4 audio
// or visual stream.
class BOX_ESDS : public BOX_BASE {
public:
    BOX_ESDS() : BOX_BASE(FourCC("esds")) {}

    HRESULT Write(MP4BoxIO* io) override;
    // S_FALSE when the body holds no descriptor that can be read.
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    VQS_MPEG4::MPEG4DescriptorES descriptor;
};

// AC-3 specific box (ETSI TS 102 366, F.4): the values of the stream's sync frame header.
class BOX_DAC3 : public BOX_BASE {
public:
    BOX_DAC3() : BOX_BASE(FourCC("dac3")) {}

    HRESULT Write(MP4BoxIO* io) override;
    HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes) override;

    uint8_t fscod = 0;          // 2 bits
    uint8_t bsid = 0;           // 5 bits
    uint8_t bsmod = 0;          // 3 bits
    uint8_t acmod = 0;          // 3 bits
    uint8_t lfeon = 0;          // 1 bit
    uint8_t bit_rate_code = 0;  // 5 bits
};

}  // namespace ZOLT_BOX
