/*
 * Lays a Win32 control over a grid cell to edit the value of one IParamConfig. Create builds the
 * control, loads the value and takes the focus, while Attach takes over a control that exists.
 * Focus loss ends most edits; the combo boxes end theirs on a key or a list notification. Both
 * ways lead to Commit(kStoreValue), which calls the class's Store unless skip_store_ is set and
 * then sends the grid the message on which it closes the editor. Hooks such as OnCreated,
 * OnAttached and OnDetaching let a class add and remove its spin, button or inner edit around
 * these steps.
 */
#include "proppages/GridEditors.h"

#include <commctrl.h>
#include <oleauto.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/windows/ComValues.h"
#include "proppages/ValidValueList.h"

namespace proppages {
namespace {

constexpr int kEditLeftMargin = 6;
// The height given to a drop-down combo box includes its opened list, so this is room for the list
// and not the height of the closed box.
constexpr int kComboListHeight = 280;
constexpr int kSpinMaximum = 0x7FFFFFFF;
constexpr DWORD kCheckBoxStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// Ends a drop-down's edit once the control has finished the notification that ended it.
constexpr UINT kDeferredCommit = WM_APP + 0x100;

// A default of an integer type gets an edit that takes digits only.
bool HasIntegerDefault(IParamConfig* config) {
    // When the default cannot be read, or has a type outside the list below, such as VT_R8 or
    // VT_I8, the edit accepts any character.
    platform::Variant value;
    if (FAILED(config->GetDefault(value.get()))) {
        return false;
    }
    switch (value->vt) {
        case VT_I2:
        case VT_I4:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

int Height(const RECT& rect) {
    return rect.bottom - rect.top;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CBaseParameter

CBaseParameter::CBaseParameter(IParamConfig* config, uint64_t user_data)
    : CParameter(config, user_data),
      control_([this](UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
          return OnControlMessage(message, wparam, lparam, handled);
      }) {}

CBaseParameter::~CBaseParameter() {
    // Let go first: a control that went now must not end an edit of an object that is going.
    const HWND window = control_.hwnd();
    control_.Unsubclass();
    // A parent window that was destroyed earlier has taken its child control along, so the handle
    // may be dead by now.
    if (window != nullptr && ::IsWindow(window)) {
        DestroyWindow(window);
    }
}

// The order matters: OnCreated adds the spin, button or inner edit before the value is loaded, and
// OnOpened comes last because it selects the loaded text or drops the filled list.
// Commit(kShowValue) merely loads and sends the grid nothing.
HWND CBaseParameter::Create(HWND parent, const RECT& cell) {
    const HWND window = CreateControl(parent, cell);
    if (window == nullptr) {
        return nullptr;
    }
    SendMessageW(window, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    OnCreated(cell);
    if (!IsEnabled()) {
        EnableWindow(window, FALSE);
    }
    Commit(kShowValue);
    SetFocus(window);
    // A 1 left over from an earlier edit would make Commit pass over Store.
    skip_store_ = 0;
    OnOpened();
    return window;
}

// False when the control cannot be subclassed or the first Load fails. Detach has to come before
// the destructor if the control is to live on, since the destructor destroys the window that
// control_ still holds.
bool CBaseParameter::Attach(HWND control) {
    if (!control_.Subclass(control)) {
        return false;
    }
    OnAttached();
    return Load();
}

// Undoes Attach in reverse: the spin or the inner edit lets go first, then the control itself.
void CBaseParameter::Detach() {
    OnDetaching();
    control_.Unsubclass();
}

void CBaseParameter::Enable(bool enable) {
    CParameter::Enable(enable);
    // Before Create there is no window to switch; Create applies IsEnabled itself.
    if (control_.IsWindow()) {
        EnableWindow(control_.hwnd(), enable ? TRUE : FALSE);
    }
}

// Reloads for kShowValue, stores for kStoreValue and answers false to any other direction. A
// refused Store sets skip_store_ to 1, so the grid reads from wparam that nothing was stored, just
// as after Escape. A skipped store counts as a success, and the grid gets its message in all three
// cases.
bool CBaseParameter::Commit(int direction) {
    if (direction == kShowValue) {
        return Load();
    }
    if (direction != kStoreValue) {
        return false;
    }
    bool stored = true;
    if (skip_store_ == 0) {
        stored = Store();
        if (!stored) {
            skip_store_ = 1;
        }
    }
    // The grid closes the editor on this message, so the window may be gone when it returns.
    SendMessageW(grid(), QVR_PROPERTY_CHANGED_MESSAGE(), skip_store_,
                 reinterpret_cast<LPARAM>(static_cast<IParameter*>(this)));
    return stored;
}

LRESULT CBaseParameter::OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                         bool* handled) {
    switch (message) {
        case WM_GETDLGCODE:
            *handled = true;
            // Without this answer a dialog would take Enter and Escape for its own buttons before
            // WM_KEYDOWN came here.
            return DLGC_WANTALLKEYS;
        case WM_KEYDOWN:
            if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
                *handled = true;
                if (wparam == VK_ESCAPE) {
                    skip_store_ = 1;
                }
                // Moving the focus raises WM_KILLFOCUS, and the case below ends the edit through
                // OnFocusLost. A Commit here as well would send the grid its message twice.
                SetFocus(grid());
            }
            return 0;
        case WM_KILLFOCUS: {
            *handled = true;
            // The control finishes its own work first, because OnFocusLost may lead to its
            // destruction.
            const LRESULT result = control_.CallDefault(message, wparam, lparam);
            // For WM_KILLFOCUS wparam is the window that gets the focus. A move to the editor's
            // own spin, button or check box keeps the edit open.
            if (!IsOwnWindow(reinterpret_cast<HWND>(wparam))) {
                OnFocusLost();
            }
            return result;
        }
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// CEditParameter

HWND CEditParameter::CreateControl(HWND parent, const RECT& cell) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
    EditorTypeRequest request;
    // The grid is asked first. A nonzero answer leaves the edit open to any character; on 0 the
    // type of the default decides.
    if (SendMessageW(parent, QVR_PROPERTY_REQUEST_MESSAGE(), reinterpret_cast<WPARAM>(&request),
                     reinterpret_cast<LPARAM>(config())) == 0 &&
        HasIntegerDefault(config())) {
        style |= ES_NUMBER;
    }
    const HWND edit = control().Create(WC_EDITW, parent, cell, style);
    if (edit != nullptr) {
        // The right margin keeps the text clear of the spin or button that a derived class puts at
        // the right end of the cell.
        SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                     MAKELONG(kEditLeftMargin, RightMargin(cell)));
    }
    return edit;
}

void CEditParameter::OnOpened() {
    // Selects the whole text, so that the first key typed replaces the value.
    SendMessageW(control_window(), EM_SETSEL, 0, -1);
}

bool CEditParameter::Load() {
    // The loaded text and the cleared modify flag are the two marks against which IsModified
    // judges the edit.
    loaded_text_ = GetValueText();
    SetWindowTextW(control_window(), loaded_text_.c_str());
    SendMessageW(control_window(), EM_SETMODIFY, FALSE, 0);
    return true;
}

bool CEditParameter::Store() {
    return skip_store() || SetValueText(WindowText(control_window()));
}

// The flag catches typing, and the comparison catches text that the spin wrote without raising the
// flag: "5" loaded and "6" shown is a change. Text typed and then put back by hand still counts as
// modified.
bool CEditParameter::IsModified() {
    return SendMessageW(control_window(), EM_GETMODIFY, 0, 0) != 0 ||
           WindowText(control_window()) != loaded_text_;
}

void CEditParameter::OnFocusLost() {
    // Merely opening and leaving a cell must not write the value. Unchanged text therefore takes
    // the path of Escape: no Store, but the grid still gets the message that closes the editor.
    if (!IsModified()) {
        set_skip_store(true);
    }
    Commit(kStoreValue);
}

// ---------------------------------------------------------------------------------------------
// CSpinEditParameter

CSpinEditParameter::CSpinEditParameter(IParamConfig* config, uint64_t user_data)
    : CEditParameter(config, user_data) {}

CSpinEditParameter::~CSpinEditParameter() {
    DestroySpin();
}

int CSpinEditParameter::RightMargin(const RECT& cell) const {
    return Height(cell);
}

bool CSpinEditParameter::IsOwnWindow(HWND window) const {
    return window != nullptr && window == spin_.hwnd();
}

// The spin is as wide as the cell is high: a cell from 100 to 300 that is 20 high gives it 280 to
// 300. It is a child of the grid, not of the edit, so it does not go with the edit; the
// destructor, OnDetaching and WM_DESTROY each have to call DestroySpin.
void CSpinEditParameter::CreateSpin(const RECT& cell) {
    const RECT rect{cell.right - Height(cell), cell.top, cell.right, cell.bottom};
    const HWND spin = spin_.Create(
        UPDOWN_CLASSW, grid(), rect,
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
    if (spin != nullptr) {
        // The arrows run from 0 to the largest int. An up-down control's own default range is 100
        // down to 0, in which the up arrow would count backwards.
        SendMessageW(spin, UDM_SETRANGE32, 0, kSpinMaximum);
        SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(control_window()), 0);
    }
}

void CSpinEditParameter::DestroySpin() {
    if (spin_.IsWindow()) {
        // With UDS_ARROWKEYS the spin subclasses its buddy, so it lets go of the edit while both
        // windows still exist.
        SendMessageW(spin_.hwnd(), UDM_SETBUDDY, 0, 0);
    }
    spin_.Destroy();
}

void CSpinEditParameter::OnCreated(const RECT& cell) {
    CreateSpin(cell);
}

void CSpinEditParameter::OnAttached() {
    RECT rect{};
    GetWindowRect(control_window(), &rect);
    // GetWindowRect answers in screen coordinates, while the spin, as the grid's child, is placed
    // in the grid's. The 2 maps both corners of the rectangle.
    MapWindowPoints(nullptr, grid(), reinterpret_cast<POINT*>(&rect), 2);
    CreateSpin(rect);
}

void CSpinEditParameter::OnDetaching() {
    DestroySpin();
}

LRESULT CSpinEditParameter::OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                             bool* handled) {
    if (message == WM_DESTROY) {
        // The edit may be destroyed by its parent and not through this class, and the spin must
        // not stay behind in the grid. The message is not marked as handled.
        DestroySpin();
        return 0;
    }
    return CBaseParameter::OnControlMessage(message, wparam, lparam, handled);
}

// ---------------------------------------------------------------------------------------------
// CBaseInvokeParameter, CButtonParameter, CPathParameter

CBaseInvokeParameter::CBaseInvokeParameter(IParamConfig* config, uint64_t user_data)
    : CEditParameter(config, user_data),
      button_([this](UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
          return OnButtonMessage(message, wparam, lparam, handled);
      }) {}

int CBaseInvokeParameter::RightMargin(const RECT& cell) const {
    return Height(cell);
}

bool CBaseInvokeParameter::IsOwnWindow(HWND window) const {
    return window != nullptr && window == button_.hwnd();
}

// Unlike the spin, the button is a child of the edit: it is placed in the edit's client area and
// destroyed with it. Its WM_COMMAND and WM_DRAWITEM therefore arrive at the edit, where
// OnControlMessage picks them up.
void CBaseInvokeParameter::OnCreated(const RECT& cell) {
    RECT client{};
    GetClientRect(control_window(), &client);
    const RECT rect{client.right - Height(cell), 0, client.right, client.bottom};
    const HWND button = button_.Create(WC_BUTTONW, control_window(), rect,
                                       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW);
    if (button != nullptr) {
        SendMessageW(button, WM_SETFONT, SendMessageW(control_window(), WM_GETFONT, 0, 0), FALSE);
    }
}

// Stores nothing itself; the value is written when the edit ends in the usual way.
void CBaseInvokeParameter::Invoke() {
    SendMessageW(grid(), QVR_PROPERTY_INVOKE_MESSAGE(), reinterpret_cast<WPARAM>(skip_store_byte()),
                 reinterpret_cast<LPARAM>(config()));
}

LRESULT CBaseInvokeParameter::OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                               bool* handled) {
    const HWND button = button_.hwnd();
    if (message == WM_COMMAND && button != nullptr && reinterpret_cast<HWND>(lparam) == button &&
        HIWORD(wparam) == BN_CLICKED) {
        *handled = true;
        Invoke();
        return 0;
    }
    if (message == WM_DRAWITEM && button != nullptr &&
        reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hwndItem == button) {
        *handled = true;
        DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    }
    return CBaseParameter::OnControlMessage(message, wparam, lparam, handled);
}

LRESULT CBaseInvokeParameter::OnButtonMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                              bool* handled) {
    // Taking the key when it goes down keeps the button from turning the space bar into a click of
    // its own, which would invoke a second time.
    if (message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_SPACE)) {
        *handled = true;
        Invoke();
        return 0;
    }
    if (message == WM_KILLFOCUS) {
        *handled = true;
        const LRESULT result = button_.CallDefault(message, wparam, lparam);
        // The counterpart of IsOwnWindow: focus may pass between the edit and its button, and the
        // edit ends when it leaves both.
        if (reinterpret_cast<HWND>(wparam) != control_window()) {
            OnFocusLost();
        }
        return result;
    }
    return 0;
}

