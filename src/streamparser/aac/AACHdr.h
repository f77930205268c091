// The ADTS frame header of ISO/IEC 13818-7 and ISO/IEC 14496-3 (1.A.2.2), and the scanner that
// finds its sync word: the engine cuts an ADTS stream into frames with them and learns the rate,
// the channels and the frame duration.
#pragma once

#include "platform/Bytes.h"
#include "streamparser/BaseHeader.h"
#include "streamparser/BitstreamWriter.h"
#include "streamparser/SyncWordParser.h"

namespace VQS_AAC {

class AACHdr : public VQS::BaseHeaderSimple {
public:
    // adts_fixed_header and adts_variable_header at `data`. False without the sync word, for a
    // non-zero layer (so a run of FF bytes is no header), for a frame length shorter than the
    // header, and when the data end within the header.
    bool Parse(ByteView data);

    // The bytes before the raw data: 9 when a CRC follows a frame of one raw data block.
    int32_t GetHeaderLength() const;
    // The 7 header bytes, without a CRC.
    bool Write(VQS::BitstreamWriter& writer) const;

    // LC, one channel, variable rate, a frame of no payload; samplingFrequency stays.
    void SetDefaults();
    // sampling_frequency_index from samplingFrequency (unchanged for a rate not in the table),
    // and channel_configuration from channels.
    void SetIndexFromRate();
    static uint32_t RateOfIndex(uint32_t index);
    // Either is not valid, or the rate or the channels differ.
    bool Differs(const AACHdr& other) const;

    uint32_t ID = 0;  // 0 MPEG-4, 1 MPEG-2
    uint8_t layer = 0;
    uint8_t protection_absent = 0;
    uint32_t profile = 0;  // the audio object type less 1
    uint8_t sampling_frequency_index = 0;
    uint8_t private_bit = 0;
    uint8_t channel_configuration = 0;
    uint8_t original_copy = 0;
    uint8_t home = 0;
    uint8_t copyright_identification_bit = 0;
    uint8_t copyright_identification_start = 0;
    uint16_t aac_frame_length = 0;      // the whole frame, header included
    uint16_t adts_buffer_fullness = 0;  // 0x7FF: variable rate
    uint8_t number_of_raw_data_blocks_in_frame = 0;
    uint32_t samplingFrequency = 0;  // Hz
    uint8_t channels = 0;
    int64_t frameDuration = 0;  // 100-ns units
};

// Stops at the 12-bit sync word FFF while more than 10 bytes remain.
class AACParser : public VQS::SyncWordParser {
public:
    AACParser() : SyncWordParser(kPrefixLength, kMinimum, {0xFF}) {}

    bool IsStartCode(const uint8_t* bytes) override { return IsSync(bytes); }
    // Examines two bytes.
    static bool IsSync(const uint8_t* bytes);

    static constexpr size_t kPrefixLength = 4;
    static constexpr size_t kMinimum = 10;
};

}  // namespace VQS_AAC
