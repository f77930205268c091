// What the tests of the property pages stand on: the built module loaded into the test, its
// filter and pages made by their CLSIDs, and a frame window with a page site, as a property frame
// gives a page. The tests then work the page's controls with window messages, as a user would.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <strmif.h>

#include <vector>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "zoltmux.h"

namespace test {

using Microsoft::WRL::ComPtr;

// A page site that counts what the page tells it.
class TestPageSite final : public IPropertyPageSite {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

    int dirty_reports = 0;
};

// An object of the module, made through its class factory, as the given interface.
template <class Interface>
ComPtr<Interface> CreateFromModule(const CLSID& clsid, REFIID iid);

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new filter of the module.
    ComPtr<IBaseFilter> CreateFilter();
    // The filter's first input pin.
    ComPtr<IPin> InputPin(IBaseFilter* filter);
    // A page of the module connected to `object`, with the fixture's site.
    ComPtr<IPropertyPage> CreatePage(const CLSID& clsid, IUnknown* object);
    // Activates the page in the frame and gives the page's dialog window.
    HWND Activate(IPropertyPage* page);
    // Handles the messages that are waiting, for about `milliseconds` (timers included).
    static void Pump(DWORD milliseconds = 0);

    // Hidden until a test shows it.
    HWND frame() const { return frame_; }

    TestPageSite site;

private:
    HWND frame_ = nullptr;
};

}  // namespace test
