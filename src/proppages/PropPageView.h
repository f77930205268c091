// The list of the "Settings" page: a two-column report list of parameter names and value texts,
// one row per bound field, and the in-place editors that open over a row's value (an edit field
// for a number, a drop-down list for a parameter with valid values). The editors change only the
// page's edited record; the page applies it.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "proppages/PropPageData.h"
#include "proppages/SubclassedWindow.h"

namespace ZOLTMUX {

// An editor over one row's value. Enter, Tab and a loss of focus store what it holds, Escape
// leaves the field as it was; each of them closes the control and tells the list, which then lets
// the editor go. Every editor starts ready to store on a loss of focus, whatever the one before it
// was left with.
class PropPageViewBaseControl : public proppages::SubclassedWindow {
public:
    // Sent (or posted) to the control: close it, keeping what it holds.
    static constexpr UINT kCloseMessage = WM_USER + 1;
    // Posted to the list by a control that has closed; the wparam is the control's window.
    static constexpr UINT kClosedMessage = WM_APP + 1;

    PropPageViewBaseControl(PropPageDataBase* data, HWND list, UINT id) noexcept
        : data_(data), list_(list), id_(id) {}
    ~PropPageViewBaseControl() override;

    // Stores the control's text into the row's field; nothing when the control holds none.
    virtual void CommitText() {}

    // Stores what the control holds when `commit`, gives the focus back to the list and closes
    // the control. Only the first call acts, so nothing is stored twice.
    void Finish(bool commit);

    PropPageDataBase* data() const noexcept { return data_; }
    // The control's window, kept after it is destroyed to match the message that tells of it.
    HWND control() const noexcept { return control_; }

protected:
    // For the derived constructors, once the control exists.
    void Adopt(HWND control) noexcept { control_ = control; }
    HWND list() const noexcept { return list_; }
    UINT id() const noexcept { return id_; }

    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

private:
    PropPageDataBase* data_;
    HWND list_;
    UINT id_;
    HWND control_ = nullptr;
    bool finished_ = false;
};

// An edit field with the field's number, all of it selected.
class PropPageViewTEdit final : public PropPageViewBaseControl {
public:
    PropPageViewTEdit(HWND list, const RECT& rect, PropPageDataBase* data, UINT id);
    void CommitText() override;
};

// A drop-down list of the parameter's valid values, dropped down, with the field's value chosen.
class PropPageViewList final : public PropPageViewBaseControl {
public:
    PropPageViewList(HWND list, const RECT& rect, PropPageDataBase* data, UINT id, long count);
    void CommitText() override;
};

class PropPageView final : private proppages::SubclassedWindow {
public:
    // The control id of the editors that F2 and a double click open.
    static constexpr UINT kEditorId = 3;

    PropPageView() = default;
    ~PropPageView() override;

    // The list over `rect` of `parent`, with its two columns; false when it cannot be made.
    bool Create(HWND parent, const RECT& rect, UINT id);
    bool Exists() const noexcept { return IsWindow(); }
    HWND list() const noexcept { return hwnd(); }

    // Adds a row for the data, which the view then owns; a parameter that is not visible gets no
    // row.
    HRESULT AddRow(std::unique_ptr<PropPageDataBase> data);
    void UpdateRowText(int row, const PropPageDataBase* data);
    void RefreshRows();
    // Opens the editor that suits the focused row's parameter, with control id `id`.
    void StartEdit(UINT id);
    // Stores what the open editor holds and closes it.
    void CloseEditor();
    // Closes the editor, destroys the list and lets the rows go.
    void Destroy();

private:
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
    PropPageDataBase* RowData(int row) const;

    std::vector<std::unique_ptr<PropPageDataBase>> rows_;
    int edited_row_ = -1;
    std::unique_ptr<PropPageViewBaseControl> editor_;
};

}  // namespace ZOLTMUX
