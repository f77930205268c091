// The built module as a host loads it: its class objects, its unloading, its registration and its
// version information.
#include <gtest/gtest.h>

#include <dshow.h>

#include <optional>
#include <string>

#include <wrl/client.h>

#include "module/MuxGraph.h"
#include "zoltmux.h"

namespace test {
namespace {

// The registry key under which IFilterMapper2 lists the filters of a category (here DirectShow
// filters, CLSID_LegacyAmFilterCategory).
constexpr const wchar_t* kFilterInstanceKey =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
    L"{DF696702-D81B-4250-B08F-555660309849}";
constexpr const wchar_t* kServerKey =
    L"CLSID\\{DF696702-D81B-4250-B08F-555660309849}\\InprocServer32";

// What IFilterMapper2 recorded of the filter: its merit (REGFILTER2 as the mapper stores it: the
// version, then the merit) and its name; nothing when it is not listed.
struct Listing {
    DWORD merit = 0;
    std::wstring name;
};

// Reads the registry directly instead of asking the mapper. A value that is missing, larger than
// the buffer or too short to hold a merit counts as not listed, while a missing name only leaves
// the name empty.
std::optional<Listing> FilterListing() {
    BYTE data[4096] = {};
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CLASSES_ROOT, kFilterInstanceKey, L"FilterData", RRF_RT_REG_BINARY,
                     nullptr, data, &size) != ERROR_SUCCESS ||
        size < 8) {
        return std::nullopt;
    }
    Listing listing;
    // The merit is the second 32-bit field, bytes 4 to 7, hence the minimum of 8 bytes above.
    memcpy(&listing.merit, data + 4, sizeof(listing.merit));
    wchar_t name[256] = {};
    // The size is in bytes and is both input and output. The first call left the length of
    // FilterData in it, so it must be set again for this buffer.
    size = sizeof(name);
    if (RegGetValueW(HKEY_CLASSES_ROOT, kFilterInstanceKey, L"FriendlyName", RRF_RT_REG_SZ, nullptr,
                     name, &size) == ERROR_SUCCESS) {
        listing.name = name;
    }
    return listing;
}

// Loads the module at run time and reaches it through its exports, as COM would. GoogleTest makes
// a new fixture for each test, so every test does its own load and free.
class ModuleTest : public ::testing::Test {
protected:
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using NoArguments = HRESULT(STDAPICALLTYPE*)();

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        module = LoadLibraryW(ModulePath().c_str());
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        // The tests keep their interface pointers in locals, which are released before this runs.
        // A pointer kept in the fixture would outlive the module's code.
        FreeLibrary(module);
        CoUninitialize();
    }

    template <class Function>
    Function Export(const char* name) {
        // The template argument must match the export's real signature, as the cast checks
        // nothing. A name that is not exported gives null.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    HMODULE module = nullptr;
};

