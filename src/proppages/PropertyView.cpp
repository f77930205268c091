/*
 * Runs a two-column list-view as a property grid: a row's lParam holds the IParameter that
 * supplies its name, value text and in-place editor. The parent window is asked by registered
 * messages which editor a row gets, whether it may be activated or removed and how it looks, and
 * is told of changes and invocations. The list's own notifications must come back to it as
 * WM_NOTIFY + kReflectedBase, since texts, drawing and the freeing of row objects hang on them. At
 * most one editor is tracked, in editor_ and current_, and it is closed before rows go. The flag
 * changed_ switches the shown texts from effective to pending values.
 */
#include "proppages/PropertyView.h"

#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/windows/ComValues.h"
#include "proppages/GridEditors.h"
#include "proppages/VariantCompare.h"

namespace proppages {
namespace {

// WS_CLIPCHILDREN keeps the list from painting over an open editor, which is its child;
// LVS_SHOWSELALWAYS keeps the selected row marked while that editor has the focus.
constexpr DWORD kViewStyle =
    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT | LVS_SHOWSELALWAYS;
constexpr int kHeaderTextIndent = 8;
constexpr int kBoldWeight = 700;

// The test is for VT_INT exactly: a default of type VT_I4 does not count, though both hold 32-bit
// integers. A failed GetDefault counts as not an integer.
bool IsIntegerDefault(IParamConfig* config) {
    platform::Variant value;
    return SUCCEEDED(config->GetDefault(value.get())) && value->vt == VT_INT;
}

// The child window that a notification comes from; null when it names none.
HWND NotificationSource(UINT message, WPARAM wparam, LPARAM lparam) {
    // The three messages carry their sender in different places: WM_NOTIFY in the NMHDR,
    // WM_COMMAND in the lparam itself (zero for menus and accelerators), WM_PARENTNOTIFY in the
    // lparam for creation and destruction.
    if (message == WM_NOTIFY) {
        return lparam != 0 ? reinterpret_cast<const NMHDR*>(lparam)->hwndFrom : nullptr;
    }
    if (message == WM_COMMAND) {
        return reinterpret_cast<HWND>(lparam);
    }
    // Of a child's other events the parent is told a point, not a window.
    const UINT event = LOWORD(wparam);
    return event == WM_CREATE || event == WM_DESTROY ? reinterpret_cast<HWND>(lparam) : nullptr;
}

// Asks for the count alone, passing null for both arrays, so there is nothing to free afterwards.
// A failed call reads as no valid values.
bool HasValidValues(IParamConfig* config) {
    long count = 0;
    return SUCCEEDED(config->EnumValidValues(&count, nullptr, nullptr)) && count > 0;
}

}  // namespace

// RegisterWindowMessageW gives the same number for the same string throughout the session, so
// sender and receiver agree without sharing a constant. The number is known only at run time,
// which is why OnMessage compares it with if and not in its switch. The static registers it once.
UINT QVR_PROPERTY_REQUEST_MESSAGE() {
    static const UINT message = RegisterWindowMessageW(L"QVR_PROPERTY_REQUEST_MESSAGE");
    return message;
}

UINT QVR_PROPERTY_CHANGED_MESSAGE() {
    static const UINT message = RegisterWindowMessageW(L"QVR_PROPERTY_CHANGED_MESSAGE");
    return message;
}

UINT QVR_PROPERTY_INVOKE_MESSAGE() {
    static const UINT message = RegisterWindowMessageW(L"QVR_PROPERTY_INVOKE_MESSAGE");
    return message;
}

// ---------------------------------------------------------------------------------------------
// CParameter

CParameter::CParameter(IParamConfig* config, uint64_t user_data)
    : config_(config), user_data_(user_data) {}

// CopyTo adds a reference, which the caller must release; the callers here take it into a ComPtr.
HRESULT CParameter::GetParamConfig(IParamConfig** config) {
    if (config == nullptr) {
        return E_POINTER;
    }
    return config_.CopyTo(config);
}

// The base has no editor window. OpenEditor takes the null as "nothing opened" and clears current_
// again.
HWND CParameter::Create(HWND, const RECT&) {
    return nullptr;
}

bool CParameter::Attach(HWND) {
    return true;
}

void CParameter::Detach() {}

// A failed query counts as writable, so such a row can still be activated if it is enabled.
bool CParameter::IsReadOnly() {
    BOOL read_only = FALSE;
    return SUCCEEDED(config_->GetReadOnly(&read_only)) && read_only != FALSE;
}

std::wstring CParameter::GetName() {
    BSTR name = nullptr;
    if (FAILED(config_->GetName(&name))) {
        return {};
    }
    // Takes over the string from GetName so that it is freed on return, after its text has been
    // copied into the result.
    const platform::UniqueBstr owned(name);
    return platform::ToWString(name);
}

// Reads the effective or the pending value, as SetEffective last chose. The parameter's own
// ValueToText comes first; a parameter that cannot format its value falls back to the general
// conversion to a string. Any failure beyond that gives an empty text.
std::wstring CParameter::GetValueText() {
    platform::Variant value;
    if (FAILED(config_->GetValue(value.get(), effective_ ? TRUE : FALSE))) {
        return {};
    }
    BSTR text = nullptr;
    if (SUCCEEDED(config_->ValueToText(value.get(), &text))) {
        const platform::UniqueBstr owned(text);
        return platform::ToWString(text);
    }
    platform::Variant converted;
    if (FAILED(VariantChangeType(converted.get(), value.get(), 0, VT_BSTR)) ||
        converted->bstrVal == nullptr) {
        return {};
    }
    return platform::ToWString(converted->bstrVal);
}

// Stores a text as the pending value and returns false when it cannot be read, converted or set.
// An unchanged value counts as success without a call to SetValue.
bool CParameter::SetValueText(const std::wstring& text) {
    // Needed twice below: its type is the target of the fallback conversion, and its value is what
    // the new one is compared with.
    platform::Variant pending;
    if (FAILED(config_->GetValue(pending.get(), FALSE))) {
        return false;
    }
    platform::UniqueBstr bstr = platform::MakeBstr(text);
    platform::Variant value;
    if (FAILED(config_->TextToValue(bstr.get(), value.get()))) {
        platform::Variant as_text;
        as_text->vt = VT_BSTR;
        // Ownership of the string moves to the variant here; without release() both holders would
        // have a claim on it.
        as_text->bstrVal = bstr.release();
        // Converts to the type the parameter now holds: with a pending VT_I4, the text "12"
        // becomes the number 12, while "abc" fails and leaves the parameter as it was.
        if (FAILED(VariantChangeType(value.Reset(), as_text.get(), 0, pending->vt))) {
            return false;
        }
    }
    if (VariantsEqual(*value.get(), *pending.get())) {
        return true;
    }
    return SUCCEEDED(config_->SetValue(value.get(), FALSE));
}

void CParameter::Enable(bool enable) {
    enabled_ = enable;
}

bool CParameter::IsEnabled() {
    return enabled_;
}

bool CParameter::Commit(int) {
    return false;
}

void CParameter::SetUserData(uint64_t data) {
    user_data_ = data;
}

uint64_t CParameter::GetUserData() {
    return user_data_;
}

// Affects GetValueText only. OnGetDisplayInfo sets it anew before it reads a text, so a value set
// elsewhere does not last past the next display request.
void CParameter::SetEffective(bool effective) {
    effective_ = effective;
}

// ---------------------------------------------------------------------------------------------
// CPropertyView

CPropertyView::~CPropertyView() {
    // The list window can outlive this object. Its rows are emptied here, while the handle still
    // works, so that no lParam is left pointing at a deleted parameter.
    if (IsWindow()) {
        CloseEditor();
        ReleaseRows();
    }
}

// Takes over a list that already exists. The bold font is made only after the subclassing has
// worked, because MakeBoldFont asks hwnd() for its font.
bool CPropertyView::SubclassWindow(HWND list) {
    if (!Subclass(list)) {
        return false;
    }
    MakeBoldFont();
    return true;
}

HWND CPropertyView::Create(HWND parent, const RECT& rect, UINT id) {
    if (SubclassedWindow::Create(WC_LISTVIEWW, parent, rect, kViewStyle, 0, id) == nullptr) {
        return nullptr;
    }
    // What creating the window through its own class would do on WM_CREATE.
    MakeBoldFont();
    return hwnd();
}

// Copies the list's font as it is at this moment and changes only the weight, so face and size
// match the other cells. A WM_SETFONT sent later does not update the copy.
void CPropertyView::MakeBoldFont() {
    auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0));
    // WM_GETFONT answers null for a control that uses the system font, which leaves no handle to
    // describe; the stock GUI font stands in.
    if (font == nullptr) {
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    LOGFONTW description{};
    GetObjectW(font, sizeof(description), &description);
    description.lfWeight = kBoldWeight;
    bold_font_.reset(CreateFontIndirectW(&description));
}

