/*
 * Shows the settings rows in a two-column list and edits a value in place, in a child window laid
 * over its cell. F2 or a double click leads to StartEdit, which opens a text field or a drop-down
 * list. A finishing editor stores its text in the row's PropPageDataBase, destroys its window and
 * posts kClosedMessage; the list then frees the editor object in CloseEditor and redraws the cell.
 * List items hold plain pointers to the objects that rows_ owns, so those must outlive the items.
 */
#include "proppages/PropPageView.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "logging/Failure.h"
#include "platform/windows/ComValues.h"
#include "proppages/ValidValueList.h"

namespace ZOLTMUX {
namespace {

// The list's styles; the report view with one row chosen at a time.
constexpr DWORD kListStyle =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;
// Names are cut to fit a buffer of this many characters, the terminator included.
constexpr size_t kNameChars = 1024;
// An edit field gives at most this many characters, the terminator included.
constexpr int kEditChars = 264;
// An entry of the drop-down list holds at most this many characters.
constexpr size_t kEntryChars = 259;
// A combo box is created with the height of its opened list included, so this is not the height of
// the closed field.
constexpr int kDropDownHeight = 280;

bool IsFinishingKey(WPARAM key) {
    return key == VK_RETURN || key == VK_TAB || key == VK_ESCAPE;
}

}  // namespace

PropPageViewBaseControl::~PropPageViewBaseControl() {
    // Set before the window goes: losing the focus would otherwise call Finish, and through it
    // CommitText, whose override went with the derived part.
    finished_ = true;
    Destroy();
}

void PropPageViewBaseControl::Finish(bool commit) {
    if (finished_) {
        return;
    }
    // Set before any other step, because moving the focus and destroying the window both send
    // WM_KILLFOCUS, which comes back here while this call still runs.
    finished_ = true;
    if (commit) {
        // Must precede Destroy, since the text is read from the window.
        CommitText();
    }
    // The focus returns to the list only if the editor has it; when the user has clicked
    // elsewhere, it stays there.
    if (IsWindow() && GetFocus() == hwnd()) {
        SetFocus(list_);
    }
    Destroy();
    // The list lets the editor go later, once no call of the editor's own is running.
    PostMessageW(list_, kClosedMessage, reinterpret_cast<WPARAM>(control_), 0);
}

LRESULT PropPageViewBaseControl::OnMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                           bool* handled) {
    switch (message) {
        case WM_GETDLGCODE: {
            // A dialog manager asks before it takes Enter, Tab or Escape for its own buttons.
            const auto* key = reinterpret_cast<const MSG*>(lparam);
            // The pointer is null when the question is not about a particular message.
            if (key != nullptr && key->message == WM_KEYDOWN && IsFinishingKey(key->wParam)) {
                *handled = true;
                // Enter and Tab keep the edit, Escape drops it.
                Finish(key->wParam != VK_ESCAPE);
                return DLGC_WANTALLKEYS;
            }
            break;
        }
        // Reached when no dialog manager has asked about the key beforehand; the keys mean the
        // same.
        case WM_KEYDOWN:
            if (IsFinishingKey(wparam)) {
                *handled = true;
                Finish(wparam != VK_ESCAPE);
                return 0;
            }
            break;
        // Leaving the editor, for instance by a click on another control, keeps the edit. While
        // Finish runs, the flag lets the message pass.
        case WM_KILLFOCUS:
            if (!finished_) {
                *handled = true;
                Finish(true);
                return 0;
            }
            break;
        case WM_COMMAND:
            if (HIWORD(wparam) != CBN_SELENDOK && HIWORD(wparam) != CBN_SELENDCANCEL) {
                break;
            }
            [[fallthrough]];
        case kCloseMessage:
            *handled = true;
            Finish(true);
            return 0;
        default:
            break;
    }
    return 0;
}

PropPageViewTEdit::PropPageViewTEdit(HWND list, const RECT& rect, PropPageDataBase* data, UINT id)
    : PropPageViewBaseControl(data, list, id) {
    // No ES_AUTOHSCROLL: typing stops at the field's width.
    const HWND edit = Create(L"Edit", list, rect, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, id,
                             data->FormatValue().c_str());
    if (edit == nullptr) {
        // The editor then has no window, and CommitText does nothing.
        return;
    }
    Adopt(edit);
    SendMessageW(edit, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), FALSE);
    SetFocus(edit);
    // Selects the whole text, so that typing replaces the old value.
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

void PropPageViewTEdit::CommitText() {
    if (!IsWindow()) {
        return;
    }
    const std::wstring text = proppages::WindowText(hwnd(), kEditChars);
    // An emptied field keeps the old value; parsing the empty text would store 0.
    if (!text.empty()) {
        data()->SetFromText(text);
    }
}

