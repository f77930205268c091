// An event carries one unit's place, bytes, time and parsed header from the consumer that parsed
// it to the stream that uses it. It owns nothing, and is valid until that consumer's next unit.
#pragma once

#include "platform/Bytes.h"
#include "platform/ReferenceTime.h"

namespace VQS {

class BaseEvent {
public:
    BaseEvent() = default;
    BaseEvent(uint64_t position, ByteView data, uint8_t flag = 0) { Set(position, data, flag); }
    virtual ~BaseEvent() = default;

    // Keeps the time, and clears the second one.
    void Set(uint64_t position, ByteView data, uint8_t flag = 0) {
        position_ = position;
        data_ = data;
        flag_ = flag;
        second_time = kNoTime;
        second_flag = 0;
    }

    uint64_t GetPosition() const { return position_; }
    ByteView GetData() const { return data_; }
    size_t GetSize() const { return data_.size(); }
    uint8_t GetFlag() const { return flag_; }

    // The parsers know no times: whoever feeds the consumer sets this.
    REFERENCE_TIME time = kNoTime;
    // A second time and flag that a container format may give a unit; nothing reads them yet.
    REFERENCE_TIME second_time = kNoTime;
    uint8_t second_flag = 0;

private:
    uint64_t position_ = 0;
    ByteView data_;
    uint8_t flag_ = 0;
};

// The event's own type tells the stream which header it carries.
template <class Header>
class BaseEventParser final : public BaseEvent {
public:
    // Keeps both times.
    void SetEvent(const Header* header, uint64_t position, ByteView data, uint8_t flag = 0) {
        const REFERENCE_TIME kept = second_time;
        header_ = header;
        Set(position, data, flag);
        second_time = kept;
    }

    const Header* GetHeader() const { return header_; }

private:
    const Header* header_ = nullptr;
};

}  // namespace VQS
