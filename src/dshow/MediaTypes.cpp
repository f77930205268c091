#include "dshow/MediaTypes.h"

#include <cstring>
#include <new>

namespace dshow {

void ClearMediaType(AM_MEDIA_TYPE& type) noexcept {
    if (type.pbFormat != nullptr) {
        CoTaskMemFree(type.pbFormat);
    }
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
    }
    type = AM_MEDIA_TYPE{};
}

HRESULT CopyMediaType(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source) noexcept {
    target = source;
    target.pbFormat = nullptr;
    target.cbFormat = 0;
    if (source.cbFormat != 0 && source.pbFormat != nullptr) {
        target.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (target.pbFormat == nullptr) {
            target = AM_MEDIA_TYPE{};
            return E_OUTOFMEMORY;
        }
        std::memcpy(target.pbFormat, source.pbFormat, source.cbFormat);
        target.cbFormat = source.cbFormat;
    }
    if (target.pUnk != nullptr) {
        target.pUnk->AddRef();
    }
    return S_OK;
}

AM_MEDIA_TYPE* NewTaskMediaType(const AM_MEDIA_TYPE& source) noexcept {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) {
        return nullptr;
    }
    if (FAILED(CopyMediaType(*type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void DeleteTaskMediaType(AM_MEDIA_TYPE* type) noexcept {
    if (type != nullptr) {
        ClearMediaType(*type);
        CoTaskMemFree(type);
    }
}

namespace {

bool SameFormatBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept {
    if (a.cbFormat != b.cbFormat) {
        return false;
    }
    return a.cbFormat == 0 || (a.pbFormat != nullptr && b.pbFormat != nullptr &&
                               std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

}  // namespace

bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept {
    return IsEqualGUID(a.majortype, b.majortype) && IsEqualGUID(a.subtype, b.subtype) &&
           IsEqualGUID(a.formattype, b.formattype) && SameFormatBlock(a, b);
}

bool MatchesPattern(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern) noexcept {
    const auto fits = [](const GUID& value, const GUID& wanted) {
        return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(value, wanted);
    };
    if (!fits(type.majortype, pattern.majortype) || !fits(type.subtype, pattern.subtype)) {
        return false;
    }
    if (IsEqualGUID(pattern.formattype, GUID_NULL)) {
        return true;
    }
    return IsEqualGUID(type.formattype, pattern.formattype) && SameFormatBlock(type, pattern);
}

bool IsFullySpecified(const AM_MEDIA_TYPE& type) noexcept {
    return !IsEqualGUID(type.majortype, GUID_NULL) && !IsEqualGUID(type.subtype, GUID_NULL) &&
           !IsEqualGUID(type.formattype, GUID_NULL);
}

MediaType::MediaType() noexcept : type_{} {}

MediaType::MediaType(const GUID& major, const GUID& sub) noexcept : type_{} {
    type_.majortype = major;
    type_.subtype = sub;
    type_.bFixedSizeSamples = TRUE;
    type_.lSampleSize = 1;
}

MediaType::MediaType(const AM_MEDIA_TYPE& type) : type_{} {
    if (FAILED(CopyMediaType(type_, type))) {
        throw std::bad_alloc();
    }
}

MediaType::MediaType(const MediaType& other) : MediaType(other.type_) {}

MediaType::MediaType(MediaType&& other) noexcept : type_(other.type_) {
    other.type_ = AM_MEDIA_TYPE{};
}

MediaType& MediaType::operator=(const MediaType& other) {
    if (this != &other) {
        MediaType copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
    if (this != &other) {
        ClearMediaType(type_);
        type_ = other.type_;
        other.type_ = AM_MEDIA_TYPE{};
    }
    return *this;
}

MediaType::~MediaType() {
    ClearMediaType(type_);
}

void MediaType::SetFormat(const GUID& format_type, const void* format, size_t size) {
    BYTE* block = nullptr;
    if (size != 0) {
        block = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(block, format, size);
    }
    if (type_.pbFormat != nullptr) {
        CoTaskMemFree(type_.pbFormat);
    }
    type_.formattype = format_type;
    type_.pbFormat = block;
    type_.cbFormat = static_cast<ULONG>(size);
}

void MediaType::Reset() noexcept {
    ClearMediaType(type_);
}

}  // namespace dshow
