/*
 * Loads the module under test and makes its objects through the exported class factory entry, with
 * no registration needed. On top of that it gives the page tests a frame window, a page site and a
 * message pump. SetUp must run first, because it starts COM and makes the frame that Activate uses
 * as the page's parent.
 */
#include "proppages/PageFixture.h"

#include <commctrl.h>

namespace test {
namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

GetClassObject ModuleClassObject() {
    // Loaded on the first call and not freed here, so a later GetModuleHandleW for the module
    // finds it.
    static const HMODULE module = LoadLibraryW(ZOLTMUX_MODULE);
    EXPECT_NE(module, nullptr) << "cannot load the module";
    return module == nullptr ? nullptr
                             : reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
                                   GetProcAddress(module, "DllGetClassObject")));
}

}  // namespace

HRESULT TestPageSite::QueryInterface(REFIID iid, void** object) {
    // The pointer is given without an AddRef: the site's count is a constant 1, and its lifetime
    // is that of the fixture that holds it.
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
        *object = static_cast<IPropertyPageSite*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestPageSite::OnStatusChange(DWORD flags) {
    if ((flags & PROPPAGESTATUS_DIRTY) != 0) {
        ++dirty_reports;
    }
    return S_OK;
}

HRESULT TestPageSite::GetLocaleID(LCID* locale) {
    *locale = LOCALE_USER_DEFAULT;
    return S_OK;
}

HRESULT TestPageSite::GetPageContainer(IUnknown** container) {
    *container = nullptr;
    return E_NOTIMPL;
}

template <class Interface>
ComPtr<Interface> CreateFromModule(const CLSID& clsid, REFIID iid) {
    ComPtr<IClassFactory> factory;
    const GetClassObject get = ModuleClassObject();
    if (get == nullptr ||
        FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())))) {
        ADD_FAILURE() << "the module has no factory for the class";
        return nullptr;
    }
    ComPtr<Interface> object;
    EXPECT_EQ(
        factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object.GetAddressOf())),
        S_OK);
    return object;
}

// The template's body is in this file alone, so other files can link only the interfaces
// instantiated here; a further interface needs its own line.
template ComPtr<IBaseFilter> CreateFromModule<IBaseFilter>(const CLSID&, REFIID);
template ComPtr<IPropertyPage> CreateFromModule<IPropertyPage>(const CLSID&, REFIID);

void PageFixture::SetUp() {
    // SUCCEEDED also accepts S_FALSE, the answer when the thread has already entered this
    // apartment.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&controls);
    // Hidden: showing and destroying a top-level window costs a second or two under Wine, and the
    // pages work alike in a hidden frame. A test that reads pixels shows it.
    frame_ = CreateWindowExW(WS_EX_CONTROLPARENT, L"#32770", L"Properties", WS_OVERLAPPEDWINDOW, 0,
                             0, 480, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(frame_, nullptr);
}

void PageFixture::TearDown() {
    DestroyWindow(frame_);
    Pump();
    CoUninitialize();
}

ComPtr<IBaseFilter> PageFixture::CreateFilter() {
    return CreateFromModule<IBaseFilter>(CLSID_ZoltMux, IID_IBaseFilter);
}

ComPtr<IPin> PageFixture::InputPin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    EXPECT_EQ(filter->EnumPins(&pins), S_OK);
    // ReleaseAndGetAddressOf drops the pin of the previous round before Next writes the new one.
    for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
        PIN_DIRECTION direction{};
        pin->QueryDirection(&direction);
        if (direction == PINDIR_INPUT) {
            return pin;
        }
    }
    ADD_FAILURE() << "the filter has no input pin";
    return nullptr;
}

ComPtr<IPropertyPage> PageFixture::CreatePage(const CLSID& clsid, IUnknown* object) {
    ComPtr<IPropertyPage> page = CreateFromModule<IPropertyPage>(clsid, IID_IPropertyPage);
    if (page == nullptr) {
        return nullptr;
    }
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(page->SetObjects(1, &object), S_OK);
    return page;
}

HWND PageFixture::Activate(IPropertyPage* page) {
    PROPPAGEINFO info{};
    EXPECT_EQ(page->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);
    const RECT rect{8, 8, 8 + info.size.cx, 8 + info.size.cy};
    EXPECT_EQ(page->Activate(frame_, &rect, FALSE), S_OK);
    Pump();
    // The frame is made without children, so with one page active its first child is the page's
    // dialog.
    return GetWindow(frame_, GW_CHILD);
}

void PageFixture::Pump(DWORD milliseconds) {
    // The loop tests the signed difference, which stays right when the tick count wraps: until 5
    // and now 0xFFFFFFFB give 10, still to wait. With 0 milliseconds the queue is emptied once,
    // without sleeping.
    const DWORD until = GetTickCount() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (milliseconds != 0) {
            Sleep(10);
        }
    } while (static_cast<LONG>(until - GetTickCount()) > 0);
}

}  // namespace test
