// The public interfaces of the MP4 multiplexer filter. A host includes this header alone to read
// and change the filter's settings and those of its pins.
#pragma once

#include <windows.h>

#include <oaidl.h>
#include <objidl.h>

// One typed setting, identified by a GUID. A set without `effective` changes a pending value that
// the owner's IModuleConfig::CommitChanges makes effective; a set whose VARIANT had to be converted
// answers S_FALSE.
MIDL_INTERFACE("486F726E-5043-49B9-8A0C-C22A2B0524E8")
IParamConfig : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE SetValue(VARIANT * value, BOOL effective) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(VARIANT * value, BOOL effective) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisible(BOOL * visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParamID(GUID * id) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR * name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReadOnly(BOOL * read_only) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(VARIANT * value, BSTR * meaning, BSTR * name,
                                              BOOL * read_only, BOOL * visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefault(VARIANT * value) = 0;
    // No parameter type has a range; every one answers E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE GetRange(VARIANT * minimum, VARIANT * maximum,
                                               VARIANT * step) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumValidValues(long* count, VARIANT* values,
                                                      BSTR* meanings) = 0;
    virtual HRESULT STDMETHODCALLTYPE ValueToText(VARIANT * value, BSTR * text) = 0;
    virtual HRESULT STDMETHODCALLTYPE TextToValue(BSTR text, VARIANT * value) = 0;
};
__CRT_UUID_DECL(IParamConfig, 0x486F726E, 0x5043, 0x49B9, 0x8A, 0x0C, 0xC2, 0x2A, 0x2B, 0x05, 0x24,
                0xE8)

// Told of the parameters that a commit changed. The settings object keeps no reference on it.
struct IModuleConfigListener : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnParamsChanged(ULONG count, const GUID* ids) = 0;
};

