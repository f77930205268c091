// The filter's "Settings" page: the compatibility mode, the index and fragment layout and the
// fragment duration in a list with in-place editors. The user's changes stay in the page's own copy
// of the filter's settings until Apply, which sets and commits them on the filter and saves the
// filter's settings for the host program.
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include "dshow/BasePropertyPage.h"
#include "filter/EConfig.h"
#include "proppages/PropPageView.h"
#include "zoltmux.h"

namespace ZOLTMUX {

class PropPageMain final : public dshow::BasePropertyPage {
public:
    explicit PropPageMain(IUnknown* outer) noexcept;
    ~PropPageMain() override;

    static HRESULT CreateInstance(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object);

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void OnTimer();
    // Tells the site whether the edited settings differ from the applied ones.
    void CheckDirty();
    void StopTimer();

    Microsoft::WRL::ComPtr<IModuleConfig> config_;
    PropPageView view_;
    // What the filter had when the page connected or last applied, and what the editors change.
    EConfig applied_;
    EConfig edited_;
    bool active_ = false;
    UINT_PTR timer_ = 0;
};

}  // namespace ZOLTMUX
