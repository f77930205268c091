#include "proppages/SubclassedWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/Guard.h"

namespace proppages {

SubclassedWindow::~SubclassedWindow() {
    Unsubclass();
}

bool SubclassedWindow::Subclass(HWND window) {
    if (window_ != nullptr || window == nullptr) {
        return false;
    }
    if (!SetWindowSubclass(window, &Procedure, reinterpret_cast<UINT_PTR>(this),
                           reinterpret_cast<DWORD_PTR>(this))) {
        return false;
    }
    window_ = window;
    return true;
}

void SubclassedWindow::Unsubclass() {
    if (window_ != nullptr) {
        RemoveWindowSubclass(window_, &Procedure, reinterpret_cast<UINT_PTR>(this));
        window_ = nullptr;
    }
}

HWND SubclassedWindow::Create(const wchar_t* window_class, HWND parent, const RECT& rect,
                              DWORD style, DWORD ex_style, UINT id, const wchar_t* text) {
    const HWND window = CreateWindowExW(ex_style, window_class, text, style, rect.left, rect.top,
                                        rect.right - rect.left, rect.bottom - rect.top, parent,
                                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return nullptr;
    }
    if (!Subclass(window)) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

void SubclassedWindow::Destroy() {
    if (IsWindow()) {
        DestroyWindow(window_);
    }
    Unsubclass();
}

LRESULT SubclassedWindow::Default(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefSubclassProc(window_, message, wparam, lparam);
}

LRESULT CALLBACK SubclassedWindow::Procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* const object = reinterpret_cast<SubclassedWindow*>(data);
    bool handled = false;
    LRESULT result = 0;
    // No exception may pass into the system's code that called the procedure.
    Guard([&] {
        result = object->OnMessage(message, wparam, lparam, &handled);
        return S_OK;
    });
    if (!handled) {
        result = DefSubclassProc(window, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &Procedure, reinterpret_cast<UINT_PTR>(object));
        if (object->window_ == window) {
            object->window_ = nullptr;
            object->OnFinalMessage();
        }
    }
    return result;
}

std::wstring WindowText(HWND window, int limit) {
    if (limit < 0) {
        limit = GetWindowTextLengthW(window) + 1;
    }
    std::wstring text(static_cast<size_t>(limit), L'\0');
    text.resize(static_cast<size_t>(std::max(GetWindowTextW(window, text.data(), limit), 0)));
    return text;
}

bool ReflectNotification(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    HWND child = nullptr;
    if (message == WM_NOTIFY && lparam != 0) {
        child = reinterpret_cast<const NMHDR*>(lparam)->hwndFrom;
    } else if (message == WM_COMMAND) {
        child = reinterpret_cast<HWND>(lparam);
    }
    if (child == nullptr || !IsWindow(child)) {
        return false;
    }
    *result = SendMessageW(child, message + kReflectedBase, wparam, lparam);
    return true;
}

}  // namespace proppages
