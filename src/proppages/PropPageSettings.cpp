/*
 * Lists the connected object's visible parameters in a grid and answers the messages that the grid
 * sends to the dialog. OnConnect takes the object's IModuleConfig, and OnActivate binds the grid
 * to the dialog's list, then adds columns and rows. OnReceiveMessage sorts the grid's messages to
 * OnRequest, OnInvoke or RefreshLanguage and hands their Answer back through the dialog. The
 * methods that use config_ check it first, since the page can be without an object.
 */
#include "proppages/PropPageSettings.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "logging/Failure.h"
#include "moduleconfig/MCBaseParam.h"
#include "platform/Guard.h"
#include "platform/windows/ComValues.h"
#include "proppages/Resources.h"

namespace proppages {
namespace {

constexpr DWORD kListExtendedStyles = LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP;
// The three colour bytes are equal, so their order in a COLORREF does not matter.
constexpr COLORREF kSetDefaultBackground = 0xE4E4E4;

// The parameter behind the "Set default" row: it belongs to no settings object, shows a hint as
// its value and takes any value without keeping it.
class SetDefaultParam final : public ModuleConfig::MCBaseParam {
public:
    SetDefaultParam()
        : MCBaseParam(nullptr, &kSetDefaultParamId, FALSE, L"Set default", TRUE, FALSE) {}

