#include "streamparser/mpeg2/VESStreamDetector.h"

#include <vector>

#include "streamparser/mpeg2/VESParser.h"

namespace VQS_VES {
namespace {

// The block is whole, so no start code is held back for more data to come: a sequence extension
// of ten bytes at its end is found too.
constexpr size_t kScanMinimum = VQS::BaseParserSimple::kLeastMinimum;
// A blob longer than this is cut to its first kShortBlobSize bytes.
constexpr size_t kMaxBlobSize = 500;
constexpr size_t kShortBlobSize = 155;
constexpr size_t kStartCodePrefixSize = 3;

}  // namespace

bool VESStreamDetector::Detect(ByteView data, bool want_coding_ext) {
    seq_hdr.Reset();
    seq_ext.Reset();
    VESParser parser(kScanMinimum);
    const std::vector<ByteView> units = VQS::CutUnits(parser, data);
    const size_t count = units.size();
    const uint8_t* const end = data.data() + data.size();
    size_t i = 0;
    // Each round starts at a sequence header and moves on by at least one unit.
    while (true) {
        while (i < count && !seq_hdr.Parse(units[i], false)) {
            ++i;
        }
        if (i == count) {
            return false;
        }
        const uint8_t* const header_start = units[i].data();
        ++i;
        if (i < count && seq_ext.Parse(units[i], true)) {
            ++i;
        }
        const ByteView headers(header_start, i < count ? units[i].data() : end);
        SetBlob(headers.size() > kMaxBlobSize ? headers.first(kShortBlobSize) : headers);

        // The headers that may come between the sequence header and the first picture.
        VESSeqHdr scratch_seq_hdr;
        VESSeqExt scratch_seq_ext;
        VESGop scratch_gop;
        VESHdrUserData scratch_user_data;
        VESHdrSeqDisplayExt scratch_display_ext;
        bool matched = true;
        while (i < count && matched) {
            matched = false;
            const auto take = [&](bool parsed) {
                if (i < count && parsed) {
                    matched = true;
                    ++i;
                }
            };
            if (VESSeqHdr::Matches(units[i])) {
                if (!scratch_seq_hdr.Parse(units[i], true)) {
                    return false;
                }
                take(true);
            }
            take(i < count && scratch_seq_ext.Parse(units[i], true));
            take(i < count && scratch_gop.Parse(units[i], false));
            take(i < count && scratch_user_data.Parse(units[i]));
            take(i < count && scratch_display_ext.Parse(units[i], true));
            if (i == count) {
                return false;
            }
            // 00 00 01 directly followed by another start code.
            if (units[i].size() <= kStartCodePrefixSize) {
                ++i;
                matched = true;
            }
        }
        if (i == count) {
            return false;
        }
        const bool picture = picture_hdr.Parse(units[i]);
        ++i;
        if (!picture) {
            continue;
        }
        if (!want_coding_ext) {
            valid_ = true;
            return true;
        }
        if (picture_hdr.picture_type == kPictureI || picture_hdr.picture_type == kPictureP) {
            valid_ = true;
            while (i < count && !picture_coding_ext.Parse(units[i])) {
                ++i;
            }
            return true;
        }
    }
}

}  // namespace VQS_VES
