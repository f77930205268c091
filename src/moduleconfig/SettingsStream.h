// The byte layout of a settings stream: a format GUID, the version, the entry count, then one entry
// per writable parameter (its GUID, the VARTYPE, the value by VARTYPE and the visible flag), all
// little-endian. The reader checks every length against what the stream holds.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ModuleConfig {

// One entry of a settings stream as read, before it is applied.
struct SettingsEntry {
    GUID id;
    VARTYPE type;
    // The value of a numeric VARTYPE, in the low bytes.
    uint64_t bits = 0;
    // The value of VT_BSTR and of the VARTYPEs stored as text; none for a null string.
    std::optional<std::wstring> text;
    bool visible = false;

    // The value as a VARIANT: VT_BSTR for the VARTYPEs stored as text.
    void ToVariant(VARIANT* value) const;
};

// Bytes that IStream::Write and Read move; every failure, a short write included, is kept.
class SettingsStreamWriter {
public:
    explicit SettingsStreamWriter(IStream* stream) : stream_(stream) {}

    HRESULT WriteBytes(const void* bytes, ULONG size);
    HRESULT WriteU16(uint16_t value) { return WriteBytes(&value, sizeof value); }
    HRESULT WriteU32(uint32_t value) { return WriteBytes(&value, sizeof value); }
    HRESULT WriteGuid(const GUID& id) { return WriteBytes(&id, sizeof id); }
    // The entry's VARTYPE and value; the visible flag is the caller's.
    HRESULT WriteValue(const VARIANT& value);

private:
    HRESULT WriteText(const wchar_t* text, size_t chars);

    IStream* stream_;
};

class SettingsStreamReader {
public:
    explicit SettingsStreamReader(IStream* stream) : stream_(stream) {}

    // E_FAIL when the stream ends first.
    HRESULT ReadBytes(void* bytes, ULONG size);
    HRESULT ReadU16(uint16_t* value) { return ReadBytes(value, sizeof *value); }
    HRESULT ReadU32(uint32_t* value) { return ReadBytes(value, sizeof *value); }
    HRESULT ReadGuid(GUID* id) { return ReadBytes(id, sizeof *id); }
    HRESULT ReadEntry(SettingsEntry* entry);

private:
    HRESULT ReadText(std::optional<std::wstring>* text);

    IStream* stream_;
};

// The bytes of each VARTYPE that the stream holds as a number: 0 for VT_DISPATCH and VT_UNKNOWN,
// which hold nothing, and none for VT_BSTR and the VARTYPEs stored as text.
std::optional<ULONG> NumberSize(VARTYPE type);

}  // namespace ModuleConfig