    STDMETHODIMP SetValue(VARIANT*, BOOL) override { return S_OK; }
    STDMETHODIMP GetValue(VARIANT* value, BOOL) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        return Guard([&]() -> HRESULT {
            // Frees what the caller's variant held, so it must come in initialised.
            VariantClear(value);
            // The type is set only after the string exists: should making it throw, the variant
            // stays empty instead of claiming a string. The caller owns the string.
            value->bstrVal = platform::MakeBstr(L"--> click here to reset").release();
            value->vt = VT_BSTR;
            return S_OK;
        });
    }
    STDMETHODIMP GetInfo(VARIANT*, BSTR*, BSTR*, BOOL*, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefault(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetRange(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumValidValues(long*, VARIANT*, BSTR*) override { return E_NOTIMPL; }
};

// A null parameter, or one that does not tell its id, counts as an ordinary row.
bool IsSetDefaultRow(IParamConfig* config) {
    GUID id{};
    return config != nullptr && SUCCEEDED(config->GetParamID(&id)) && id == kSetDefaultParamId;
}

}  // namespace

CPropPageSettings::CPropPageSettings(IUnknown* outer)
    : BasePropertyPage(outer, IDD_PIN_PAGE, IDS_PIN_TITLE),
      grid_(std::make_unique<CPropertyView>()) {}

CPropPageSettings::~CPropPageSettings() {
    // The dialog must go while the page can still take the grid's last messages.
    if (window() != nullptr) {
        // This cannot wait for the base destructor: by then grid_ and the overrides of this class
        // are gone.
        Deactivate();
    }
}

HRESULT CPropPageSettings::CreateInstance(IUnknown* outer,
                                          dshow::ObjectRef<dshow::ComObject>* object) {
    return dshow::CreatePropertyPage<CPropPageSettings>(outer, object);
}

HRESULT CPropPageSettings::OnConnect(IUnknown* object) {
    // The old object is let go first, so a failed connection leaves the page with none.
    config_.Reset();
    return object->QueryInterface(__uuidof(IModuleConfig),
                                  reinterpret_cast<void**>(config_.GetAddressOf()));
}

HRESULT CPropPageSettings::OnDisconnect() {
    config_.Reset();
    return S_OK;
}

void CPropPageSettings::SetUpColumns() {
    const HWND list = grid_->hwnd();
    // The first argument is the mask of bits to change, so the list's other extended styles stay
    // as they are.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, kListExtendedStyles, kListExtendedStyles);
    SendMessageW(list, LVM_SETUNICODEFORMAT, TRUE, 0);
    grid_->EnableGroupView(false);
    grid_->set_emulated_groups(false);

    RECT client{};
    GetClientRect(list, &client);
    // Both columns share the width equally: a client area 401 pixels wide gives 200 each.
    int width = (client.right - client.left) / 2;
    if (SendMessageW(list, LVM_ISGROUPVIEWENABLED, 0, 0) != 0) {
        width -= GetSystemMetrics(SM_CXVSCROLL) / 2;
    }
    const wchar_t* const titles[] = {L"Parameter", L"Value"};
    for (int index = 0; index < 2; ++index) {
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = width;
        column.pszText = const_cast<wchar_t*>(titles[index]);
        column.iSubItem = index;
        SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
    }
}

// Asks for the number of parameters first and for their ids second. Without an object, or when
// either call fails, the grid gets no rows at all, not even the "Set default" one.
void CPropPageSettings::FillGrid() {
    long count = 0;
    if (config_ == nullptr || FAILED(config_->EnumParams(&count, nullptr)) || count <= 0) {
        return;
    }
    std::vector<GUID> ids(static_cast<size_t>(count));
    if (FAILED(config_->EnumParams(&count, ids.data()))) {
        return;
    }
    // The second call may report another count than the first. With room for 5 ids, a reported 3
    // keeps 3, a 7 keeps 5 and a negative count keeps none.
    ids.resize(static_cast<size_t>(std::max(0L, std::min(count, static_cast<long>(ids.size())))));
    int row = 0;
    for (const GUID& id : ids) {
        Microsoft::WRL::ComPtr<IParamConfig> param;
        BOOL visible = FALSE;
        if (SUCCEEDED(config_->GetParamConfig(&id, &param)) &&
            SUCCEEDED(param->GetVisible(&visible)) && visible != FALSE &&
            grid_->AddParameter(row, param.Get(), -1) != nullptr) {
            // Counts only rows really added, so hidden or failing parameters leave no gap: with 5
            // ids of which 3 are shown, these take rows 0 to 2 and "Set default" takes row 3.
            ++row;
        }
    }
    // The row takes a reference of its own; the one the parameter is made with goes here. (The
    // toolchain's ComPtr::Attach adds a reference, so it cannot adopt that one.)
    const Microsoft::WRL::ComPtr<IParamConfig> set_def_param(new SetDefaultParam());
    // The count goes from 1 to 2 when the ComPtr is built and back to 1 here, so the parameter is
    // freed at the end of this method if no row holds it.
    set_def_param->Release();
    if (IParameter* const reset = grid_->AddParameter(row, set_def_param.Get(), -1)) {
        reset->SetEffective(true);
    }
}

HRESULT CPropPageSettings::OnActivate() {
    if (!grid_->SubclassWindow(GetDlgItem(window(), IDC_PIN_GRID))) {
        return LOG_FAILURE(E_FAIL);
    }
    // The order matters: the columns need the grid's window, the rows need the columns, and
    // RefreshLanguage looks for a row that FillGrid has added.
    SetUpColumns();
    FillGrid();
    RefreshLanguage(false);
    return S_OK;
}

HRESULT CPropPageSettings::OnDeactivate() {
    // An edit still open ends now, while the page can take what it stores.
    grid_->CloseEditor();
    // Looked up by id because the row's index depends on how many parameters were visible.
    // FillGrid makes a new row at the next activation.
    const int row = grid_->FindParameterRow(kSetDefaultParamId);
    if (row >= 0) {
        grid_->DeleteRow(row);
    }
    return S_OK;
}

void CPropPageSettings::RefreshLanguage(bool effective) {
    // An object without the parameter has nothing to refresh.
    Microsoft::WRL::ComPtr<IParamConfig> language;
    if (config_ == nullptr || FAILED(config_->GetParamConfig(&ZOLTMUX_PinLanguage, &language)) ||
        language == nullptr) {
        return;
    }
    platform::Variant value;
    // TRUE reads the value in effect, FALSE the pending one; either is then written back as
    // pending only.
    if (FAILED(language->GetValue(value.get(), effective ? TRUE : FALSE))) {
        return;
    }
    language->SetValue(value.get(), FALSE);
    if (IParameter* const row = grid_->GetParameterItemData(ZOLTMUX_PinLanguage)) {
        row->Enable(true);
    }
}

void CPropPageSettings::Repaint() {
    if (window() != nullptr) {
        RedrawWindow(window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

HRESULT CPropPageSettings::OnApplyChanges() {
    if (config_ == nullptr) {
        return S_FALSE;
    }
    platform::Variant context;
    // The result is kept until the end: the language, focus and repaint steps run after a refused
    // commit too, and the caller still learns of the failure.
    const HRESULT committed = config_->CommitChanges(context.get());
    RefreshLanguage(true);
    if (window() != nullptr) {
        SetFocus(window());
    }
    Repaint();
    return committed;
}

// Only the "Set default" row gets an answer here; requests for other rows stay unhandled and go on
// to the base page.
CPropPageSettings::Answer CPropPageSettings::OnRequest(const PropertyRequest* request,
                                                       IParamConfig* config) {
    if (request == nullptr || !IsSetDefaultRow(config)) {
        return {};
    }
    if (request->kind == kRequestActivate) {
        // The request is the head of a larger structure that its kind identifies. The answer is
        // written into the sender's own memory, so the message has to be sent, not posted.
        auto* const activate =
            const_cast<ActivateRequest*>(reinterpret_cast<const ActivateRequest*>(request));
        activate->answer = kActivateInvoke;
        return {true, 1};
    }
    if (request->kind == kRequestAppearance) {
        auto* const appearance =
            const_cast<AppearanceRequest*>(reinterpret_cast<const AppearanceRequest*>(request));
        // The flags name the colours that are filled in below: both cells of the row.
        appearance->flags = kAppearanceNameBackground | kAppearanceValueBackground;
        appearance->name_background = kSetDefaultBackground;
        appearance->value_background = kSetDefaultBackground;
        return {true, 1};
    }
    return {};
}

CPropPageSettings::Answer CPropPageSettings::OnInvoke(IParamConfig* config) {
    if (!IsSetDefaultRow(config) || config_ == nullptr) {
        return {};
    }
    if (FAILED(config_->ResetToDefaults())) {
        // Still handled, but with result 0, and the grid is not repainted.
        return {true, 0};
    }
    Repaint();
    return {true, 1};
}

INT_PTR CPropPageSettings::OnReceiveMessage(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
    Answer answer;
    if (message == QVR_PROPERTY_REQUEST_MESSAGE()) {
        answer = OnRequest(reinterpret_cast<const PropertyRequest*>(wparam),
                           reinterpret_cast<IParamConfig*>(lparam));
    } else if (message == QVR_PROPERTY_INVOKE_MESSAGE()) {
        answer = OnInvoke(reinterpret_cast<IParamConfig*>(lparam));
    } else if (message == QVR_PROPERTY_CHANGED_MESSAGE()) {
        RefreshLanguage(false);
        SetDirty(true);
        answer = {true, 1};
    } else if (message == WM_NOTIFY || message == WM_COMMAND) {
        // Controls send these to their parent, here the dialog, so they are handed on from here.
        // When the call returns false, the base page gets the message.
        answer.handled = ReflectNotification(message, wparam, lparam, &answer.result);
    }
    if (!answer.handled) {
        return BasePropertyPage::OnReceiveMessage(window, message, wparam, lparam);
    }
    // A dialog procedure's return value only says that the message was handled; the sender
    // receives the result stored here, so it is set right before returning TRUE.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, answer.result);
    return TRUE;
}

}  // namespace proppages