LRESULT CPropertyView::SendToParent(UINT message, WPARAM wparam, LPARAM lparam) const {
    return SendMessageW(GetParent(hwnd()), message, wparam, lparam);
}

// Chooses the editor in a fixed order: the parent's answer if it returns nonzero, a combo for a
// parameter with valid values, a spin edit for a VT_INT default, else a plain edit. A VT_INT
// parameter with three valid values thus gets the combo. The pointer returned belongs to the list
// and is good until the row is deleted.
IParameter* CPropertyView::AddParameter(int row, IParamConfig* config, int group) {
    // A row must always have its parameter behind it.
    if (config == nullptr) {
        return nullptr;
    }
    EditorTypeRequest request;
    int type = kEditorEdit;
    if (SendToParent(QVR_PROPERTY_REQUEST_MESSAGE(), reinterpret_cast<WPARAM>(&request),
                     reinterpret_cast<LPARAM>(config)) != 0) {
        type = request.answer;
    } else if (HasValidValues(config)) {
        type = kEditorCombo;
    } else if (IsIntegerDefault(config)) {
        type = kEditorSpinEdit;
    }
    std::unique_ptr<IParameter> parameter = CreateParameterEditor(type, 0, config);
    // A code that names no editor gets the plain one, so that the row is still shown and editable.
    if (parameter == nullptr) {
        parameter = CreateParameterEditor(kEditorEdit, 0, config);
    }
    return InsertRow(row, std::move(parameter), group);
}

