// The thin windowing layer of the pages: an object that takes over the messages of one window,
// either a control that it creates or one that exists already (a dialog's control). It stands
// where a windowing template library would: the object's OnMessage sees every message first and
// hands on what it does not handle to the window's own procedure.
#pragma once

#include <windows.h>

#include <string>

namespace proppages {

// The offset of a notification that a parent sends back to the control it came from, so that the
// control's own object can handle it (WM_NOTIFY + kReflectedBase, WM_COMMAND + kReflectedBase).
inline constexpr UINT kReflectedBase = 0x2000;

class SubclassedWindow {
public:
    SubclassedWindow() = default;
    virtual ~SubclassedWindow();

    SubclassedWindow(const SubclassedWindow&) = delete;
    SubclassedWindow& operator=(const SubclassedWindow&) = delete;

    // Takes over the messages of `window`; false when it cannot, or the object holds a window.
    bool Subclass(HWND window);
    // Gives the window its own procedure back; the window lives on.
    void Unsubclass();
    // A new child window of a system class, taken over at once; null when it cannot be made.
    HWND Create(const wchar_t* window_class, HWND parent, const RECT& rect, DWORD style,
                DWORD ex_style = 0, UINT id = 0, const wchar_t* text = L"");
    // Destroys the window, if it still exists.
    void Destroy();

    HWND hwnd() const noexcept { return window_; }
    bool IsWindow() const noexcept { return window_ != nullptr && ::IsWindow(window_); }

protected:
    // Sets `*handled` to true and returns the result for what it handles; anything else goes to
    // the window's own procedure.
    virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) = 0;
    // The window's own procedure, for a handler that adds to it.
    LRESULT Default(UINT message, WPARAM wparam, LPARAM lparam);
    // After the window's last message, once the object has let it go.
    virtual void OnFinalMessage() {}

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data);

    HWND window_ = nullptr;
};

// The text of a window: all of it, or at most `limit` characters less one for the terminator.
std::wstring WindowText(HWND window, int limit = -1);

// Sends a WM_NOTIFY or WM_COMMAND that a parent received from a child back to that child as the
// reflected message. False, with nothing sent, for other messages and messages without a child.
bool ReflectNotification(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

}  // namespace proppages