void CButtonParameter::DrawButton(const DRAWITEMSTRUCT& item) {
    RECT rect = item.rcItem;
    const UINT state = (item.itemState & ODS_SELECTED) != 0 ? DFCS_PUSHED : 0;
    DrawFrameControl(item.hDC, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | state);
}

void CPathParameter::DrawButton(const DRAWITEMSTRUCT& item) {
    CButtonParameter::DrawButton(item);
    RECT rect = item.rcItem;
    const int mode = SetBkMode(item.hDC, TRANSPARENT);
    DrawTextW(item.hDC, L"...", -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The device context is lent for the drawing, so its old background mode is put back.
    SetBkMode(item.hDC, mode);
}

// ---------------------------------------------------------------------------------------------
// CComboParameter

HWND CComboParameter::CreateControl(HWND parent, const RECT& cell) {
    RECT rect = cell;
    rect.bottom = rect.top + kComboListHeight;
    // Moves the box right by one edge width and up by two edge heights: with edges of 2 pixels, 2
    // to the right and 4 up.
    OffsetRect(&rect, GetSystemMetrics(SM_CXEDGE), -2 * GetSystemMetrics(SM_CYEDGE));
    return control().Create(
        WC_COMBOBOXW, parent, rect,
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_AUTOHSCROLL | ComboStyle());
}

void CComboParameter::OnOpened() {
    SendMessageW(control_window(), CB_SHOWDROPDOWN, TRUE, 0);
}

std::wstring CComboParameter::EntryText(int index) const {
    const LRESULT length = SendMessageW(control_window(), CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR) {
        return {};
    }
    // CB_GETLBTEXTLEN leaves out the terminating null that CB_GETLBTEXT writes: an entry of 5
    // characters needs room for 6, and the resize below cuts the null off.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(control_window(), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<size_t>(copied));
    return text;
}

// The first call of EnumValidValues asks just for the count: a failure gives false, while a count
// of 0 leaves an empty list and gives true. The pending value is then looked for among the
// entries, by object identity where it is an object and by its text otherwise.
bool CComboParameter::Load() {
    const HWND combo = control_window();
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    entry_objects_.clear();
    long count = 0;
    if (FAILED(config()->EnumValidValues(&count, nullptr, nullptr))) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    ValidValueList list;
    if (FAILED(list.Fetch(config()))) {
        return false;
    }
    platform::Variant pending;
    const bool have_pending = SUCCEEDED(config()->GetValue(pending.get(), FALSE));
    int selected = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const LRESULT index =
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list.text(i)));
        const VARIANT* value = list.value(i);
        // Entries without an object keep item data 0, which StoreChoice takes as the sign to store
        // the text.
        if (index == CB_ERR || index == CB_ERRSPACE || value->vt != VT_UNKNOWN) {
            continue;
        }
        entry_objects_.emplace_back(value->punkVal);
        SendMessageW(combo, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(value->punkVal));
        if (have_pending && pending->vt == VT_UNKNOWN && pending->punkVal == value->punkVal) {
            selected = static_cast<int>(index);
        }
    }
    if (selected < 0) {
        const std::wstring text = GetValueText();
        // The -1 starts the search at the first entry. If no entry begins with the text, the
        // result is CB_ERR, also -1, and CB_SETCURSEL then clears the selection.
        selected = static_cast<int>(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                                 reinterpret_cast<LPARAM>(text.c_str())));
    }
    SendMessageW(combo, CB_SETCURSEL, selected, 0);
    return true;
}

