// The list of values a parameter offers, each with its display text, and the hook through which a
// parameter type can refuse a value.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/Lock.h"

namespace ModuleConfig {

// One valid value and its display text.
class MCParamLimit {
public:
    explicit MCParamLimit(const wchar_t* meaning) : meaning_(meaning) {}
    virtual ~MCParamLimit() = default;

    // Writes the value and a new copy of the meaning; either output may be null.
    virtual HRESULT GetItem(VARIANT* value, BSTR* meaning) = 0;
    // Converts `value` in place to the limit's type and compares; false when it does not convert.
    virtual bool Matches(VARIANT* value) = 0;

    const wchar_t* meaning() const { return meaning_; }

private:
    const wchar_t* meaning_;
};

template <class T>
class MCLimitImpl;

// Every valid value of the module is an unsigned 32-bit one, booleans and enumerations included.
template <>
class MCLimitImpl<unsigned long> : public MCParamLimit {
public:
    MCLimitImpl(unsigned long value, const wchar_t* meaning)
        : MCParamLimit(meaning), value_(value) {}

    HRESULT GetItem(VARIANT* value, BSTR* meaning) override;
    bool Matches(VARIANT* value) override;

    unsigned long value() const { return value_; }

private:
    unsigned long value_;
};

// The valid values of one parameter in the order they were added.
class MCValidValues {
public:
    MCValidValues() = default;
    virtual ~MCValidValues() = default;

    MCValidValues(const MCValidValues&) = delete;
    MCValidValues& operator=(const MCValidValues&) = delete;

    void AddLimit(std::unique_ptr<MCParamLimit> limit);
    // Null when `index` is out of range.
    MCParamLimit* GetLimit(size_t index);
    size_t GetCount();

private:
    VQS_SYS::CCritSec lock_;
    std::vector<std::unique_ptr<MCParamLimit>> limits_;
};

// Lets a parameter type refuse a value before it is set.
class MCValueValidator {
public:
    virtual ~MCValueValidator() = default;
    virtual bool Accept(VARIANT* value, BOOL effective) = 0;
};

}  // namespace ModuleConfig
