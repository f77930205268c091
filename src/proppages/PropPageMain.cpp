#include "proppages/PropPageMain.h"

#include <memory>
#include <utility>

#include "filter/MCConfig.h"
#include "filter/SettingsKey.h"
#include "logging/Failure.h"
#include "proppages/Resources.h"

namespace ZOLTMUX {
namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT kListId = 2;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerPeriodMs = 100;

// The rows of the list in order: the parameter and how a row binds it to the edited record.
struct Row {
    const GUID* id;
    std::unique_ptr<PropPageDataBase> (*bind)(ComPtr<IParamConfig> param, EConfig* record);
};

template <class Data, auto Field>
std::unique_ptr<PropPageDataBase> Bind(ComPtr<IParamConfig> param, EConfig* record) {
    return std::make_unique<Data>(std::move(param), &(record->*Field));
}

const Row kRows[] = {
    {&ZOLTMUX_Compatibility, &Bind<PropPageDataEnum<CompatibilityMode>, &EConfig::compatibility>},
    {&ZOLTMUX_IndexAtBeginning, &Bind<PropPageDataEnum<bool>, &EConfig::index_at_beginning>},
    {&ZOLTMUX_FragmentedIndex, &Bind<PropPageDataEnum<bool>, &EConfig::fragmented_index>},
    {&ZOLTMUX_FragmentDuration, &Bind<PropPageData<unsigned long>, &EConfig::fragment_duration>},
};

}  // namespace

PropPageMain::PropPageMain(IUnknown* outer) noexcept
    : BasePropertyPage(outer, IDD_MAIN_PAGE, IDS_MAIN_TITLE) {}

PropPageMain::~PropPageMain() {
    StopTimer();
}

HRESULT PropPageMain::CreateInstance(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object) {
    return dshow::CreatePropertyPage<PropPageMain>(outer, object);
}

HRESULT PropPageMain::OnConnect(IUnknown* object) {
    // A failed connection leaves the page as it was.
    ComPtr<IModuleConfig> config;
    EConfig record;
    RETURN_IF_FAILED(object->QueryInterface(IID_PPV_ARGS(&config)));
    RETURN_IF_FAILED(ReadMuxSettings(config.Get(), &record));
    config_ = std::move(config);
    applied_ = record;
    edited_ = record;
    active_ = false;
    return S_OK;
}

HRESULT PropPageMain::OnDisconnect() {
    StopTimer();
    config_.Reset();
    return S_OK;
}

HRESULT PropPageMain::OnActivate() {
    RECT client{};
    GetClientRect(window(), &client);
    if (view_.Exists()) {
        SetWindowPos(view_.list(), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    } else if (!view_.Create(window(), client, kListId)) {
        return LOG_FAILURE(E_FAIL);
    }
    if (config_ != nullptr) {
        for (const Row& row : kRows) {
            ComPtr<IParamConfig> param;
            const HRESULT found = config_->GetParamConfig(row.id, &param);
            // An object without the parameter gets no row for it.
            if (FAILED(found) || param == nullptr) {
                LOG_FAILURE(FAILED(found) ? found : E_POINTER);
                continue;
            }
            // A row that cannot be shown is left out; the others still are.
            view_.AddRow(row.bind(std::move(param), &edited_));
        }
    }
    timer_ = SetTimer(window(), kTimerId, kTimerPeriodMs, nullptr);
    active_ = true;
    return S_OK;
}

HRESULT PropPageMain::OnDeactivate() {
    active_ = false;
    StopTimer();
    view_.Destroy();
    return S_OK;
}

HRESULT PropPageMain::OnApplyChanges() {
    RETURN_IF_FAILED(WriteMuxSettings(config_.Get(), &edited_));
    applied_ = edited_;
    // The filter saves its settings again when it goes; this keeps them should the host not end
    // cleanly.
    if (const std::wstring path = HostSettingsKeyPath(); !path.empty()) {
        config_->SaveToRegistry(HKEY_CURRENT_USER, path.c_str(), TRUE);
    }
    view_.RefreshRows();
    return S_OK;
}

INT_PTR PropPageMain::OnReceiveMessage(HWND, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_TIMER:
            if (wparam == kTimerId) {
                OnTimer();
            }
            return FALSE;
        case WM_COMMAND:
        case WM_HSCROLL:
            if (active_) {
                CheckDirty();
                view_.RefreshRows();
            }
            return TRUE;
        default:
            return FALSE;
    }
}

void PropPageMain::OnTimer() {
    // The filter is read to see that it still answers; the page shows its own record.
    EConfig current;
    if (const HRESULT read = ReadMuxSettings(config_.Get(), &current); FAILED(read)) {
        LOG_FAILURE(read);
        return;
    }
    CheckDirty();
}

void PropPageMain::CheckDirty() {
    if (MainSettingsDiffer(applied_, edited_)) {
        view_.RefreshRows();
        SetDirty(true);
    } else {
        SetDirty(false);
    }
}

void PropPageMain::StopTimer() {
    if (timer_ != 0 && window() != nullptr) {
        KillTimer(window(), timer_);
    }
    timer_ = 0;
}

}  // namespace ZOLTMUX
