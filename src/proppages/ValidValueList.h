// A parameter's valid values with their display texts, as IParamConfig::EnumValidValues gives
// them; the grid's and the "Main" page's drop-down lists are filled from it.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/windows/ComValues.h"
#include "zoltmux.h"

namespace proppages {

class ValidValueList {
public:
    // Asks for the count, then for that many values.
    HRESULT Fetch(IParamConfig* config) {
        long count = 0;
        const HRESULT counted = config->EnumValidValues(&count, nullptr, nullptr);
        if (FAILED(counted) || count <= 0) {
            return counted;
        }
        return Fetch(config, count);
    }
    // For a count that the caller has asked for already.
    HRESULT Fetch(IParamConfig* config, long count) {
        values_ = std::make_unique<platform::VariantArray>(static_cast<size_t>(count));
        texts_ = std::make_unique<platform::BstrArray>(static_cast<size_t>(count));
        return config->EnumValidValues(&count, values_->data(), texts_->data());
    }

    size_t size() const { return values_ != nullptr ? values_->size() : 0; }
    VARIANT* value(size_t index) { return &(*values_)[index]; }
    const wchar_t* text(size_t index) const {
        return (*texts_)[index] != nullptr ? (*texts_)[index] : L"";
    }

private:
    std::unique_ptr<platform::VariantArray> values_;
    std::unique_ptr<platform::BstrArray> texts_;
};

}  // namespace proppages
