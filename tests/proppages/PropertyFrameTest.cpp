// The pages in the system's property frame, as a host shows them: the frame gets one tab per page
// that the filter or the pin lists, titled by the page. With ZOLTMUX_SCREENSHOTS naming a folder,
// each page is also saved there as a bitmap of the screen, with an editor open where the page has
// a list, for a person to look at.
#include <windows.h>

#include <commctrl.h>
#include <olectl.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "proppages/PageFixture.h"

namespace test {
namespace {

using RegisterServer = HRESULT(STDAPICALLTYPE*)();

HRESULT CallModule(const char* entry) {
    // Loaded once more, so that the module stays while the test runs.
    const HMODULE module = LoadLibraryW(ZOLTMUX_MODULE);
    const auto call =
        reinterpret_cast<RegisterServer>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
    return call != nullptr ? call() : E_FAIL;
}

// The frame creates its pages by their CLSIDs, so the module is registered while it shows.
class Registered {
public:
    Registered() { EXPECT_EQ(CallModule("DllRegisterServer"), S_OK); }
    ~Registered() { EXPECT_EQ(CallModule("DllUnregisterServer"), S_OK); }
};

HWND FindTopLevelWindow(const std::wstring& title_part) {
    struct Search {
        std::wstring part;
        HWND found = nullptr;
    } search{title_part};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* const search = reinterpret_cast<Search*>(data);
            wchar_t title[256] = {};
            GetWindowTextW(window, title, 256);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
                std::wstring(title).find(search->part) != std::wstring::npos) {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindChildOfClass(HWND parent, const wchar_t* window_class) {
    struct Search {
        const wchar_t* window_class;
        HWND found = nullptr;
    } search{window_class};
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM data) -> BOOL {
            auto* const search = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (_wcsicmp(name, search->window_class) == 0 && IsWindowVisible(window)) {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The window's area of the screen as a bottom-up 32-bit bitmap file.
void SaveScreenshot(HWND window, const std::string& path) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const DWORD bytes = static_cast<DWORD>(width * height * 4);
    BITMAPFILEHEADER file{
        0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + bytes), 0,
        0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
    out.write(static_cast<const char*>(bits), bytes);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// Double-clicks the first row of the list on the page shown, which opens its editor.
void OpenFirstEditor(HWND frame) {
    const HWND list = FindChildOfClass(frame, WC_LISTVIEWW);
    if (list == nullptr) {
        return;
    }
    RECT cell{};
    cell.top = 1;
    cell.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(list);
    const LPARAM point = MAKELPARAM(cell.left + 4, (cell.top + cell.bottom) / 2);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(list, WM_LBUTTONUP, 0, point);
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
    PostMessageW(list, WM_LBUTTONUP, 0, point);
}

struct FrameSeen {
    std::vector<std::wstring> tabs;
};

// On its own thread, while the frame runs modally on the test's thread: reads the frame's tabs,
// shows each page in turn (saving it when asked), and closes the frame.
FrameSeen WatchFrame(const std::wstring& caption, const std::string& name) {
    FrameSeen seen;
    // The frame shows itself once it has made its tabs and pages; a minute bounds a hang.
    HWND frame = nullptr;
    for (int attempt = 0; attempt < 6000 && (frame == nullptr || !IsWindowVisible(frame));
         ++attempt) {
        Sleep(10);
        frame = FindTopLevelWindow(caption);
    }
    if (frame == nullptr || !IsWindowVisible(frame)) {
        return seen;
    }
    const char* folder = std::getenv("ZOLTMUX_SCREENSHOTS");
    const HWND tabs = FindChildOfClass(frame, WC_TABCONTROLW);
    const int count = tabs != nullptr ? TabCtrl_GetItemCount(tabs) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        seen.tabs.emplace_back(text);
        // The frame changes the page as the tab control's parent is told of a click.
        TabCtrl_SetCurSel(tabs, i);
        NMHDR change{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)),
                     static_cast<UINT>(TCN_SELCHANGE)};
        SendMessageW(GetParent(tabs), WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
        Sleep(300);
        if (folder != nullptr) {
            SaveScreenshot(frame,
                           std::string(folder) + "/" + name + "-" + std::to_string(i) + ".bmp");
            OpenFirstEditor(frame);
            Sleep(500);
            SaveScreenshot(
                frame, std::string(folder) + "/" + name + "-" + std::to_string(i) + "-editing.bmp");
            // Escape closes the editor without a change.
            PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
            Sleep(200);
        }
    }
    PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
    return seen;
}

class PropertyFrame : public PageFixture {};

TEST_F(PropertyFrame, ShowsOneTabPerPageOfTheFilterAndOfAPin) {
    const Registered registered;
    ComPtr<IBaseFilter> filter = CreateFilter();
    ASSERT_NE(filter, nullptr);
    ComPtr<IPin> pin = InputPin(filter.Get());
    ASSERT_NE(pin, nullptr);
    const struct {
        IUnknown* object;
        const wchar_t* caption;
        const char* name;
        std::vector<std::wstring> tabs;
    } rows[] = {
        {filter.Get(), L"Multiplexer", "filter", {L"About", L"Main"}},
        {pin.Get(), L"Input pin", "pin", {L"Pin Settings"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<ISpecifyPropertyPages> specify;
        ASSERT_EQ(row.object->QueryInterface(IID_ISpecifyPropertyPages,
                                             reinterpret_cast<void**>(specify.GetAddressOf())),
                  S_OK);
        CAUUID pages{};
        ASSERT_EQ(specify->GetPages(&pages), S_OK);
        FrameSeen seen;
        std::thread watcher([&] { seen = WatchFrame(row.caption, row.name); });
        IUnknown* object = row.object;
        EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, row.caption, 1, &object, pages.cElems,
                                         pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr),
                  S_OK);
        watcher.join();
        CoTaskMemFree(pages.pElems);
        EXPECT_EQ(seen.tabs, row.tabs);
    }
}

}  // namespace
}  // namespace test