// Takes ownership of the parameter in every case: on failure it is destroyed with the unique_ptr
// and null is returned, so the caller has nothing to clean up.
IParameter* CPropertyView::InsertRow(int row, std::unique_ptr<IParameter> parameter, int group) {
    if (parameter == nullptr) {
        return nullptr;
    }
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    // The list stores no text for the row and asks through LVN_GETDISPINFO when it paints, so a
    // redraw is enough to show a changed value.
    item.pszText = LPSTR_TEXTCALLBACKW;
    const bool group_view = SendMessageW(hwnd(), LVM_ISGROUPVIEWENABLED, 0, 0) != 0;
    if (group != -1 && (emulated_groups_ || group_view)) {
        item.mask |= LVIF_GROUPID;
        item.iGroupId = group;
    }
    // The list may place the row elsewhere than asked, for instance at the end when `row` is past
    // it, so the steps below use the returned index.
    const int index =
        static_cast<int>(SendMessageW(hwnd(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (index < 0) {
        return nullptr;
    }
    IParameter* const object = parameter.get();
    // The pointer is stored in a second step, once the row exists. If that fails, the row is
    // deleted with its lParam still 0, so LVN_DELETEITEM frees nothing and the unique_ptr remains
    // the one owner.
    LVITEMW data{};
    data.mask = LVIF_PARAM;
    data.iItem = index;
    data.lParam = reinterpret_cast<LPARAM>(object);
    if (SendMessageW(hwnd(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&data)) == 0) {
        SendMessageW(hwnd(), LVM_DELETEITEM, index, 0);
        return nullptr;
    }
    // The list owns the row object from here; LVN_DELETEITEM gives it back.
    parameter.release();
    return object;
}

// Returns null for a type that is not listed, which lets AddParameter fall back to the plain edit.
// The caller owns the result until InsertRow hands it to the list.
std::unique_ptr<IParameter> CPropertyView::CreateParameterEditor(int type, uint64_t user_data,
                                                                 IParamConfig* config) {
    switch (type) {
        case kEditorEdit:
            return std::make_unique<CEditParameter>(config, user_data);
        case kEditorCombo:
            return std::make_unique<CComboParameter>(config, user_data);
        case kEditorPath:
            return std::make_unique<CPathParameter>(config, user_data);
        case kEditorTime:
            return std::make_unique<CTimeParameter>(config, user_data);
        case kEditorSpinEdit:
            return std::make_unique<CSpinEditParameter>(config, user_data);
        case kEditorComboEdit:
            return std::make_unique<CComboEditParameter>(config, user_data);
        default:
            return nullptr;
    }
}

// Null stands for a negative or missing row, a group header row and a row already emptied by
// ReleaseRows. The marker has to be filtered out before the cast, since it is no pointer.
IParameter* CPropertyView::RowObject(int row) const {
    if (row < 0 || !IsWindow()) {
        return nullptr;
    }
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (SendMessageW(hwnd(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == 0 ||
        item.lParam == kHeaderRowMarker) {
        return nullptr;
    }
    return reinterpret_cast<IParameter*>(item.lParam);
}

int CPropertyView::RowCount() const {
    return IsWindow() ? static_cast<int>(SendMessageW(hwnd(), LVM_GETITEMCOUNT, 0, 0)) : 0;
}

// Gives the first selected row, or -1 when there is none; starting from -1 makes the search
// include row 0.
int CPropertyView::SelectedRow() const {
    return static_cast<int>(SendMessageW(hwnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                         MAKELPARAM(LVNI_SELECTED, 0)));
}

// Works out whether the row can be edited, lets the parent overrule that, then does nothing,
// invokes or opens the editor. OnKeyUp passes 0 as the trigger, OnDoubleClick the column that was
// hit.
void CPropertyView::ActivateRow(int row, uint32_t trigger) {
    IParameter* const parameter = RowObject(row);
    if (parameter == nullptr) {
        return;
    }
    Microsoft::WRL::ComPtr<IParamConfig> config;
    if (FAILED(parameter->GetParamConfig(&config))) {
        return;
    }
    ActivateRequest request;
    // The default stands if the parent leaves the request alone: 1 for an enabled, writable
    // parameter, 0 otherwise. The parent can raise or lower it.
    request.answer = parameter->IsEnabled() && !parameter->IsReadOnly() ? 1 : 0;
    request.trigger = trigger;
    SendToParent(QVR_PROPERTY_REQUEST_MESSAGE(), reinterpret_cast<WPARAM>(&request),
                 reinterpret_cast<LPARAM>(config.Get()));
    if (request.answer == kActivateNothing) {
        return;
    }
    if (request.answer == kActivateInvoke) {
        BYTE cancel = 0;
        // Goes straight to the parent and not through OnInvoke, so changed_ keeps its value and
        // the row is not redrawn here.
        SendToParent(QVR_PROPERTY_INVOKE_MESSAGE(), reinterpret_cast<WPARAM>(&cancel),
                     reinterpret_cast<LPARAM>(config.Get()));
        return;
    }
    RECT cell{};
    // LVM_GETSUBITEMRECT takes its input in the RECT it fills: top is the column, here 1 for the
    // value, and left the part of the cell wanted.
    cell.top = 1;
    cell.left = LVIR_LABEL;
    if (SendMessageW(hwnd(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell)) == 0) {
        return;
    }
    OpenEditor(parameter, cell);
}

void CPropertyView::OpenEditor(IParameter* parameter, const RECT& cell) {
    // One editor at a time: one left open (a list whose focus loss ends nothing) goes first.
    CloseEditor();
    current_ = parameter;
    editor_ = parameter->Create(hwnd(), cell);
    if (editor_ == nullptr) {
        current_ = nullptr;
    }
}

void CPropertyView::CloseEditor() {
    // Forgotten before the window goes: its destruction can end the edit and come back here.
    const HWND editor = std::exchange(editor_, nullptr);
    current_ = nullptr;
    // The global IsWindow tests the editor's handle, which may already be dead if the editor
    // closed itself; the member of the same name tests the list.
    if (editor != nullptr && ::IsWindow(editor)) {
        DestroyWindow(editor);
    }
}

// Searches row by row and returns the first match, or -1. Header rows and parameters that cannot
// give their id are passed over.
int CPropertyView::FindParameterRow(const GUID& id) const {
    const int count = RowCount();
    for (int row = 0; row < count; ++row) {
        IParameter* const parameter = RowObject(row);
        Microsoft::WRL::ComPtr<IParamConfig> config;
        GUID row_id{};
        if (parameter != nullptr && SUCCEEDED(parameter->GetParamConfig(&config)) &&
            SUCCEEDED(config->GetParamID(&row_id)) && row_id == id) {
            return row;
        }
    }
    return -1;
}

int CPropertyView::FindParameterRow(IParamConfig* config) const {
    GUID id{};
    if (config == nullptr || FAILED(config->GetParamID(&id))) {
        return -1;
    }
    return FindParameterRow(id);
}

// An id that is not found gives row -1, which RowObject turns into null.
IParameter* CPropertyView::GetParameterItemData(const GUID& id) const {
    return RowObject(FindParameterRow(id));
}

// The deletion raises LVN_DELETEITEM, whose handler closes the editor and frees the row's
// parameter. Pointers kept from AddParameter or RowObject for this row are invalid afterwards.
bool CPropertyView::DeleteRow(int row) {
    return SendMessageW(hwnd(), LVM_DELETEITEM, row, 0) != 0;
}

void CPropertyView::EnableGroupView(bool enable) {
    const LRESULT result = SendMessageW(hwnd(), LVM_ENABLEGROUPVIEW, enable ? TRUE : FALSE, 0);
    // The message returns -1 when the list cannot group. Groups are then imitated with header
    // rows, so call this before AddGroup, which picks its method by this flag.
    emulated_groups_ = enable && result == -1;
}

// With real groups, rows join by the group_id passed to InsertRow. With imitated ones the header
// becomes an ordinary row at the end, so a group must be added just before its parameters are
// appended. Header rows count in row numbers: a header followed by two parameters takes up rows 0,
// 1 and 2.
void CPropertyView::AddGroup(int group_id, const std::wstring& header) {
    if (!emulated_groups_) {
        // pszHeader is a non-const pointer, so the text is copied into a buffer that may be
        // written to.
        std::wstring text = header;
        LVGROUP group{};
        group.cbSize = sizeof(group);
        group.mask = LVGF_HEADER | LVGF_GROUPID;
        group.pszHeader = text.data();
        group.iGroupId = group_id;
        SendMessageW(hwnd(), LVM_INSERTGROUP, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&group));
        return;
    }
    std::wstring text = header;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = RowCount();
    item.pszText = text.data();
    item.lParam = kHeaderRowMarker;
    SendMessageW(hwnd(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (header_font_ == nullptr && bold_font_ != nullptr) {
        LOGFONTW description{};
        GetObjectW(bold_font_.get(), sizeof(description), &description);
        header_font_.reset(CreateFontIndirectW(&description));
    }
}

void CPropertyView::RedrawParameter(IParamConfig* config) {
    const int row = FindParameterRow(config);
    if (row >= 0) {
        SendMessageW(hwnd(), LVM_REDRAWITEMS, row, row);
    }
}

// Frees the parameters but keeps the rows. It can run twice, on WM_DESTROY and from the
// destructor, because emptied rows are skipped the second time.
void CPropertyView::ReleaseRows() {
    const int count = RowCount();
    for (int row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (SendMessageW(hwnd(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == 0 ||
            item.lParam == 0 || item.lParam == kHeaderRowMarker) {
            continue;
        }
        delete reinterpret_cast<IParameter*>(item.lParam);
        // With the lParam at 0, the LVN_DELETEITEM that follows when the list drops its rows finds
        // nothing to delete.
        item.lParam = 0;
        SendMessageW(hwnd(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

// Here lparam is an IParameter, while OnInvoke gets an IParamConfig. A nonzero wparam closes the
// editor and does no more: the parent is not told and changed_ stays as it was.
LRESULT CPropertyView::OnChanged(WPARAM wparam, LPARAM lparam) {
    CloseEditor();
    if (wparam != 0) {
        return 0;
    }
    const LRESULT result = SendToParent(QVR_PROPERTY_CHANGED_MESSAGE(), 0, lparam);
    // Set before the redraw, so that the row's text is then fetched as the pending value and shows
    // what was just stored.
    changed_ = true;
    auto* const parameter = reinterpret_cast<IParameter*>(lparam);
    Microsoft::WRL::ComPtr<IParamConfig> config;
    if (parameter != nullptr && SUCCEEDED(parameter->GetParamConfig(&config))) {
        RedrawParameter(config.Get());
    }
    return result;
}

LRESULT CPropertyView::OnInvoke(WPARAM wparam, LPARAM lparam) {
    auto* const cancel = reinterpret_cast<BYTE*>(wparam);
    // Read before CloseEditor, which can change the byte. A null pointer counts as cancelled, so
    // the writes and reads further down have a byte to work on.
    const bool cancelled = cancel == nullptr || *cancel != 0;
    // The editor's button may hold the focus: losing it as the editor goes ends the edit, which
    // sets the same byte without cancelling the invocation.
    CloseEditor();
    if (cancelled) {
        return 0;
    }
    *cancel = 0;
    const LRESULT result = SendToParent(QVR_PROPERTY_INVOKE_MESSAGE(), wparam, lparam);
    // The byte was cleared before the parent was asked, so a nonzero value now is the parent's own
    // refusal: no change is recorded and the row is not redrawn.
    if (*cancel != 0) {
        return 0;
    }
    changed_ = true;
    RedrawParameter(reinterpret_cast<IParamConfig*>(lparam));
    return result;
}

LRESULT CPropertyView::OnGetDisplayInfo(NMLVDISPINFOW* info) {
    LVITEMW& item = info->item;
    if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) {
        return 0;
    }
    // The buffer starts out as an empty string, so the early return below still leaves valid text
    // in it.
    item.pszText[0] = L'\0';
    if (item.lParam == kHeaderRowMarker || item.lParam == 0) {
        return 0;
    }
    auto* const parameter = reinterpret_cast<IParameter*>(item.lParam);
    // Effective values until the first change through the grid, pending values from then on.
    parameter->SetEffective(!changed_);
    const std::wstring text = item.iSubItem == 0 ? parameter->GetName() : parameter->GetValueText();
    // cchTextMax includes the terminator: with room for 260 characters, at most 259 are copied and
    // the zero goes to index 259 or earlier.
    const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
    std::memcpy(item.pszText, text.data(), length * sizeof(wchar_t));
    item.pszText[length] = L'\0';
    return 0;
}

// Paints a group header across both columns: background, indented text and a line that fades out
// at the bottom. CDRF_SKIPDEFAULT stops the list from painting its own cell over it.
LRESULT CPropertyView::DrawHeaderRow(NMLVCUSTOMDRAW* draw) {
    const HDC dc = draw->nmcd.hdc;
    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
    RECT first{};
    first.left = LVIR_LABEL;
    first.top = 0;
    SendMessageW(hwnd(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&first));
    RECT second{};
    second.left = LVIR_LABEL;
    second.top = 1;
    SendMessageW(hwnd(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&second));
    // Runs from the left of the name cell to the right edge of whichever cell reaches further:
    // labels ending at 120 and 300 give a right edge of 300.
    RECT rect{first.left, first.top, std::max(first.right, second.right), first.bottom};
    // A system colour index + 1 stands for that colour's brush.
    FillRect(dc, &rect, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));

    wchar_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(hwnd(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    SetTextColor(dc, draw->clrText);
    SetBkMode(dc, TRANSPARENT);
    RECT text_rect = rect;
    text_rect.left += kHeaderTextIndent;
    DrawTextW(dc, text, -1, &text_rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS);

    TRIVERTEX ends[2] = {};
    const COLORREF left = GetSysColor(COLOR_GRAYTEXT);
    const COLORREF right = GetSysColor(COLOR_WINDOW);
    // The gradient is one pixel high, from bottom - 1 to bottom. TRIVERTEX colours have 16 bits a
    // channel, so the 8-bit values move to the high byte: 0x80 becomes 0x8000.
    ends[0] = {rect.left,
               rect.bottom - 1,
               static_cast<COLOR16>(GetRValue(left) << 8),
               static_cast<COLOR16>(GetGValue(left) << 8),
               static_cast<COLOR16>(GetBValue(left) << 8),
               0};
    ends[1] = {rect.right,
               rect.bottom,
               static_cast<COLOR16>(GetRValue(right) << 8),
               static_cast<COLOR16>(GetGValue(right) << 8),
               static_cast<COLOR16>(GetBValue(right) << 8),
               0};
    // Indexes into `ends`: the upper left and lower right corners of the one rectangle.
    GRADIENT_RECT span{0, 1};
    GradientFill(dc, ends, 2, &span, 1, GRADIENT_FILL_RECT_H);
    return CDRF_SKIPDEFAULT;
}

// The list goes to the next finer stage only when the answer asks for it: whole list, then row,
// then cell. Dropping one of these return values would end the colouring of cells below it.
LRESULT CPropertyView::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
    const LPARAM data = draw->nmcd.lItemlParam;
    switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            if (data == kHeaderRowMarker) {
                if (header_font_ != nullptr) {
                    SelectObject(draw->nmcd.hdc, header_font_.get());
                }
                return CDRF_NOTIFYSUBITEMDRAW | CDRF_NEWFONT;
            }
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            break;
        default:
            return CDRF_DODEFAULT;
    }
    // Must come before the cast, since the marker is no object.
    if (data == kHeaderRowMarker) {
        return DrawHeaderRow(draw);
    }
    auto* const parameter = reinterpret_cast<IParameter*>(data);
    Microsoft::WRL::ComPtr<IParamConfig> config;
    if (parameter == nullptr || FAILED(parameter->GetParamConfig(&config))) {
        return CDRF_DODEFAULT;
    }
    AppearanceRequest request;
    SendToParent(QVR_PROPERTY_REQUEST_MESSAGE(), reinterpret_cast<WPARAM>(&request),
                 reinterpret_cast<LPARAM>(config.Get()));
    if (draw->iSubItem == 0) {
        if ((request.flags & kAppearanceNameText) != 0) {
            draw->clrText = request.name_text;
        }
        if ((request.flags & kAppearanceNameBackground) != 0) {
            draw->clrTextBk = request.name_background;
        }
        return CDRF_DODEFAULT;
    }
    if ((request.flags & kAppearanceValueText) != 0) {
        draw->clrText = request.value_text;
    }
    if ((request.flags & kAppearanceValueBackground) != 0) {
        draw->clrTextBk = request.value_background;
    }
    // A font from the parent takes precedence over the bold one for a changed value, as this
    // returns before the two values are compared.
    if ((request.flags & kAppearanceFont) != 0 && request.font != nullptr) {
        SelectObject(draw->nmcd.hdc, request.font);
        return CDRF_NEWFONT;
    }
    platform::Variant effective;
    platform::Variant pending;
    // A value cell is bold while the pending value differs from the effective one: effective 5
    // with pending 7 is bold, and setting it back to 5 makes it plain at the next paint. If either
    // value cannot be read, the normal font stays.
    if (bold_font_ != nullptr && SUCCEEDED(config->GetValue(effective.get(), TRUE)) &&
        SUCCEEDED(config->GetValue(pending.get(), FALSE)) &&
        VariantsDiffer(*effective.get(), *pending.get())) {
        SelectObject(draw->nmcd.hdc, bold_font_.get());
        return CDRF_NEWFONT;
    }
    return CDRF_DODEFAULT;
}

void CPropertyView::OnKeyUp(WPARAM key) {
    const int row = SelectedRow();
    if (row < 0) {
        return;
    }
    if (key == VK_SPACE || key == VK_F2) {
        ActivateRow(row, 0);
    } else if (key == VK_DELETE) {
        IParameter* const parameter = RowObject(row);
        Microsoft::WRL::ComPtr<IParamConfig> config;
        if (parameter == nullptr || FAILED(parameter->GetParamConfig(&config))) {
            return;
        }
        // Removal is the parent's choice: the row goes only on a nonzero result, so a parent that
        // ignores the request keeps it.
        RemoveRequest request;
        if (SendToParent(QVR_PROPERTY_REQUEST_MESSAGE(), reinterpret_cast<WPARAM>(&request),
                         reinterpret_cast<LPARAM>(config.Get())) != 0) {
            DeleteRow(row);
        }
    }
}

void CPropertyView::OnDoubleClick(LPARAM point) {
    LVHITTESTINFO hit{};
    // The coordinates are signed 16-bit values.
    hit.pt = {static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
    // Only the column is taken from the hit test; the row is the selected one. A miss gives column
    // -1, which is raised to 0 before the cast to unsigned.
    SendMessageW(hwnd(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    const int row = SelectedRow();
    if (row >= 0) {
        ActivateRow(row, static_cast<uint32_t>(std::max(hit.iSubItem, 0)));
    }
}

LRESULT CPropertyView::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    if (message == QVR_PROPERTY_REQUEST_MESSAGE()) {
        *handled = true;
        // Editors are children of the list and send their requests to it; this passes them on to
        // the grid's parent and returns its answer.
        return SendToParent(message, wparam, lparam);
    }
    if (message == QVR_PROPERTY_CHANGED_MESSAGE()) {
        *handled = true;
        return OnChanged(wparam, lparam);
    }
    if (message == QVR_PROPERTY_INVOKE_MESSAGE()) {
        *handled = true;
        return OnInvoke(wparam, lparam);
    }
    switch (message) {
        case WM_KEYUP: {
            // The list handles the key first, so OnKeyUp sees the selection as the list leaves it.
            // The result is kept because activating a row may open an editor or delete the row.
            const LRESULT result = Default(message, wparam, lparam);
            *handled = true;
            OnKeyUp(wparam);
            return result;
        }
        case WM_LBUTTONDBLCLK: {
            const LRESULT result = Default(message, wparam, lparam);
            *handled = true;
            OnDoubleClick(lparam);
            return result;
        }
        case WM_NOTIFY:
        case WM_COMMAND:
        case WM_PARENTNOTIFY: {
            const HWND from = NotificationSource(message, wparam, lparam);
            // The null test matters: NotificationSource returns null for a message without a
            // sender, which would otherwise equal a closed editor. Messages of other children,
            // such as the list's column header, are left unhandled.
            if (editor_ != nullptr && from == editor_) {
                *handled = true;
                return SendMessageW(editor_, message + kReflectedBase, wparam, lparam);
            }
            return 0;
        }
        case WM_VSCROLL:
        case WM_HSCROLL:
            // An editor's up-down control reports its moves here; they are not the list's scroll.
            if (lparam != 0) {
                *handled = true;
            }
            return 0;
        case WM_DESTROY:
            // The editor goes first, while the parameter that created it still exists; ReleaseRows
            // then frees the parameters while the list can still be asked for its rows.
            CloseEditor();
            ReleaseRows();
            return 0;
        case WM_NOTIFY + kReflectedBase: {
            auto* const header = reinterpret_cast<NMHDR*>(lparam);
            if (header == nullptr) {
                return 0;
            }
            if (header->code == LVN_GETDISPINFOW) {
                *handled = true;
                return OnGetDisplayInfo(reinterpret_cast<NMLVDISPINFOW*>(lparam));
            }
            if (header->code == LVN_DELETEITEM) {
                *handled = true;
                // The row being deleted may own the open editor, so the editor is closed before
                // the parameter is freed. This happens for the deletion of any row, not just the
                // edited one.
                CloseEditor();
                const LPARAM data = reinterpret_cast<NMLISTVIEW*>(lparam)->lParam;
                if (data != 0 && data != kHeaderRowMarker) {
                    delete reinterpret_cast<IParameter*>(data);
                }
                return 0;
            }
            if (header->code == NM_CUSTOMDRAW) {
                *handled = true;
                return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lparam));
            }
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace proppages
