// AM_MEDIA_TYPE as a value: an owner that copies and frees the format block and the format object
// by the documented rules (the block lives in COM task memory, pUnk holds a reference), and the
// helpers for the task-memory media types that IEnumMediaTypes hands out.
#pragma once

#include <dshow.h>

#include <cstddef>
#include <utility>

namespace dshow {

// Frees what `type` owns (its format block and format object) and leaves it zeroed. The record
// itself is not freed.
void ClearMediaType(AM_MEDIA_TYPE& type) noexcept;

// Makes `target` a deep copy of `source`; `target` must not own anything. E_OUTOFMEMORY leaves
// it zeroed.
HRESULT CopyMediaType(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source) noexcept;

// A copy of `source` in task memory, as IEnumMediaTypes::Next returns it; null when out of memory.
AM_MEDIA_TYPE* NewTaskMediaType(const AM_MEDIA_TYPE& source) noexcept;

// Frees a media type that came from task memory, with what it owns. Null is allowed.
void DeleteTaskMediaType(AM_MEDIA_TYPE* type) noexcept;

// Same major type, subtype, format type and format block, byte for byte.
bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept;

// Whether `type` fits a partly given `pattern`, whose GUID_NULL major type, subtype or format type
// stands for any. A pattern with a format type requires the same format block as well.
bool MatchesPattern(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern) noexcept;

// Whether major type, subtype and format type are all given.
bool IsFullySpecified(const AM_MEDIA_TYPE& type) noexcept;

// An AM_MEDIA_TYPE that owns its format block. Copying copies the block; the format object, when
// there is one, is shared by reference counting.
class MediaType {
public:
    MediaType() noexcept;
    MediaType(const GUID& major, const GUID& sub) noexcept;
    // Throws std::bad_alloc when the format block cannot be copied.
    explicit MediaType(const AM_MEDIA_TYPE& type);
    MediaType(const MediaType& other);
    MediaType(MediaType&& other) noexcept;
    MediaType& operator=(const MediaType& other);
    MediaType& operator=(MediaType&& other) noexcept;
    ~MediaType();

    // Replaces the format type and block with a copy of `size` bytes at `format`. Throws
    // std::bad_alloc when out of memory.
    void SetFormat(const GUID& format_type, const void* format, size_t size);
    // Frees everything and starts again as GUID_NULL throughout.
    void Reset() noexcept;

    AM_MEDIA_TYPE& get() noexcept { return type_; }
    const AM_MEDIA_TYPE& get() const noexcept { return type_; }
    AM_MEDIA_TYPE* operator->() noexcept { return &type_; }
    const AM_MEDIA_TYPE* operator->() const noexcept { return &type_; }

    bool operator==(const MediaType& other) const noexcept {
        return SameMediaType(type_, other.type_);
    }

private:
    AM_MEDIA_TYPE type_;
};

}  // namespace dshow
