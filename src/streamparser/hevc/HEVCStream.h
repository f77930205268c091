// An HEVC stream of header events, with one handler per kind of header for the engine to
// override.
#pragma once

#include "streamparser/BaseStream.h"
#include "streamparser/hevc/HEVCSei.h"
#include "streamparser/hevc/HEVCSlice.h"

namespace VQS_HEVC {

// The kind of the last header.
enum EHEVCStreamState : uint32_t {
    kStateSPS = 0,
    kStateVPS = 1,
    kStatePPS = 2,
    kStateSlice = 3,
    kStateAccessUnitDelimiter = 4,
    kStateSEI = 5,
};

template <class Header>
using HEVCEvent = VQS::BaseEventParser<Header>;

// Each handler notes the kind of the header, answers its start-code length through `out` and
// returns true; an override does its own work first and then calls the base version.
class HEVCStream : public VQS::CodecStream<EHEVCStreamState> {
public:
    using CodecStream::CodecStream;

    // False, with the state unchanged, for an event of none of these kinds.
    bool OnEvent(const VQS::BaseEvent& event, uint32_t* out) override;

    virtual bool OnVPS(const HEVCEvent<HEVCHdrVPS>& event, uint32_t* out);
    virtual bool OnSPS(const HEVCEvent<HEVCHdrSPS>& event, uint32_t* out);
    virtual bool OnPPS(const HEVCEvent<HEVCHdrPPS>& event, uint32_t* out);
    virtual bool OnSlice(const HEVCEvent<HEVCHdrSlice>& event, uint32_t* out);
    virtual bool OnAccessUnitDelimiter(const HEVCEvent<HEVCHdrAccessUD>& event, uint32_t* out);
    virtual bool OnSEI(const HEVCEvent<HEVCHdrSEI>& event, uint32_t* out);
};

}  // namespace VQS_HEVC