// The settings of one object of the module: its parameters by GUID, their commit, and their
// persistence to a stream (IPersistStream) and to the registry.
MIDL_INTERFACE("486F726E-4D43-49B9-8A0C-C22A2B0524E8")
IModuleConfig : public IPersistStream {
public:
    virtual HRESULT STDMETHODCALLTYPE SetValue(const GUID* id, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(const GUID* id, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParamConfig(const GUID* id, IParamConfig** param) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsSupported(const GUID* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetToDefaults() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumParams(long* count, GUID* ids) = 0;
    virtual HRESULT STDMETHODCALLTYPE CommitChanges(VARIANT * context) = 0;
    virtual HRESULT STDMETHODCALLTYPE DiscardChanges() = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToRegistry(HKEY root, const wchar_t* path, BOOL flat) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadFromRegistry(HKEY root, const wchar_t* path,
                                                       BOOL flat) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddListener(IModuleConfigListener * listener) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveListener(IModuleConfigListener * listener) = 0;
};
__CRT_UUID_DECL(IModuleConfig, 0x486F726E, 0x4D43, 0x49B9, 0x8A, 0x0C, 0xC2, 0x2A, 0x2B, 0x05, 0x24,
                0xE8)

// ---------------------------------------------------------------------------------------------
// The multiplexer filter: its class, its property pages and the GUIDs of its settings. A host
// reaches the settings through IModuleConfig on the filter and on each input pin.

// The filter, "Vantrel MP4 Multiplexer".
inline constexpr CLSID CLSID_ZoltMux = {
    0xDF696702, 0xD81B, 0x4250, {0xB0, 0x8F, 0x55, 0x56, 0x60, 0x30, 0x98, 0x49}};
// Its property pages: the filter lists "About" and "Settings", each input pin "Pin".
inline constexpr CLSID CLSID_ZoltMuxAboutPage = {
    0x2D8C316D, 0x1C3F, 0x4108, {0xA2, 0x30, 0x38, 0x1D, 0x38, 0x63, 0x63, 0x88}};
inline constexpr CLSID CLSID_ZoltMuxSettingsPage = {
    0xBDB93B4F, 0xD066, 0x44D7, {0x9F, 0x76, 0x17, 0x22, 0xC3, 0x01, 0x54, 0x04}};
inline constexpr CLSID CLSID_ZoltMuxPinPage = {
    0xEF5A07EE, 0x9DA3, 0x406B, {0x8B, 0xA5, 0xD4, 0x50, 0xC4, 0x53, 0x40, 0xD6}};

// The filter's settings. Each comment gives the parameter's name (also its registry value name),
// its VARIANT type and its default. They take effect when multiplexing next starts.

// "Compatibility", VT_I4, 1: the file's brands and extra boxes; 1 ISOM, 2 ISMA, 3 IPOD, 4 PSP,
// 5 3GPP.
inline constexpr GUID ZOLTMUX_Compatibility = {
    0x34CAF769, 0xD9A0, 0x46E9, {0x8D, 0x12, 0xC2, 0xED, 0x17, 0x01, 0xA5, 0x54}};
// "Index at begining", VT_I4 0 or 1, 0: move the index in front of the media data at the end.
inline constexpr GUID ZOLTMUX_IndexAtBeginning = {
    0x3F0E9030, 0xCE5A, 0x4FD8, {0xB3, 0xBF, 0x1F, 0x62, 0xAC, 0xAB, 0x49, 0x9E}};
// "Fragmented index", VT_I4 0 or 1, 0: write a fragmented file.
inline constexpr GUID ZOLTMUX_FragmentedIndex = {
    0x3C6DC0F3, 0x0A30, 0x4680, {0x8E, 0xDB, 0xC5, 0xE8, 0x7F, 0xF9, 0x26, 0xFD}};
// "Fragment duration", VT_UI4, 30: seconds per fragment.
inline constexpr GUID ZOLTMUX_FragmentDuration = {
    0x96FA4348, 0xC0CF, 0x4A7C, {0x89, 0x74, 0x51, 0x3C, 0xE2, 0x6F, 0xB8, 0x6A}};
// "Current mux time", VT_I8, read-only: the time in 100-ns units up to which the output is written.
inline constexpr GUID ZOLTMUX_CurrentMuxTime = {
    0xE564BB3F, 0x13FB, 0x4874, {0xAA, 0x78, 0xDF, 0x72, 0x0A, 0x89, 0x80, 0x6D}};
// "Multiple decoder configs", VT_I4 0 or 1, 1: several sample descriptions per track.
inline constexpr GUID ZOLTMUX_MultipleDecoderConfigs = {
    0x1ACACAE9, 0xDFE3, 0x47A3, {0x8C, 0x59, 0x86, 0x99, 0x2B, 0x54, 0x36, 0x87}};
// "[Debug] Enable crash dump", VT_INT, 1: a set turns the crash-dump handler on or off at once.
inline constexpr GUID ZOLTMUX_EnableCrashDump = {
    0xEC38446F, 0x340E, 0x402D, {0x9C, 0xEB, 0x7D, 0x4B, 0xEA, 0x1B, 0xA5, 0xB1}};
// "File Name", VT_BSTR, empty: the filter writes this file itself and hides its output pin.
inline constexpr GUID ZOLTMUX_FileName = {
    0x4CA841F6, 0x9677, 0x4D23, {0xB0, 0xBC, 0xD0, 0x33, 0xBB, 0x96, 0xD8, 0xA4}};
// "Crop time template", VT_BSTR, "*:*:*": the wall-clock times at which the output is cut.
inline constexpr GUID ZOLTMUX_CropTimeTemplate = {
    0x02908FA8, 0x2C3F, 0x4BF9, {0xB7, 0x6F, 0x28, 0x62, 0xC7, 0x4C, 0x6E, 0x5A}};
// "Chunk maximum frame count", VT_INT, -1: the most samples per chunk; -1 for no limit.
inline constexpr GUID ZOLTMUX_ChunkMaxFrameCount = {
    0xD2929203, 0x7DD9, 0x4D9D, {0xAA, 0x33, 0x5B, 0xFC, 0x04, 0x26, 0xB5, 0x19}};

// An input pin's settings.

// "Language", VT_BSTR, empty: the track's three-letter ISO 639-2/T code, applied on commit.
inline constexpr GUID ZOLTMUX_PinLanguage = {
    0xED0B95C4, 0xEB26, 0x4F14, {0x99, 0xBE, 0x22, 0xC4, 0x7E, 0x22, 0x96, 0x46}};
// Not a parameter: IModuleConfig::SetValue with a VT_BSTR of three letters gives the track that
// language at once.
inline constexpr GUID ZOLTMUX_PinLanguageCode = {
    0x6B8A4CDE, 0x3537, 0x48F2, {0xA9, 0xBC, 0xC7, 0x82, 0x40, 0xFC, 0x16, 0x14}};
