// The filter's "About" page: the product's name, the module's version and a notice, with the
// product logo blended over the dialog. It changes no settings.
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include "dshow/BasePropertyPage.h"
#include "platform/windows/Handles.h"
#include "zoltmux.h"

namespace ZOLTMUX {

class PropPageAbout final : public dshow::BasePropertyPage {
public:
    explicit PropPageAbout(IUnknown* outer) noexcept;

    static HRESULT CreateInstance(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object);

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void PaintLogo(HWND window) const;

    // Null when the logo cannot be loaded: the page then shows none.
    platform::UniqueBitmap logo_;
    Microsoft::WRL::ComPtr<IModuleConfig> config_;
};

// Draws `bitmap` at (x, y) of `target` with every pixel of the colour `transparent` left out, for
// bitmaps without an alpha channel.
void DrawTransparentBitmap(HDC target, HBITMAP bitmap, int x, int y, COLORREF transparent);

}  // namespace ZOLTMUX
