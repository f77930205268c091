// The two ends of an event's way: the consumer that parses a unit into one, and the one that
// receives it.
#pragma once

#include "streamparser/BaseEvent.h"

namespace VQS {

class BaseParserConsumer {
public:
    virtual ~BaseParserConsumer() = default;

    // Parses one unit, given with its start code. Null for a unit that is not reported.
    virtual BaseEvent* Consume(uint64_t position, ByteView unit) = 0;

protected:
    // What a consumer keeps for each kind of unit: the last header, and the event that reports it.
    template <class Header>
    struct Record {
        BaseEvent* Report(uint64_t position, ByteView unit) {
            event.SetEvent(&header, position, unit);
            return &event;
        }

        Header header;
        BaseEventParser<Header> event;
    };
};

class BaseEventConsumer {
public:
    virtual ~BaseEventConsumer() = default;

    // False for an event of a kind that this consumer does not know.
    virtual bool OnEvent(const BaseEvent& event, uint32_t* out) = 0;
    virtual bool IsReady() const = 0;
    virtual bool IsEnabled() const { return true; }
    virtual void Reset() = 0;

protected:
    // Calls the one of `handlers` that takes an event of this type, and gives its result.
    template <class Stream, class... Events>
    bool Dispatch(const BaseEvent& event, uint32_t* out,
                  bool (Stream::*... handlers)(const Events&, uint32_t*)) {
        const auto offer = [&]<class Event>(bool (Stream::*handler)(const Event&, uint32_t*)) {
            const auto* const typed = dynamic_cast<const Event*>(&event);
            return typed != nullptr && (static_cast<Stream*>(this)->*handler)(*typed, out);
        };
        return (offer(handlers) || ...);
    }
};

}  // namespace VQS
