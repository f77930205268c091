#include "moduleconfig/SettingsStream.h"

#include <windows.h>

#include <oleauto.h>

#include <algorithm>
#include <cstring>

#include "platform/Result.h"
#include "platform/windows/ComValues.h"

namespace ModuleConfig {
namespace {

// A long text is read in pieces, so a damaged length costs no more memory than the stream holds.
constexpr ULONG kReadPiece = 64 * 1024;

}  // namespace

std::optional<ULONG> NumberSize(VARTYPE type) {
    switch (type) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            return 2;
        case VT_I4:
        case VT_R4:
        case VT_ERROR:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return 4;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return 0;
        default:
            return std::nullopt;
    }
}

void SettingsEntry::ToVariant(VARIANT* value) const {
    VariantInit(value);
    if (const std::optional<ULONG> size = NumberSize(type)) {
        value->vt = type;
        // Every numeric member of a VARIANT starts at the same place; pointers stay null.
        std::memcpy(&value->llVal, &bits, *size);
        return;
    }
    value->vt = VT_BSTR;
    value->bstrVal = text ? platform::MakeBstr(*text).release() : nullptr;
}

HRESULT SettingsStreamWriter::WriteBytes(const void* bytes, ULONG size) {
    ULONG written = 0;
    PASS_IF_FAILED(stream_->Write(bytes, size, &written));
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT SettingsStreamWriter::WriteText(const wchar_t* text, size_t chars) {
    if (text == nullptr) {
        return WriteU32(0);
    }
    PASS_IF_FAILED(WriteU32(static_cast<uint32_t>((chars + 1) * sizeof(wchar_t))));
    PASS_IF_FAILED(WriteBytes(text, static_cast<ULONG>(chars * sizeof(wchar_t))));
    return WriteU16(0);
}

HRESULT SettingsStreamWriter::WriteValue(const VARIANT& value) {
    PASS_IF_FAILED(WriteU16(value.vt));
    if (const std::optional<ULONG> size = NumberSize(value.vt)) {
        return WriteBytes(&value.llVal, *size);
    }
    if (value.vt == VT_BSTR) {
        return WriteText(value.bstrVal, SysStringLen(value.bstrVal));
    }
    // Any other type goes as its text, under its own VARTYPE; one without a text as a null string.
    platform::Variant text;
    if (FAILED(VariantChangeType(text.get(), const_cast<VARIANT*>(&value), 0, VT_BSTR))) {
        return WriteU32(0);
    }
    return WriteText(text->bstrVal, SysStringLen(text->bstrVal));
}

HRESULT SettingsStreamReader::ReadBytes(void* bytes, ULONG size) {
    ULONG read = 0;
    const HRESULT result = stream_->Read(bytes, size, &read);
    return SUCCEEDED(result) && read == size ? S_OK : E_FAIL;
}

HRESULT SettingsStreamReader::ReadText(std::optional<std::wstring>* text) {
    uint32_t bytes = 0;
    PASS_IF_FAILED(ReadU32(&bytes));
    if (bytes == 0) {
        text->reset();
        return S_OK;
    }
    // Whole UTF-16 characters and the terminator.
    if (bytes % sizeof(wchar_t) != 0) {
        return E_FAIL;
    }
    std::wstring chars;
    for (size_t left = bytes / sizeof(wchar_t); left > 0;) {
        const size_t piece = std::min<size_t>(left, kReadPiece / sizeof(wchar_t));
        const size_t start = chars.size();
        chars.resize(start + piece);
        PASS_IF_FAILED(
            ReadBytes(chars.data() + start, static_cast<ULONG>(piece * sizeof(wchar_t))));
        left -= piece;
    }
    chars.pop_back();  // the terminator
    *text = std::move(chars);
    return S_OK;
}

HRESULT SettingsStreamReader::ReadEntry(SettingsEntry* entry) {
    PASS_IF_FAILED(ReadGuid(&entry->id));
    PASS_IF_FAILED(ReadU16(&entry->type));
    if (const std::optional<ULONG> size = NumberSize(entry->type)) {
        entry->bits = 0;
        PASS_IF_FAILED(ReadBytes(&entry->bits, *size));
    } else {
        PASS_IF_FAILED(ReadText(&entry->text));
    }
    uint32_t visible = 0;
    PASS_IF_FAILED(ReadU32(&visible));
    entry->visible = visible != 0;
    return S_OK;
}

}  // namespace ModuleConfig