// Follows the module's answer to DllCanUnloadNow from live objects to none. Each pointer that
// outlives its use would turn the last answer into S_FALSE.
TEST_F(ModuleTest, HandsOutFactoriesForItsFourClassesOnlyAndUnloadsWhenNothingIsAlive) {
    const auto get_class_object = Export<GetClassObject>("DllGetClassObject");
    const auto can_unload = Export<NoArguments>("DllCanUnloadNow");
    ASSERT_NE(get_class_object, nullptr);
    ASSERT_NE(can_unload, nullptr);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(get_class_object(CLSID_ZoltMux, IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    ComPtr<IModuleConfig> config;
    EXPECT_EQ(filter.As(&config), S_OK);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ZoltMux);
    // The factory, the filter and its second interface are all still held here.
    EXPECT_EQ(can_unload(), S_FALSE);

    for (const CLSID* page :
         {&CLSID_ZoltMuxAboutPage, &CLSID_ZoltMuxSettingsPage, &CLSID_ZoltMuxPinPage}) {
        // Declared inside the loop, so each page's factory is released before the next is
        // requested and none is left for the final check.
        ComPtr<IClassFactory> page_factory;
        EXPECT_EQ(get_class_object(*page, IID_PPV_ARGS(&page_factory)), S_OK);
    }
    ComPtr<IClassFactory> none;
    EXPECT_EQ(get_class_object(GUID_NULL, IID_PPV_ARGS(&none)), CLASS_E_CLASSNOTAVAILABLE);

    // The config pointer is a reference to the filter as well, so resetting the filter pointer
    // alone would not destroy it.
    config.Reset();
    filter.Reset();
    factory.Reset();
    EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(ModuleTest, AParameterHeldAfterItsFilterIsGoneKeepsTheModuleLoaded) {
    const auto get_class_object = Export<GetClassObject>("DllGetClassObject");
    const auto can_unload = Export<NoArguments>("DllCanUnloadNow");
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(get_class_object(CLSID_ZoltMux, IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<IModuleConfig> config;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&config)), S_OK);
    // The factory and the config go first, so that the parameter is the only thing left that can
    // hold the module.
    factory.Reset();
    ComPtr<IParamConfig> param;
    ASSERT_EQ(config->GetParamConfig(&ZOLTMUX_Compatibility, &param), S_OK);
    config.Reset();

    // Unloaded now, the module would take the code of the parameter's Release with it.
    EXPECT_EQ(can_unload(), S_FALSE);
    param.Reset();
    EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(ModuleTest, RegistersTheServerAndTheFilterWithItsMeritAndUnregistersThem) {
    // This writes to the machine's real registry, and the unregistering below is part of the test
    // as well as its cleanup.
    ASSERT_EQ(Export<NoArguments>("DllRegisterServer")(), S_OK);

    // A null value name reads the key's default value, where COM looks up the server's path. Only
    // the file name is compared, since the directory depends on where the module was built.
    wchar_t server[MAX_PATH] = {};
    DWORD size = sizeof(server);
    ASSERT_EQ(
        RegGetValueW(HKEY_CLASSES_ROOT, kServerKey, nullptr, RRF_RT_REG_SZ, nullptr, server, &size),
        ERROR_SUCCESS);
    EXPECT_NE(std::wstring(server).find(L"zoltmux.ax"), std::wstring::npos);

    const std::optional<Listing> listing = FilterListing();
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->merit, 0x00200000u);
    EXPECT_EQ(listing->name, L"Vantrel MP4 Multiplexer");

    ASSERT_EQ(Export<NoArguments>("DllUnregisterServer")(), S_OK);
    // The open is expected to fail, so there is no key to close.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_FALSE(FilterListing().has_value());
}

// Uses the filter's own IAMovieSetup in place of the module's registration exports, and expects
// the same merit and name in the listing.
TEST_F(ModuleTest, TheFilterRegistersItselfWithTheMapperWhenAHostAsksIt) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(Export<GetClassObject>("DllGetClassObject")(CLSID_ZoltMux, IID_PPV_ARGS(&factory)),
              S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(filter.As(&setup), S_OK);

    ASSERT_EQ(setup->Register(), S_OK);
    const std::optional<Listing> listing = FilterListing();
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->merit, 0x00200000u);
    EXPECT_EQ(listing->name, L"Vantrel MP4 Multiplexer");
    // The filter alone: the COM server's keys are the module's to write.
    HKEY key = nullptr;
    // This holds only where the server is not registered beforehand; the registration test above
    // removes its keys when it completes.
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key), ERROR_SUCCESS);

    ASSERT_EQ(setup->Unregister(), S_OK);
    EXPECT_FALSE(FilterListing().has_value());
}

TEST_F(ModuleTest, CarriesItsVersionInformation) {
    wchar_t path[MAX_PATH] = {};
    // Asking the loaded module for its path makes sure that the file examined is the one under
    // test.
    GetModuleFileNameW(module, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    // The string serves as a plain byte buffer. VerQueryValueW returns a pointer into it, so it
    // must outlive the use of text.
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
    void* text = nullptr;
    UINT length = 0;
    // The path names one language and code page table, so the query fails if the description is
    // stored only under another.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription", &text,
                               &length));
    EXPECT_STREQ(static_cast<const wchar_t*>(text), L"Vantrel MP4 Multiplexer");
}

}  // namespace
}  // namespace test
