/*
 * Gives each test a new filter in a recording graph, with the registry settings removed before and
 * after. SetUp starts COM first, and TearDown drops config_ and the filter before it ends COM.
 * Connect and SetSetting then build on that filter.
 */
#include "FilterFixture.h"

#include "dshow/MediaTypes.h"
#include "filter/SettingsKey.h"

namespace test {

void DeleteSettingsTree() {
    RegDeleteTreeW(HKEY_CURRENT_USER, ZOLTMUX::kSettingsKey);
}

dshow::ObjectRef<dshow::ComObject> NewFilter() {
    dshow::ObjectRef<dshow::ComObject> made;
    EXPECT_EQ(ZOLTMUX::Filter::CreateInstance(nullptr, &made), S_OK);
    return made;
}

std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) {
        return L"<none>";
    }
    // QueryPinInfo adds a reference to the filter it reports, which would otherwise keep the
    // filter alive.
    if (info.pFilter != nullptr) {
        info.pFilter->Release();
    }
    return info.achName;
}

// Takes over the value and clears it even when SetValue fails, so the caller must not free a BSTR
// from TextValue again.
HRESULT SetSetting(IModuleConfig* config, const GUID& id, VARIANT value) {
    HRESULT hr = config->SetValue(&id, &value);
    VariantClear(&value);
    if (FAILED(hr)) {
        return hr;
    }
    return config->CommitChanges(nullptr);
}

VARIANT IntValue(int value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = value;
    return v;
}

VARIANT TextValue(const wchar_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

void FilterTest::SetUp() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Must precede MakeFilter, so that settings left by an earlier run cannot reach the new
    // filter.
    DeleteSettingsTree();
    object = MakeFilter();
    filter = AsFilter(object);
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->JoinFilterGraph(&graph, L"mux"), S_OK);
}

void FilterTest::TearDown() {
    // Released first because it holds a reference to the filter. The null check below covers a
    // failed SetUp and an earlier TearDownFilterOnly.
    config_.Reset();
    if (filter != nullptr) {
        filter->Stop();
        filter->JoinFilterGraph(nullptr, nullptr);
    }
    filter = nullptr;
    object = {};
    DeleteSettingsTree();
    CoUninitialize();
}

// Leaves COM and the saved settings in place, so a test can make another filter that reads them.
void FilterTest::TearDownFilterOnly() {
    config_.Reset();
    if (filter != nullptr) {
        filter->JoinFilterGraph(nullptr, nullptr);
    }
    filter = nullptr;
    object = {};
}

IModuleConfig* FilterTest::config() {
    if (config_ == nullptr) {
        filter->NonDelegatingQueryInterface(IID_PPV_ARGS(&config_));
    }
    return config_.Get();
}

void FilterTest::Connect(TestSource* source, TestSink* sink) {
    source->JoinFilterGraph(&graph, L"source");
    // Takes the last listed input as the free one: with 3 listed, that is GetPin(2).
    const int inputs = static_cast<int>(filter->listed_pin_count());
    IPin* free_input = filter->GetPin(inputs - 1);
    AM_MEDIA_TYPE* pcm = NewPcmType();
    ASSERT_EQ(source->pin()->Connect(free_input, pcm), S_OK);
    dshow::DeleteTaskMediaType(pcm);
    if (sink != nullptr) {
        sink->JoinFilterGraph(&graph, L"sink");
        ASSERT_EQ(filter->output_pin()->Connect(sink->pin(), nullptr), S_OK);
    }
}

}  // namespace test
