// The base of every parsed header. Headers are plain values, copied whole.
#pragma once

namespace VQS {

class BaseHeader {
public:
    virtual ~BaseHeader() = default;

    virtual void Reset() = 0;
    virtual bool IsValid() const = 0;
};

class BaseHeaderSimple : public BaseHeader {
public:
    void Reset() override { valid = false; }
    bool IsValid() const override { return valid; }

    bool valid = false;
};

}  // namespace VQS
