// The module as a COM server: regsvr32 registers it for COM and for the filter mapper, and
// unregisters it again; its objects keep it loaded until the last is released.
#include <gmock/gmock.h>

#include <string>

#include "module/MuxGraph.h"

namespace test {
namespace {

constexpr DWORD kRegsvr32TimeoutMs = 60'000;
// MERIT_DO_NOT_USE: graph building never picks the filter by itself.
constexpr DWORD kMerit = 0x00200000;
constexpr wchar_t kFriendlyName[] = L"Vantrel MP4 Multiplexer";

// Runs regsvr32 silently on the module (with /u to unregister) and gives its exit code.
DWORD Regsvr32(const std::wstring& options) {
    std::wstring command = L"regsvr32.exe /s " + options + L" \"" + ModulePath() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return GetLastError();
    }
    DWORD code = WAIT_TIMEOUT;
    if (WaitForSingleObject(process.hProcess, kRegsvr32TimeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

std::wstring ReadProperty(IPropertyBag* bag, const wchar_t* name) {
    VARIANT value{};
    value.vt = VT_BSTR;
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) {
        text = value.bstrVal;
    }
    VariantClear(&value);
    return text;
}

// What the filter mapper finds: the friendly name of the filter listed under the filter's CLSID,
// empty when it is not listed, for a search with the lowest merit and the pin types given.
struct Search {
    DWORD merit;
    const GUID* input_major;   // null: any filter, with or without inputs
    const GUID* output_major;  // null: likewise for outputs
    const GUID* output_minor;
};

std::wstring FindWithMapper(const Search& search) {
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, Out(mapper)))) {
        ADD_FAILURE() << "no filter mapper";
        return {};
    }
    const GUID inputs[2] = {search.input_major ? *search.input_major : GUID_NULL, GUID_NULL};
    const GUID outputs[2] = {search.output_major ? *search.output_major : GUID_NULL,
                             search.output_minor ? *search.output_minor : GUID_NULL};
    ComPtr<IEnumMoniker> found;
    if (FAILED(mapper->EnumMatchingFilters(
            &found, 0, FALSE, search.merit, search.input_major != nullptr,
            search.input_major ? 1 : 0, inputs, nullptr, nullptr, FALSE,
            search.output_major != nullptr, search.output_major ? 1 : 0, outputs, nullptr,
            nullptr)) ||
        !found) {
        return {};
    }
    wchar_t clsid[40] = {};
    StringFromGUID2(CLSID_ZoltMux, clsid, static_cast<int>(std::size(clsid)));
    for (ComPtr<IMoniker> moniker; found->Next(1, &moniker, nullptr) == S_OK;) {
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, Out(bag))) &&
            _wcsicmp(ReadProperty(bag.Get(), L"CLSID").c_str(), clsid) == 0) {
            return ReadProperty(bag.Get(), L"FriendlyName");
        }
        moniker.Reset();
    }
    return {};
}

TEST(Module, RegistersWithItsMeritAndPinsAndUnregisters) {
    const ComScope com;
    ASSERT_EQ(Regsvr32(L""), 0u);

    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(CLSID_ZoltMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               Out(filter)),
              S_OK);
    filter.Reset();

    // The pins as registered: "In" takes any type, "Output" gives a byte stream, in general or
    // under the movie subtype (MEDIASUBTYPE_QTMovie).
    const struct {
        const char* name;
        Search search;
        bool listed;
    } searches[] = {
        {"at its merit", {kMerit, nullptr, nullptr, nullptr}, true},
        {"above its merit", {kMerit + 1, nullptr, nullptr, nullptr}, false},
        {"with a byte-stream output", {kMerit, nullptr, &MEDIATYPE_Stream, nullptr}, true},
        {"with a movie-subtype output",
         {kMerit, nullptr, &MEDIATYPE_Stream, &MEDIASUBTYPE_QTMovie},
         true},
        {"with a video output", {kMerit, nullptr, &MEDIATYPE_Video, nullptr}, false},
        {"with any input and a byte-stream output",
         {kMerit, &MEDIATYPE_Video, &MEDIATYPE_Stream, nullptr},
         true},
    };
    for (const auto& row : searches) {
        EXPECT_EQ(FindWithMapper(row.search), row.listed ? kFriendlyName : L"") << row.name;
    }

    ASSERT_EQ(Regsvr32(L"/u"), 0u);
    EXPECT_EQ(FindWithMapper({kMerit, nullptr, nullptr, nullptr}), L"");
    EXPECT_EQ(CoCreateInstance(CLSID_ZoltMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               Out(filter)),
              REGDB_E_CLASSNOTREG);
}

TEST(Module, CanUnloadOnceEveryObjectIsReleased) {
    const ComScope com;
    const ModuleExports module = LoadModule();
    ASSERT_TRUE(module.get_class_object != nullptr && module.can_unload_now != nullptr);
    ASSERT_EQ(module.can_unload_now(), S_OK) << "an earlier test left an object alive";

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.get_class_object(CLSID_ZoltMux, IID_IClassFactory, Out(factory)), S_OK);
    EXPECT_EQ(module.can_unload_now(), S_FALSE);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, Out(filter)), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.can_unload_now(), S_FALSE) << "with the filter and a lock";
    filter.Reset();
    EXPECT_EQ(module.can_unload_now(), S_FALSE) << "with a lock";

    ASSERT_EQ(module.get_class_object(CLSID_ZoltMux, IID_IClassFactory, Out(factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.can_unload_now(), S_OK);
}

}  // namespace
}  // namespace test