PropPageViewList::PropPageViewList(HWND list, const RECT& rect, PropPageDataBase* data, UINT id,
                                   long count)
    : PropPageViewBaseControl(data, list, id) {
    proppages::ValidValueList values;
    const HRESULT fetched = values.Fetch(data->param(), count);
    // Moved up and left by the list's edge so that its frame lies over the cell's, and one edge
    // narrower so that it stays inside the list.
    const int edge = GetSystemMetrics(SM_CXEDGE);
    const int left = rect.left - edge;
    const int top = rect.top - GetSystemMetrics(SM_CYBORDER) - edge;
    // With an edge of 2 and a border of 1, a cell from (100, 40) to (200, 58) gives a box from
    // (98, 37) to (196, 317).
    const RECT place{left, top, left + (rect.right - rect.left) - edge, top + kDropDownHeight};
    const HWND box =
        Create(L"ComboBox", list, place,
               WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_AUTOHSCROLL | CBS_DROPDOWNLIST,
               0, id);
    if (box == nullptr) {
        return;
    }
    Adopt(box);
    if (FAILED(fetched)) {
        LOG_FAILURE(fetched);
        // An empty list that nothing is chosen from: it closes with the next edit.
        Unsubclass();
        return;
    }
    const std::wstring current = data->TextOfValue(data->GetRaw());
    int chosen = CB_ERR;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::wstring text = std::wstring(values.text(i)).substr(0, kEntryChars);
        const auto index = static_cast<int>(
            SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
        // The first entry that begins with the current text is preselected. The index is the one
        // the box returned, as an entry that could not be added would shift those after it;
        // without a match CB_ERR leaves nothing selected.
        if (chosen == CB_ERR && index >= 0 && text.starts_with(current)) {
            chosen = index;
        }
    }
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    SendMessageW(box, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), FALSE);
    SetFocus(box);
    SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
}

void PropPageViewList::CommitText() {
    if (!IsWindow()) {
        return;
    }
    const std::wstring text = proppages::WindowText(hwnd());
    // Nothing was chosen, so the field keeps its value, as it does when the parameter cannot
    // convert the text.
    if (text.empty()) {
        return;
    }
    platform::Variant value;
    if (SUCCEEDED(data()->param()->TextToValue(platform::MakeBstr(text).get(), value.Reset()))) {
        data()->SetRaw(value->lVal);
    }
}

PropPageView::~PropPageView() {
    Destroy();
}

bool PropPageView::Create(HWND parent, const RECT& rect, UINT id) {
    const HWND list = SubclassedWindow::Create(WC_LISTVIEWW, parent, rect, kListStyle, 0, id);
    if (list == nullptr) {
        return false;
    }
    ListView_SetExtendedListViewStyle(
        list, ListView_GetExtendedListViewStyle(list) | LVS_EX_FULLROWSELECT);
    RECT client{};
    GetClientRect(list, &client);
    const int width = (client.right - client.left) / 2;
    const struct {
        int index;
        const wchar_t* title;
    } columns[] = {{kNameColumn, L"Parameter"}, {kValueColumn, L"Value"}};
    for (const auto& column : columns) {
        LVCOLUMNW entry{};
        entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        entry.cx = width;
        entry.pszText = const_cast<wchar_t*>(column.title);
        entry.iSubItem = column.index;
        if (ListView_InsertColumn(list, column.index, &entry) < 0) {
            // A missing column is only logged; the list is still used.
            LOG_FAILURE(E_FAIL);
        }
    }
    return true;
}

