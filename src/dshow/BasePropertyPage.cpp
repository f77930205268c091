#include "dshow/BasePropertyPage.h"

#include <cstring>

#include "logging/Failure.h"
#include "platform/Guard.h"

namespace dshow {

BasePropertyPage::BasePropertyPage(IUnknown* outer, int dialog_id, int title_id) noexcept
    : ComObject(outer), dialog_id_(dialog_id), title_id_(title_id) {}

BasePropertyPage::~BasePropertyPage() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

HRESULT BasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IPropertyPage) {
        return GetInterface(static_cast<IPropertyPage*>(this), object);
    }
    return ComObject::NonDelegatingQueryInterface(iid, object);
}

HRESULT BasePropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site != nullptr && site_ != nullptr) {
        return E_UNEXPECTED;
    }
    site_ = site;
    return S_OK;
}

HWND BasePropertyPage::CreateDialogWindow(HWND parent) {
    return CreateDialogParamW(Module::Instance(), MAKEINTRESOURCEW(dialog_id_), parent, &DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

HRESULT BasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (rect == nullptr) {
        return E_POINTER;
    }
    if (window_ != nullptr) {
        return E_UNEXPECTED;
    }
    return Guard([&]() -> HRESULT {
        if (CreateDialogWindow(parent) == nullptr) {
            return LOG_FAILURE(E_OUTOFMEMORY);
        }
        RETURN_IF_FAILED(OnActivate());
        RETURN_IF_FAILED(Move(rect));
        return Show(SW_SHOWNORMAL);
    });
}

HRESULT BasePropertyPage::Deactivate() {
    if (window_ == nullptr) {
        return E_UNEXPECTED;
    }
    return Guard([&]() -> HRESULT {
        const HRESULT result = OnDeactivate();
        DestroyWindow(window_);
        window_ = nullptr;
        return result;
    });
}

HRESULT BasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        // The size of the dialog in pixels is known only once its units are mapped for its font:
        // a copy of it that the page never sees tells.
        const HWND probe = CreateDialogParamW(
            Module::Instance(), MAKEINTRESOURCEW(dialog_id_), GetDesktopWindow(),
            [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        if (probe == nullptr) {
            return LOG_FAILURE(E_FAIL);
        }
        RECT client{};
        GetClientRect(probe, &client);
        DestroyWindow(probe);
        info->cb = sizeof(PROPPAGEINFO);
        info->pszTitle = CopyToTaskMemory(LoadResourceString(title_id_));
        if (info->pszTitle == nullptr) {
            return E_OUTOFMEMORY;
        }
        info->size = {client.right - client.left, client.bottom - client.top};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    });
}

HRESULT BasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count != 0 && objects == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        if (connected_) {
            connected_ = false;
            RETURN_IF_FAILED(OnDisconnect());
        }
        if (count == 0) {
            return S_OK;
        }
        if (objects[0] == nullptr) {
            return E_POINTER;
        }
        RETURN_IF_FAILED(OnConnect(objects[0]));
        connected_ = true;
        return S_OK;
    });
}

HRESULT BasePropertyPage::Show(UINT command) {
    if (window_ == nullptr) {
        return E_UNEXPECTED;
    }
    ShowWindow(window_, static_cast<int>(command));
    InvalidateRect(window_, nullptr, TRUE);
    return S_OK;
}

HRESULT BasePropertyPage::Move(LPCRECT rect) {
    if (rect == nullptr) {
        return E_POINTER;
    }
    if (window_ == nullptr) {
        return E_UNEXPECTED;
    }
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               TRUE);
    return S_OK;
}

HRESULT BasePropertyPage::IsPageDirty() {
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT BasePropertyPage::Apply() {
    if (!connected_) {
        return E_UNEXPECTED;
    }
    if (!dirty_) {
        return S_OK;
    }
    return Guard([&]() -> HRESULT {
        const HRESULT result = OnApplyChanges();
        if (SUCCEEDED(result)) {
            dirty_ = false;
        }
        return result;
    });
}

HRESULT BasePropertyPage::Help(LPCOLESTR) {
    return E_NOTIMPL;
}

HRESULT BasePropertyPage::TranslateAccelerator(MSG*) {
    return E_NOTIMPL;
}

HRESULT BasePropertyPage::OnConnect(IUnknown*) {
    return S_OK;
}

HRESULT BasePropertyPage::OnDisconnect() {
    return S_OK;
}

HRESULT BasePropertyPage::OnActivate() {
    return S_OK;
}

HRESULT BasePropertyPage::OnDeactivate() {
    return S_OK;
}

HRESULT BasePropertyPage::OnApplyChanges() {
    return S_OK;
}

INT_PTR BasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

void BasePropertyPage::SetDirty(bool dirty) {
    dirty_ = dirty;
    if (site_ != nullptr) {
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
}

INT_PTR CALLBACK BasePropertyPage::DialogProc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    auto* page = reinterpret_cast<BasePropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        page = reinterpret_cast<BasePropertyPage*>(lparam);
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        page->window_ = window;
    }
    if (page == nullptr) {
        return FALSE;
    }
    // A window procedure must not let an exception pass into the system's code.
    INT_PTR result = FALSE;
    Guard([&] {
        result = page->OnReceiveMessage(window, message, wparam, lparam);
        return S_OK;
    });
    return result;
}

LPOLESTR CopyToTaskMemory(const std::wstring& text) noexcept {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* const copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

std::wstring LoadResourceString(int id) {
    const wchar_t* text = nullptr;
    // With a length of 0 the call gives a pointer to the resource itself, which is not
    // terminated.
    const int length =
        LoadStringW(Module::Instance(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

}  // namespace dshow
