// The fixture of the filter's tests: COM, a clean settings tree, and a filter made by its class
// factory's creation function, with a graph that records its events.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TestFilters.h"
#include "filter/Filter.h"

namespace test {

// Removes the filter's whole settings tree under HKEY_CURRENT_USER.
void DeleteSettingsTree();

// A new filter; the test fails when it cannot be made.
dshow::ObjectRef<dshow::ComObject> NewFilter();

inline ZOLTMUX::Filter* AsFilter(const dshow::ObjectRef<dshow::ComObject>& object) {
    return static_cast<ZOLTMUX::Filter*>(object.get());
}

std::wstring PinName(IPin* pin);

// Sets and commits one setting through IModuleConfig.
HRESULT SetSetting(IModuleConfig* config, const GUID& id, VARIANT value);
VARIANT IntValue(int value);
VARIANT TextValue(const wchar_t* text);  // the caller frees the BSTR (see SetSetting)

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Joins the graph, connects a source to the first free input and, unless null, the sink.
    void Connect(TestSource* source, TestSink* sink);

    // The filter that SetUp makes; by default through its class factory's creation function.
    virtual dshow::ObjectRef<dshow::ComObject> MakeFilter() { return NewFilter(); }

    IModuleConfig* config();
    // Releases the filter before the test ends, as a host does (its settings are saved).
    void TearDownFilterOnly();

    TestGraph graph;
    dshow::ObjectRef<dshow::ComObject> object;
    ZOLTMUX::Filter* filter = nullptr;

private:
    Microsoft::WRL::ComPtr<IModuleConfig> config_;
};

}  // namespace test
