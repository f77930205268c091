#include "moduleconfig/MCValidValues.h"

#include "moduleconfig/VariantValue.h"
#include "platform/windows/ComValues.h"

namespace ModuleConfig {

HRESULT MCLimitImpl<unsigned long>::GetItem(VARIANT* value, BSTR* meaning) {
    if (meaning != nullptr) {
        *meaning = platform::MakeBstr(this->meaning()).release();
    }
    if (value != nullptr) {
        ToVariant(value_, value);
    }
    return S_OK;
}

bool MCLimitImpl<unsigned long>::Matches(VARIANT* value) {
    unsigned long given = 0;
    return SUCCEEDED(FromVariant(value, &given)) && given == value_;
}

void MCValidValues::AddLimit(std::unique_ptr<MCParamLimit> limit) {
    VQS_SYS::CAutoLock hold(&lock_);
    limits_.push_back(std::move(limit));
}

MCParamLimit* MCValidValues::GetLimit(size_t index) {
    VQS_SYS::CAutoLock hold(&lock_);
    return index < limits_.size() ? limits_[index].get() : nullptr;
}

size_t MCValidValues::GetCount() {
    VQS_SYS::CAutoLock hold(&lock_);
    return limits_.size();
}

}  // namespace ModuleConfig
