// The bases of a codec's stream: its identity and descriptor, and the kind of its last header.
#pragma once

#include <memory>

#include "streamparser/BaseConsumer.h"
#include "streamparser/BaseRelation.h"
#include "streamparser/BaseStreamDescriptor.h"

namespace VQS {

// Names a stream within an MPEG-2 program or transport stream (ISO/IEC 13818-1).
struct StreamId {
    uint32_t program = 0x7FFFFFFF;
    uint8_t stream_id = 0;
    uint8_t sub_stream_id = 0;
    uint32_t pid = 0;
    bool by_pid = false;
};

class BaseStream : public BaseRelation {
public:
    BaseStream() = default;
    explicit BaseStream(const StreamId& id, const BaseStreamDescriptor* descriptor = nullptr)
        : id_(id), descriptor_(descriptor != nullptr ? descriptor->Clone() : nullptr) {}

    const StreamId& GetStreamId() const { return id_; }
    void SetStreamId(const StreamId& id) { id_ = id; }

    BaseStreamDescriptor* GetDescriptor() const { return descriptor_.get(); }
    void SetDescriptor(std::unique_ptr<BaseStreamDescriptor> descriptor) {
        descriptor_ = std::move(descriptor);
    }

private:
    StreamId id_;
    std::unique_ptr<BaseStreamDescriptor> descriptor_;
};

class StreamStateHelper {
public:
    virtual ~StreamStateHelper() = default;

    // The event of the last header; it lives in the consumer that parsed it.
    const BaseEvent* GetEvent() const { return event_; }

protected:
    const BaseEvent* event_ = nullptr;
};

template <class State>
class StreamState : public StreamStateHelper {
public:
    State GetState() const { return state_; }
    void SetState(State state, const BaseEvent* event) {
        state_ = state;
        event_ = event;
    }

private:
    State state_{};
};

// What the streams of the four video codecs have in common. Each adds one handler per kind of
// header, for a user of the library to override, and an OnEvent that dispatches to them.
template <class State>
class CodecStream : public BaseStream, public BaseEventConsumer, public StreamState<State> {
public:
    CodecStream() = default;
    explicit CodecStream(const StreamId& id) : BaseStream(id) {}

    bool IsReady() const override { return true; }
    void Reset() override {}

protected:
    // The body of a handler: notes the header's kind and answers `value` through `out`.
    bool Handled(State state, const BaseEvent& event, uint32_t value, uint32_t* out) {
        this->SetState(state, &event);
        *out = value;
        return true;
    }

    // For a header that knows the length of its start code: that length is the answer.
    template <class Header>
    bool Handled(State state, const BaseEventParser<Header>& event, uint32_t* out) {
        return Handled(state, event, event.GetHeader()->start_code_length, out);
    }
};

}  // namespace VQS
