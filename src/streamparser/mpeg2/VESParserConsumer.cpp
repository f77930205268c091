#include "streamparser/mpeg2/VESParserConsumer.h"

namespace VQS_VES {

VQS::BaseEvent* VESParserConsumer::Consume(uint64_t position, ByteView unit) {
    // The most frequent kinds first. Each attempt resets its record, so a unit leaves those of
    // the kinds tried before it invalid.
    constexpr bool kStrict = true;
    if (slice_.header.Parse(unit)) {
        return slice_.Report(position, unit);
    }
    if (picture_hdr_.header.Parse(unit)) {
        return picture_hdr_.Report(position, unit);
    }
    if (picture_coding_ext_.header.Parse(unit)) {
        return picture_coding_ext_.Report(position, unit);
    }
    if (seq_hdr_.header.Parse(unit, kStrict)) {
        return seq_hdr_.Report(position, unit);
    }
    if (seq_ext_.header.Parse(unit, kStrict)) {
        return seq_ext_.Report(position, unit);
    }
    if (gop_.header.Parse(unit, kStrict)) {
        return gop_.Report(position, unit);
    }
    if (seq_display_ext_.header.Parse(unit, kStrict)) {
        return seq_display_ext_.Report(position, unit);
    }
    if (user_data_.header.Parse(unit)) {
        return user_data_.Report(position, unit);
    }
    return nullptr;
}

}  // namespace VQS_VES
