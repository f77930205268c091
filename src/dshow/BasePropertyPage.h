// The base of the module's property pages: IPropertyPage over a modeless child dialog from the
// module's resources. A page supplies its dialog and title resources and overrides the steps it
// needs: connecting to the object it edits, filling the dialog when it is activated, its messages,
// and applying the changes. The base keeps the page site, the dialog window and the dirty flag.
#pragma once

#include <ocidl.h>

#include <string>

#include <wrl/client.h>

#include "dshow/ComObject.h"
#include "platform/Guard.h"

namespace dshow {

class BasePropertyPage : public ComObject, public IPropertyPage {
public:
    // The dialog and the string with the page's title, as resource ids of the module.
    BasePropertyPage(IUnknown* outer, int dialog_id, int title_id) noexcept;
    ~BasePropertyPage() override;

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT command) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR help_dir) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

protected:
    // The first of the objects that the frame gives; OnDisconnect before the next connection and
    // when the frame lets go.
    virtual HRESULT OnConnect(IUnknown* object);
    virtual HRESULT OnDisconnect();
    // After the dialog is made, and before it is destroyed.
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    // Apply, only while the page is dirty; a success makes it clean.
    virtual HRESULT OnApplyChanges();
    // The dialog's messages, WM_INITDIALOG included; the result is the dialog procedure's. The
    // base handles none.
    virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Sets or clears the dirty flag and tells the site, which then asks IsPageDirty.
    void SetDirty(bool dirty);
    bool dirty() const noexcept { return dirty_; }
    // Null while the page is not active.
    HWND window() const noexcept { return window_; }
    IPropertyPageSite* site() const noexcept { return site_.Get(); }
    bool connected() const noexcept { return connected_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    HWND CreateDialogWindow(HWND parent);

    const int dialog_id_;
    const int title_id_;
    Microsoft::WRL::ComPtr<IPropertyPageSite> site_;
    HWND window_ = nullptr;
    bool dirty_ = false;
    bool connected_ = false;
};

// A task-memory copy of the text, as OLE hands strings to its callers; null when out of memory.
LPOLESTR CopyToTaskMemory(const std::wstring& text) noexcept;
// A string resource of the module; empty when there is none.
std::wstring LoadResourceString(int id);

// The class factory's creation function for a page of type Page, made from the outer unknown alone.
template <class Page>
HRESULT CreatePropertyPage(IUnknown* outer, ObjectRef<ComObject>* object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        auto page = MakeComObject<Page>(outer);
        *object = ObjectRef<ComObject>(page.get());
        return S_OK;
    });
}

}  // namespace dshow
