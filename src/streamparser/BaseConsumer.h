// The two ends of an event's way: the consumer that parses a unit into one, and the one that
// receives it.
#pragma once

#include <cstdint>
#include <new>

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

    // Parameter sets are kept by their id, which the syntax gives unsigned.
    template <class Map, class Value>
    static bool Store(Map& map, uint32_t id, const Value& value) {
        // A map that cannot grow loses this set only; the stream goes on.
        try {
            map.insert_or_assign(static_cast<int32_t>(id), value);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    template <class Map>
    static const typename Map::mapped_type* Find(const Map& map, uint32_t id) {
        const auto found = map.find(static_cast<int32_t>(id));
        return found != map.end() ? &found->second : nullptr;
    }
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
