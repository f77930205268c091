// Stands in for the writer in the tests of one stream: every sample that the stream queues is
// written at once into memory and committed, so the stream sees its samples leave as in a run.
#pragma once

#include <vector>

#include "MP4BOX/MP4BoxIO.h"
#include "muxer/MP4MuxerStream.h"
#include "platform/Result.h"

namespace test {

class DrainingWriter : public ::MP4MuxerStreamNotify {
public:
    class MemoryIO : public ZOLTCOMMON::MP4BoxIO {
    public:
        HRESULT Write(ByteView data) override {
            bytes.insert(bytes.end(), data.begin(), data.end());
            return S_OK;
        }
        int64_t GetPosition() override { return static_cast<int64_t>(bytes.size()); }
        HRESULT SetPosition(int64_t) override { return E_NOTIMPL; }
        HRESULT Read(MutableByteView) override { return E_NOTIMPL; }
        HRESULT Skip(int64_t) override { return E_NOTIMPL; }

        Bytes bytes;
    };

    HRESULT OnSampleQueued() override {
        while (!stream->pending.empty()) {
            PASS_IF_FAILED(stream->WriteFrontSample(&io));
        }
        return S_OK;
    }

    // The written samples' bytes.
    std::vector<Bytes> Samples() const {
        std::vector<Bytes> samples;
        for (const ZOLTMUX::WrittenSampleRecord& record : stream->written) {
            const auto begin = io.bytes.begin() + static_cast<ptrdiff_t>(record.file_offset);
            samples.emplace_back(begin, begin + record.size);
        }
        return samples;
    }

    ZOLTMUX::MP4MuxerStream* stream = nullptr;
    MemoryIO io;
};

}  // namespace test
