// The in-place editors of the property grid. Each row object of the grid is one of these: it makes
// its control over the value cell when the row is activated, shows the parameter's pending value in
// it, writes what the user chose back as a pending value when the edit ends, and tells the grid,
// which then destroys the control. The row object outlives its controls.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "proppages/PropertyView.h"
#include "proppages/SubclassedWindow.h"

namespace proppages {

// A window of an editor whose messages go to a handler of the editor.
class ContainedWindow : public SubclassedWindow {
public:
    using Handler = std::function<LRESULT(UINT, WPARAM, LPARAM, bool*)>;

    ContainedWindow() = default;
    explicit ContainedWindow(Handler handler) : handler_(std::move(handler)) {}

    LRESULT CallDefault(UINT message, WPARAM wparam, LPARAM lparam) {
        return Default(message, wparam, lparam);
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
        return handler_ ? handler_(message, wparam, lparam, handled) : 0;
    }

private:
    Handler handler_;
};

// A row with an editor control: the steps that every editor shares.
class CBaseParameter : public CParameter {
public:
    CBaseParameter(IParamConfig* config, uint64_t user_data);
    ~CBaseParameter() override;

    HWND Create(HWND parent, const RECT& cell) override;
    bool Attach(HWND control) override;
    void Detach() override;
    void Enable(bool enable) override;
    bool Commit(int direction) override;

    // Writes the control's value to the parameter as a pending value.
    virtual bool Store() = 0;
    // Shows the parameter's pending value in the control.
    virtual bool Load() = 0;

    HWND control_window() const noexcept { return control_.hwnd(); }
    bool skip_store() const noexcept { return skip_store_; }

protected:
    // The control itself, over `cell` of `parent`.
    virtual HWND CreateControl(HWND parent, const RECT& cell) = 0;
    // Once the control has its font, before the value is shown: the controls that go with it.
    virtual void OnCreated(const RECT& /*cell*/) {}
    // Once the value is shown and the control has the focus.
    virtual void OnOpened() {}
    // Attach and Detach of an existing control: what goes with it.
    virtual void OnAttached() {}
    virtual void OnDetaching() {}
    // What most editors do: they want all keys; Enter moves the focus to the grid and so ends
    // the edit, Escape discards it first; losing the focus to a window that is not the editor's
    // own ends it.
    virtual LRESULT OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
    // A focus loss to one of the editor's own windows does not end the edit.
    virtual bool IsOwnWindow(HWND /*window*/) const { return false; }
    // Ends the edit: stores the control's value and tells the grid.
    virtual void OnFocusLost() { Commit(kStoreValue); }

    ContainedWindow& control() noexcept { return control_; }
    HWND grid() const { return GetParent(control_.hwnd()); }
    void set_skip_store(bool skip) noexcept { skip_store_ = skip; }
    BYTE* skip_store_byte() noexcept { return &skip_store_; }

private:
    ContainedWindow control_;
    BYTE skip_store_ = 0;
};

// An edit field over the value cell.
class CEditParameter : public CBaseParameter {
public:
    using CBaseParameter::CBaseParameter;

    bool Store() override;
    bool Load() override;

protected:
    HWND CreateControl(HWND parent, const RECT& cell) override;
    void OnOpened() override;
    // Stores only what the user changed.
    void OnFocusLost() override;

    // The room kept free at the right of the text, for a control beside it.
    virtual int RightMargin(const RECT& /*cell*/) const { return 0; }

private:
    bool IsModified();

    // What Load showed: a change that the edit does not report (an up-down's) still counts.
    std::wstring loaded_text_;
};

// An edit field with an up-down control for whole numbers from 0.
class CSpinEditParameter : public CEditParameter {
public:
    CSpinEditParameter(IParamConfig* config, uint64_t user_data);
    ~CSpinEditParameter() override;

    HWND Spin() const noexcept { return spin_.hwnd(); }

protected:
    int RightMargin(const RECT& cell) const override;
    bool IsOwnWindow(HWND window) const override;
    void OnCreated(const RECT& cell) override;
    void OnAttached() override;
    void OnDetaching() override;
    LRESULT OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

private:
    void CreateSpin(const RECT& cell);
    void DestroySpin();

    ContainedWindow spin_;
};

// An edit field with a push button at its right that invokes the row.
class CBaseInvokeParameter : public CEditParameter {
public:
    CBaseInvokeParameter(IParamConfig* config, uint64_t user_data);

    // Asks the grid to invoke the row; the edit's skip-store flag is the cancel byte.
    virtual void Invoke();
    virtual void DrawButton(const DRAWITEMSTRUCT& item) = 0;

    HWND Button() const noexcept { return button_.hwnd(); }

protected:
    int RightMargin(const RECT& cell) const override;
    bool IsOwnWindow(HWND window) const override;
    void OnCreated(const RECT& cell) override;
    LRESULT OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

private:
    LRESULT OnButtonMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);

    ContainedWindow button_;
};

class CButtonParameter : public CBaseInvokeParameter {
public:
    using CBaseInvokeParameter::CBaseInvokeParameter;

    void DrawButton(const DRAWITEMSTRUCT& item) override;
};

// A button edit whose button reads "...", for a path to choose.
class CPathParameter : public CButtonParameter {
public:
    using CButtonParameter::CButtonParameter;

    void DrawButton(const DRAWITEMSTRUCT& item) override;
};

// A drop-down list of the parameter's valid values.
class CComboParameter : public CBaseParameter {
public:
    using CBaseParameter::CBaseParameter;

    bool Store() override;
    bool Load() override;

protected:
    HWND CreateControl(HWND parent, const RECT& cell) override;
    void OnOpened() override;
    LRESULT OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

    virtual DWORD ComboStyle() const { return CBS_DROPDOWNLIST; }
    // Sets the entry `selection` (the value behind it when it carries one) or else `text`.
    bool StoreChoice(int selection, const std::wstring& text);
    std::wstring EntryText(int index) const;

private:
    // The entries' own references, which their item data point at while the list shows them.
    std::vector<Microsoft::WRL::ComPtr<IUnknown>> entry_objects_;
};

// An editable drop-down of the valid values, which completes a typed letter to an entry.
class CComboEditParameter : public CComboParameter {
public:
    CComboEditParameter(IParamConfig* config, uint64_t user_data);

    bool Store() override;
    bool Load() override;

    HWND Edit() const noexcept { return edit_.hwnd(); }

protected:
    DWORD ComboStyle() const override { return CBS_DROPDOWN; }
    void OnCreated(const RECT& cell) override;
    void OnAttached() override;
    void OnDetaching() override;

private:
    LRESULT OnEditMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
    bool AutoComplete(wchar_t typed);
    void TakeEdit();
    std::wstring EditText() const;

    ContainedWindow edit_;
};

// A time picker that can also hold no time.
class CTimeParameter : public CBaseParameter {
public:
    using CBaseParameter::CBaseParameter;

    bool Store() override;
    bool Load() override;

protected:
    HWND CreateControl(HWND parent, const RECT& cell) override;
    bool IsOwnWindow(HWND window) const override;
    LRESULT OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
};

// A check box for a value that is on when it is not zero; no editor type code makes it.
class CCheckParameter : public CBaseParameter {
public:
    using CBaseParameter::CBaseParameter;

    bool Store() override;
    bool Load() override;

protected:
    HWND CreateControl(HWND parent, const RECT& cell) override;
};

}  // namespace proppages
