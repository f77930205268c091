/*
 * Supplies a stream for writer tests whose samples carry no real payload: queued records give only
 * times and a length, and the bytes are made up when a sample is written, one value per sample.
 * The track boxes are then built from the records of what was written. The helpers at the end add
 * such a stream to a list and close a run in a fixed order.
 */
#include "TestStreams.h"

#include <algorithm>

#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/MuxerTime.h"

namespace test {

using ZOLTMUX::MediaKind;

TestStream::TestStream(MP4MuxerStreamList* owner, MediaKind kind, uint32_t timescale,
                       ZOLTMUX::CodecId codec)
    : MP4MuxerStream("Test", owner, codec, kind), timescale_(timescale) {
    Reset();
}

// Samples lie back to back: start 0 and duration 100 give 0 to 100, 100 to 200 and so on. Every
// range has offset 0 because nothing is put in the stream's buffer; WriteSampleData uses only the
// range's size.
void TestStream::Queue(int count, REFERENCE_TIME start, REFERENCE_TIME duration, uint32_t bytes) {
    for (int i = 0; i < count; ++i) {
        ZOLTMUX::PendingSampleRecord sample;
        sample.ranges.push_back({0, bytes, 0});
        sample.start = start + i * duration;
        sample.end = sample.start + duration;
        sample.sync = true;
        QueueSample(sample);
    }
}

HRESULT TestStream::WriteSampleData(ZOLTCOMMON::MP4BoxIO* io,
                                    ZOLTMUX::PendingSampleRecord* sample) {
    const uint32_t bytes = sample->ranges.front().size;
    // The size stays 0 until the write succeeds. The fill value and `placed` also change only
    // then, so a sample tried again after a failure is written with the same value.
    sample->size = 0;
    const int64_t at = io->GetPosition();
    if (skip_sample_bytes) {
        // Covers the sample's length without writing it all: 1000 bytes at 500 seek to 1499 and
        // write one byte, ending at 1500. A sample must have at least one byte, or this would step
        // backwards.
        PASS_IF_FAILED(io->SetPosition(io->GetPosition() + bytes - 1));
        PASS_IF_FAILED(io->WriteU8(next_value_));
    } else {
        PASS_IF_FAILED(io->Write(Bytes(bytes, next_value_)));
    }
    sample->size = bytes;
    placed.push_back(at);
    ++next_value_;
    ++written_samples;
    return S_OK;
}

HRESULT TestStream::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    const bool video = media_kind == MediaKind::Video;
    trak->tkhd->track_ID = track_id;
    // The volume is 8.8 fixed point, so 0x100 is full volume, 1.0.
    trak->tkhd->volume = video ? 0 : 0x100;
    trak->tkhd->width = video ? kWidth : 0;
    trak->tkhd->height = video ? kHeight : 0;
    ZOLT_BOX::BOX_MDIA* const mdia = trak->mdia;
    mdia->hdlr->kind = video ? ZOLT_BOX::BOX_HDLR::kVideo : ZOLT_BOX::BOX_HDLR::kSound;
    mdia->mdhd->timescale = timescale_;
    auto& minf_children = mdia->minf->children;
    if (video) {
        auto header = std::make_unique<ZOLT_BOX::BOX_VMHD>();
        // The children vector owns the header and `vmhd` only points to it, so the pointer is
        // taken before the move empties `header`.
        mdia->minf->vmhd = header.get();
        minf_children.insert(minf_children.begin(), std::move(header));
    } else {
        auto header = std::make_unique<ZOLT_BOX::BOX_SMHD>();
        mdia->minf->smhd = header.get();
        minf_children.insert(minf_children.begin(), std::move(header));
    }

    ZOLT_BOX::BOX_STBL* const stbl = mdia->minf->stbl;
    if (video) {
        auto* entry = stbl->stsd->AddChild<ZOLT_BOX::BOX_SampleEntryVisual>(
            codec_id == ZOLTMUX::CodecId::AVC ? FourCC("avc1") : FourCC("raw "));
        entry->width = kWidth;
        entry->height = kHeight;
    } else {
        auto* entry = stbl->stsd->AddChild<ZOLT_BOX::BOX_SampleEntryAudio>(FourCC("sowt"));
        entry->channelcount = 1;
        entry->samplesize = 16;
        entry->samplerate = timescale_;
    }
    return S_OK;
}

HRESULT TestStream::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    PASS_IF_FAILED(BuildSampleDescription(trak));
    ZOLT_BOX::BOX_STBL* const stbl = trak->mdia->minf->stbl;
    ZOLTMUX::TickClock ticks(timescale_);
    // At least one sample must have been written, as front() on an empty vector is undefined.
    const REFERENCE_TIME first = written.front().start;
    std::vector<uint32_t> sync_samples;
    for (const ZOLTMUX::WrittenSampleRecord& record : written) {
        // Each delta runs from the previous sample's end to this one's, so a gap between samples
        // lengthens the later one.
        const auto delta = static_cast<uint32_t>(ticks.AdvanceTo(record.end - first));
        // Equal neighbours share an entry: deltas 1024, 1024, 1023 become two samples of 1024 and
        // one of 1023.
        if (stbl->stts->entries.empty() || stbl->stts->entries.back().sample_delta != delta) {
            stbl->stts->entries.push_back({0, delta});
        }
        ++stbl->stts->entries.back().sample_count;
        stbl->stsz->sizes.push_back(record.size);
        if (record.sync) {
            // Sample numbers start at 1, which the size after the push_back gives directly.
            sync_samples.push_back(static_cast<uint32_t>(stbl->stsz->sizes.size()));
        }
    }
    // No table says that every sample is a sync sample.
    if (sync_samples.size() < written.size()) {
        stbl->stss->entries = std::move(sync_samples);
    }
    // Read from the same clock as the deltas, so that the duration agrees with their total.
    trak->mdia->mdhd->duration = ticks.ticks();
    return BuildChunkTable(trak, written, Settings());
}

TestStream* AddTestStream(MP4MuxerStreamList* list, const TrackKind& kind,
                          const platform::Clock* clock) {
    auto stream = std::make_unique<TestStream>(list, kind.kind, kind.timescale, kind.codec);
    stream->SetClock(clock);
    // The list takes ownership; the returned pointer is for the test's use while the list keeps
    // the stream.
    return static_cast<TestStream*>(list->AddStream(std::move(stream)));
}

HRESULT EndRun(MP4MuxerStreamList* list, ZOLTMUX::MP4MuxerWriter* writer) {
    for (const auto& stream : *list) {
        stream->EndOfStream();
    }
    // A braced list is evaluated left to right, so the three calls run in this order, the later
    // ones even when an earlier one fails. The first failure is returned, and success codes such
    // as S_FALSE become S_OK.
    const HRESULT results[] = {writer->WriteStep(true), writer->Finish(),
                               writer->Init(nullptr, nullptr, nullptr)};
    const auto failed = std::ranges::find_if(results, [](HRESULT hr) { return FAILED(hr); });
    return failed == std::end(results) ? S_OK : *failed;
}

}  // namespace test
