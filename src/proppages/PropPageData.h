// The rows of the "Settings" page: each binds one parameter of the filter to one field of the
// page's edited settings record, and turns the field into the texts that the list shows and back.
// The parameter gives the row its name, its valid values and their texts.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>
#include <utility>

#include <wrl/client.h>

#include "zoltmux.h"

namespace ZOLTMUX {

class PropPageDataBase {
public:
    explicit PropPageDataBase(Microsoft::WRL::ComPtr<IParamConfig> param) noexcept
        : param_(std::move(param)) {}
    virtual ~PropPageDataBase() = default;

    PropPageDataBase(const PropPageDataBase&) = delete;
    PropPageDataBase& operator=(const PropPageDataBase&) = delete;

    // The text that an edit field starts with; empty for a field chosen from a list.
    virtual std::wstring FormatValue() const = 0;
    // The text of the value column.
    virtual std::wstring GetDisplayText() const = 0;
    // Parses typed text into the field; a field chosen from a list ignores it.
    virtual void SetFromText(const std::wstring& text) = 0;
    virtual long GetRaw() const = 0;
    virtual void SetRaw(long value) = 0;

    IParamConfig* param() const noexcept { return param_.Get(); }

    // The parameter's text for `value`, given in the type of the parameter's pending value; empty
    // when the parameter has no text for it.
    std::wstring TextOfValue(long value) const;

private:
    Microsoft::WRL::ComPtr<IParamConfig> param_;
};

template <class T>
class PropPageData;

// A number that is typed in.
template <>
class PropPageData<unsigned long> final : public PropPageDataBase {
public:
    PropPageData(Microsoft::WRL::ComPtr<IParamConfig> param, unsigned long* field) noexcept
        : PropPageDataBase(std::move(param)), field_(field) {}

    std::wstring FormatValue() const override;
    std::wstring GetDisplayText() const override;
    // Leading blanks are skipped and the number ends at the first character that is not a digit;
    // no digits give 0, and a number beyond the range of a 32-bit long gives its nearest end.
    void SetFromText(const std::wstring& text) override;
    long GetRaw() const override { return static_cast<long>(*field_); }
    void SetRaw(long value) override { *field_ = static_cast<unsigned long>(value); }

private:
    unsigned long* field_;
};

// A value that is chosen from the parameter's valid values: an enumeration or a flag.
template <class T>
class PropPageDataEnum final : public PropPageDataBase {
public:
    PropPageDataEnum(Microsoft::WRL::ComPtr<IParamConfig> param, T* field) noexcept
        : PropPageDataBase(std::move(param)), field_(field) {}

    std::wstring FormatValue() const override { return {}; }
    std::wstring GetDisplayText() const override { return TextOfValue(GetRaw()); }
    void SetFromText(const std::wstring&) override {}
    long GetRaw() const override { return static_cast<long>(*field_); }
    void SetRaw(long value) override {
        if constexpr (std::is_same_v<T, bool>) {
            *field_ = value != 0;
        } else {
            *field_ = static_cast<T>(value);
        }
    }

private:
    T* field_;
};

}  // namespace ZOLTMUX