HRESULT PropPageView::AddRow(std::unique_ptr<PropPageDataBase> data) {
    if (!IsWindow() || data == nullptr || data->param() == nullptr) {
        return LOG_FAILURE(E_UNEXPECTED);
    }
    BOOL visible = FALSE;
    RETURN_IF_FAILED(data->param()->GetVisible(&visible));
    if (!visible) {
        // A hidden parameter is no failure: its data object is freed here and no row appears.
        return S_OK;
    }
    BSTR name = nullptr;
    RETURN_IF_FAILED(data->param()->GetName(&name));
    const platform::UniqueBstr owned_name(name);
    std::wstring text = platform::ToWString(name);
    // Leaves at most 1023 characters, one short of the buffer size for the terminator.
    text.resize(std::min(text.size(), kNameChars - 1));

    PropPageDataBase* const row_data = data.get();
    // Owned before the list item refers to it, and taken out again if the insertion fails. Later
    // growth of rows_ moves the owning pointers, not the objects, so the item's pointer stays
    // valid.
    rows_.push_back(std::move(data));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(hwnd());
    item.pszText = text.data();
    item.lParam = reinterpret_cast<LPARAM>(row_data);
    const int row = ListView_InsertItem(hwnd(), &item);
    if (row < 0) {
        rows_.pop_back();
        return LOG_FAILURE(E_FAIL);
    }
    // The mark is -1 until a row is chosen, so the first row is selected and focused once; F2 then
    // works without a click, as StartEdit goes by the focused row.
    if (ListView_GetSelectionMark(hwnd()) < 0) {
        ListView_SetItemState(hwnd(), 0, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(hwnd(), 0);
    }
    UpdateRowText(row, row_data);
    return S_OK;
}

void PropPageView::UpdateRowText(int row, const PropPageDataBase* data) {
    if (!IsWindow() || row < 0 || data == nullptr) {
        return;
    }
    std::wstring text = data->GetDisplayText();
    ListView_SetItemText(hwnd(), row, kValueColumn, text.data());
}

// Runs at every timer tick of the page while there are unapplied changes, so it should stay cheap.
void PropPageView::RefreshRows() {
    if (!IsWindow()) {
        return;
    }
    const int count = ListView_GetItemCount(hwnd());
    for (int row = 0; row < count; ++row) {
        UpdateRowText(row, RowData(row));
    }
}

PropPageDataBase* PropPageView::RowData(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(hwnd(), &item)) {
        return nullptr;
    }
    return reinterpret_cast<PropPageDataBase*>(item.lParam);
}

void PropPageView::StartEdit(UINT id) {
    const int row = ListView_GetNextItem(hwnd(), -1, LVNI_FOCUSED);
    RECT rect{};
    if (row < 0 || !ListView_GetSubItemRect(hwnd(), row, kValueColumn, LVIR_LABEL, &rect)) {
        return;
    }
    PropPageDataBase* const data = RowData(row);
    if (data == nullptr) {
        return;
    }
    BOOL read_only = FALSE;
    // A parameter that cannot say whether it is read-only is not edited either.
    if (FAILED(data->param()->GetReadOnly(&read_only)) || read_only) {
        return;
    }
    long count = 0;
    const HRESULT counted = data->param()->EnumValidValues(&count, nullptr, nullptr);
    // Must come before the new editor replaces the old one, whose destructor discards its text,
    // and before edited_row_ is set, which this call resets to -1.
    CloseEditor();
    edited_row_ = row;
    // A parameter with 3 valid values gets the drop-down list; one with none, or that cannot count
    // them, gets the text field.
    if (FAILED(counted) || count < 1) {
        editor_ = std::make_unique<PropPageViewTEdit>(hwnd(), rect, data, id);
    } else {
        editor_ = std::make_unique<PropPageViewList>(hwnd(), rect, data, id, count);
    }
}

void PropPageView::CloseEditor() {
    if (editor_ == nullptr) {
        return;
    }
    // Taken out of editor_ first: messages that arrive while it finishes find no editor, and a
    // nested call returns at once.
    const std::unique_ptr<PropPageViewBaseControl> editor = std::move(editor_);
    // Does nothing when the editor has already finished, so a text dropped with Escape is not
    // stored after all.
    editor->Finish(true);
    UpdateRowText(edited_row_, editor->data());
    edited_row_ = -1;
}

void PropPageView::Destroy() {
    // An open edit is stored first, while its row and the list still exist; rows_ is cleared last
    // because the items point into it. A second call finds nothing left to do.
    CloseEditor();
    const HWND list = hwnd();
    Unsubclass();
    if (list != nullptr && ::IsWindow(list)) {
        DestroyWindow(list);
    }
    rows_.clear();
}

LRESULT PropPageView::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    switch (message) {
        case WM_KEYUP:
            if (wparam == VK_F2) {
                StartEdit(kEditorId);
            }
            break;
        case WM_LBUTTONDBLCLK:
            // The first click of the pair has already focused the row under the mouse, which is
            // the one StartEdit takes.
            StartEdit(kEditorId);
            *handled = true;
            return 0;
        case WM_COMMAND:
            // A choice in the drop-down list closes it, keeping the choice. Posted: the drop-down
            // is still inside its own code when it tells of the choice.
            if (HIWORD(wparam) == CBN_SELENDOK && editor_ != nullptr &&
                reinterpret_cast<HWND>(lparam) == editor_->control()) {
                PostMessageW(editor_->control(), PropPageViewBaseControl::kCloseMessage, 0, 0);
            }
            break;
        case PropPageViewBaseControl::kClosedMessage:
            // The handle tells which editor closed: a message left over from an earlier one must
            // not close the editor opened since.
            if (editor_ != nullptr && reinterpret_cast<HWND>(wparam) == editor_->control()) {
                CloseEditor();
            }
            *handled = true;
            return 0;
        default:
            break;
    }
    return 0;
}

}  // namespace ZOLTMUX