// Item data of 0, or no selection, stores `text`. For an object the valid values are fetched anew
// and the one at the same index is set, so the combo box must keep the entries in the order of the
// list; a sorting style would break that. A list that has become too short for the selection gives
// false.
bool CComboParameter::StoreChoice(int selection, const std::wstring& text) {
    const LRESULT data =
        selection >= 0 ? SendMessageW(control_window(), CB_GETITEMDATA, selection, 0) : CB_ERR;
    if (data == 0 || data == CB_ERR) {
        return SetValueText(text);
    }
    ValidValueList list;
    if (FAILED(list.Fetch(config())) || static_cast<size_t>(selection) >= list.size()) {
        return false;
    }
    return SUCCEEDED(config()->SetValue(list.value(static_cast<size_t>(selection)), FALSE));
}

bool CComboParameter::Store() {
    if (skip_store()) {
        return true;
    }
    return StoreChoice(static_cast<int>(SendMessageW(control_window(), CB_GETCURSEL, 0, 0)),
                       WindowText(control_window()));
}

LRESULT CComboParameter::OnControlMessage(UINT message, WPARAM wparam, LPARAM, bool* handled) {
    if (message == WM_GETDLGCODE) {
        *handled = true;
        return DLGC_WANTALLKEYS;
    }
    // A drop-down's focus loss ends nothing, so Enter and Escape end its edit themselves.
    if (message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
        *handled = true;
        set_skip_store(wparam == VK_ESCAPE);
        Commit(kStoreValue);
        return 0;
    }
    // A combo box notifies its parent. The notification is expected here with kReflectedBase
    // added, which keeps it apart from a plain WM_COMMAND.
    if (message == WM_COMMAND + kReflectedBase &&
        (HIWORD(wparam) == CBN_SELENDOK || HIWORD(wparam) == CBN_SELENDCANCEL)) {
        *handled = true;
        // A cancelled list counts as Escape. The flag set now is read when the posted
        // kDeferredCommit arrives.
        set_skip_store(HIWORD(wparam) == CBN_SELENDCANCEL);
        // The control is still inside the code that sent the notification; it must not be
        // destroyed under it.
        PostMessageW(control_window(), kDeferredCommit, 0, 0);
        return 0;
    }
    if (message == kDeferredCommit) {
        *handled = true;
        Commit(kStoreValue);
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// CComboEditParameter

CComboEditParameter::CComboEditParameter(IParamConfig* config, uint64_t user_data)
    : CComboParameter(config, user_data),
      edit_([this](UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
          return OnEditMessage(message, wparam, lparam, handled);
      }) {}

// Keys typed into an editable combo box go to its inner edit, so that window has to be subclassed
// to see Enter, Escape and letters. If there is none, edit_ stays empty and EditText reads the
// combo box itself.
void CComboEditParameter::TakeEdit() {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    if (!GetComboBoxInfo(control_window(), &info) || info.hwndItem == nullptr) {
        return;
    }
    edit_.Subclass(info.hwndItem);
    if (HasIntegerDefault(config())) {
        // The combo box makes its inner edit by itself, so the digits-only style can be added only
        // afterwards.
        const LONG_PTR style = GetWindowLongPtrW(info.hwndItem, GWL_STYLE);
        SetWindowLongPtrW(info.hwndItem, GWL_STYLE, style | ES_NUMBER);
    }
}

void CComboEditParameter::OnCreated(const RECT&) {
    TakeEdit();
}

void CComboEditParameter::OnAttached() {
    TakeEdit();
}

void CComboEditParameter::OnDetaching() {
    edit_.Unsubclass();
}

std::wstring CComboEditParameter::EditText() const {
    return edit_.hwnd() != nullptr ? WindowText(edit_.hwnd()) : WindowText(control_window());
}

bool CComboEditParameter::Load() {
    if (!CComboParameter::Load()) {
        return false;
    }
    // The value need not be among the entries, so its text is written over what the selection put
    // there. The modify flag is then cleared because AutoComplete chooses its prefix by it.
    SetWindowTextW(control_window(), GetValueText().c_str());
    if (edit_.hwnd() != nullptr) {
        SendMessageW(edit_.hwnd(), EM_SETMODIFY, FALSE, 0);
    }
    return true;
}

bool CComboEditParameter::Store() {
    if (skip_store()) {
        return true;
    }
    const int selection = static_cast<int>(SendMessageW(control_window(), CB_GETCURSEL, 0, 0));
    std::wstring text = EditText();
    // A selected entry wins over the text in the edit, which is brought into line with it; without
    // a selection the typed text is stored.
    if (selection >= 0) {
        text = EntryText(selection);
        SetWindowTextW(control_window(), text.c_str());
    }
    return StoreChoice(selection, text);
}

// Completes a typed letter to an entry and selects the added rest, so that the next letter
// replaces it. With the entries Low, Main and Maximum and all text selected, "M" shows Main with
// "ain" selected; "a" then makes the prefix "Ma", and "x" makes "Max" and shows Maximum. Other
// characters return false and go to the edit as usual.
bool CComboEditParameter::AutoComplete(wchar_t typed) {
    if (!IsCharAlphaW(typed) || edit_.hwnd() == nullptr) {
        return false;
    }
    const HWND combo = control_window();
    std::wstring prefix;
    if (SendMessageW(edit_.hwnd(), EM_GETMODIFY, 0, 0) != 0) {
        prefix = EditText();
    } else {
        const int selection = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
        if (selection >= 0) {
            DWORD start = 0;
            // The start of the selection is where the typed part ends, so the completed rest does
            // not enter the prefix.
            SendMessageW(edit_.hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            prefix = EntryText(selection).substr(0, start);
        }
    }
    prefix += typed;
    // The search starts after the first entry and wraps round to it.
    const LRESULT found =
        SendMessageW(combo, CB_FINDSTRING, 0, reinterpret_cast<LPARAM>(prefix.c_str()));
    if (found == CB_ERR) {
        return false;
    }
    SendMessageW(combo, CB_SETCURSEL, found, 0);
    SendMessageW(edit_.hwnd(), EM_SETSEL, prefix.size(), -1);
    return true;
}

LRESULT CComboEditParameter::OnEditMessage(UINT message, WPARAM wparam, LPARAM, bool* handled) {
    switch (message) {
        case WM_GETDLGCODE:
            *handled = true;
            return DLGC_WANTALLKEYS;
        case WM_KEYDOWN:
            if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
                *handled = true;
                set_skip_store(wparam == VK_ESCAPE);
                Commit(kStoreValue);
            }
            return 0;
        case WM_CHAR:
            // Once completed, the letter is already in the text; passing it on would insert it
            // again over the selected rest.
            if (AutoComplete(static_cast<wchar_t>(wparam))) {
                *handled = true;
            }
            return 0;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// CTimeParameter

HWND CTimeParameter::CreateControl(HWND parent, const RECT& cell) {
    RECT rect = cell;
    // Grows the picker by one edge width on each side and two edge heights at top and bottom, so
    // that its border falls outside the cell.
    InflateRect(&rect, GetSystemMetrics(SM_CXEDGE), 2 * GetSystemMetrics(SM_CYEDGE));
    return control().Create(DATETIMEPICK_CLASSW, parent, rect,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT | DTS_SHOWNONE);
}

// A pending value that is not a finite VT_DATE, or that has no SYSTEMTIME, shows as no time. The
// infinite VT_R8 that Store writes for an unchecked picker therefore loads as unchecked again.
bool CTimeParameter::Load() {
    platform::Variant pending;
    SYSTEMTIME time{};
    if (SUCCEEDED(config()->GetValue(pending.get(), FALSE)) && pending->vt == VT_DATE &&
        std::isfinite(pending->date) && VariantTimeToSystemTime(pending->date, &time)) {
        SendMessageW(control_window(), DTM_SETSYSTEMTIME, GDT_VALID,
                     reinterpret_cast<LPARAM>(&time));
    } else {
        // Some pickers refuse the no-time state without a time to go with it.
        SendMessageW(control_window(), DTM_SETSYSTEMTIME, GDT_NONE,
                     reinterpret_cast<LPARAM>(&time));
    }
    return true;
}

bool CTimeParameter::Store() {
    if (skip_store()) {
        return true;
    }
    SYSTEMTIME time{};
    platform::Variant value;
    switch (SendMessageW(control_window(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time))) {
        case GDT_VALID:
            value->vt = VT_DATE;
            // A time that no DATE can hold is refused here, and Commit then reports the edit to
            // the grid as not stored.
            if (!SystemTimeToVariantTime(&time, &value->date)) {
                return false;
            }
            break;
        case GDT_NONE:
            // No time is stored as an endless one.
            value->vt = VT_R8;
            value->dblVal = std::numeric_limits<double>::infinity();
            break;
        default:
            return false;
    }
    return SUCCEEDED(config()->SetValue(value.get(), FALSE));
}

bool CTimeParameter::IsOwnWindow(HWND window) const {
    return window != nullptr && IsChild(control_window(), window);
}

LRESULT CTimeParameter::OnControlMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                         bool* handled) {
    if (message != WM_COMMAND) {
        return CBaseParameter::OnControlMessage(message, wparam, lparam, handled);
    }
    // The picker's own check box takes the focus when clicked; the picker takes it back, so that
    // its focus loss still ends the edit.
    *handled = true;
    const HWND picker = control_window();
    const LRESULT result = control().CallDefault(message, wparam, lparam);
    // The picker's handling of the click may end the edit and destroy the window, so the handle is
    // copied before the call and tested after it.
    if (::IsWindow(picker)) {
        SetFocus(picker);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// CCheckParameter

HWND CCheckParameter::CreateControl(HWND parent, const RECT& cell) {
    return control().Create(WC_BUTTONW, parent, cell, kCheckBoxStyle);
}

// Any nonzero number checks the box, which matters for VT_BOOL, whose true converts to -1 and not
// to 1. A value that cannot be read or converted shows as unchecked.
bool CCheckParameter::Load() {
    platform::Variant pending;
    platform::Variant number;
    const bool on = SUCCEEDED(config()->GetValue(pending.get(), FALSE)) &&
                    SUCCEEDED(VariantChangeType(number.get(), pending.get(), 0, VT_I4)) &&
                    number->lVal != 0;
    SendMessageW(control_window(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

bool CCheckParameter::Store() {
    if (skip_store()) {
        return true;
    }
    platform::Variant value;
    // Whatever type was loaded, the choice is written as a VT_I4 of 1 or 0.
    value->vt = VT_I4;
    value->lVal = SendMessageW(control_window(), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    return SUCCEEDED(config()->SetValue(value.get(), FALSE));
}

}  // namespace proppages
