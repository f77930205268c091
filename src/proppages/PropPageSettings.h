// The "Pin" page: every visible parameter of the object it is connected to, in the property grid,
// with a last row that resets them all to their defaults. Edits become pending values at once and
// Apply commits them.
#pragma once

#include <memory>

#include <wrl/client.h>

#include "dshow/BasePropertyPage.h"
#include "proppages/PropertyView.h"
#include "zoltmux.h"

namespace proppages {

// The GUID of the page's own "Set default" row.
inline constexpr GUID kSetDefaultParamId = {
    0xE68BB2EE, 0x16EF, 0x4E5F, {0x93, 0xA1, 0xD6, 0x31, 0xC6, 0xD6, 0x0A, 0xA5}};

class CPropPageSettings : public dshow::BasePropertyPage {
public:
    explicit CPropPageSettings(IUnknown* outer);
    ~CPropPageSettings() override;

    static HRESULT CreateInstance(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object);

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // Whether the message handled something, and its result.
    struct Answer {
        bool handled = false;
        LRESULT result = 0;
    };

    void SetUpColumns();
    void FillGrid();
    // Sets the language as its own pending value again (from the effective value after a commit,
    // so that a refused one goes back) and enables its row.
    void RefreshLanguage(bool effective);
    Answer OnRequest(const PropertyRequest* request, IParamConfig* config);
    Answer OnInvoke(IParamConfig* config);
    void Repaint();

    std::unique_ptr<CPropertyView> grid_;
    Microsoft::WRL::ComPtr<IModuleConfig> config_;
};

}  // namespace proppages
