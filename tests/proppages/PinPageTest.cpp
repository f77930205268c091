// The "Pin" page, made by its CLSID and activated on a real input pin of a filter made by the
// module, worked with window messages on its grid as a user would.
#include <windows.h>

#include <commctrl.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/windows/ComValues.h"
#include "proppages/PageFixture.h"
#include "proppages/PropertyView.h"
#include "proppages/Resources.h"

namespace test {
namespace {

// Drives the pin page through its grid and compares three views of a setting: the text in the row,
// the pending value and the effective value read from the object's own configuration. Open makes
// and activates a page, Edit opens a row's editor with F2, and Type and Key feed it. Language then
// reads back what the page stored, past the page itself. SetUp takes a filter, its input pin and
// the pin's configuration, and the tests share them with the page they open, so a value set
// through one shows in the other.
class PinPage : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        filter = CreateFilter();
        ASSERT_NE(filter, nullptr);
        pin = InputPin(filter.Get());
        ASSERT_NE(pin, nullptr);
        ASSERT_EQ(pin.As(&pin_config), S_OK);
    }

    // The references go before the base class destroys the frame and leaves COM, as no object may
    // be released after that. Reset does nothing on a pointer that a test has already emptied.
    void TearDown() override {
        page.Reset();
        pin_config.Reset();
        pin.Reset();
        filter.Reset();
        PageFixture::TearDown();
    }

    // The page on the pin, active in the frame; gives its grid.
    HWND Open(IUnknown* object = nullptr) {
        // Without an argument the page gets the pin; a test passes another object to see the page
        // on different parameters.
        page = CreatePage(CLSID_ZoltMuxPinPage, object != nullptr ? object : pin.Get());
        if (page == nullptr) {
            return nullptr;
        }
        dialog = Activate(page.Get());
        return GetDlgItem(dialog, IDC_PIN_GRID);
    }

    // Finds a row by the name in its first column, so tests need not know the order of the rows.
    // Gives -1 when no row has the name, which tests also use to prove a row absent.
    int Row(HWND grid, const std::wstring& name) {
        const int count = static_cast<int>(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            if (Cell(grid, row, 0) == name) {
                return row;
            }
        }
        return -1;
    }

    static std::wstring Cell(HWND grid, int row, int column) {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 260;
        // The message takes the row in wParam and the column in iSubItem; the text is cut to fit
        // the buffer.
        SendMessageW(grid, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }

    static void Select(HWND grid, int row) {
        // The grid gets the focus and the row both states, since keys sent to a list act on its
        // focused or selected row.
        SetFocus(grid);
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(grid, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }

    // Sent, not posted: the window has handled the key when this returns, so a test can look at
    // the result at once.
    static void Key(HWND window, WPARAM key) {
        SendMessageW(window, WM_KEYDOWN, key, 1);
        SendMessageW(window, WM_KEYUP, key, 0xC0000001);
    }

    // The editor that F2 on the row opens: the grid's child that is neither header nor up-down.
    static HWND Edit(HWND grid, int row) {
        Select(grid, row);
        Key(grid, VK_F2);
        return FindWindowExW(grid, nullptr, WC_EDITW, nullptr);
    }

    // Characters go in as WM_CHAR, because a key message sent straight to a window does not pass
    // through TranslateMessage and so makes no character.
    static void Type(HWND window, const std::wstring& text) {
        for (wchar_t c : text) {
            SendMessageW(window, WM_CHAR, c, 1);
        }
    }

    // Types `text` over the language and ends the edit with `end`.
    void EnterLanguage(HWND grid, const std::wstring& text, WPARAM end) {
        const HWND edit = Edit(grid, Row(grid, L"Language"));
        ASSERT_NE(edit, nullptr);
        // Selects the whole text, so that the first character typed replaces the old value instead
        // of joining it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        Type(edit, text);
        Key(edit, end);
        Pump();
        EXPECT_FALSE(IsWindow(edit));
    }

    // FALSE reads the pending value and TRUE the one in effect: after "fra" is typed and before
    // Apply, they are "fra" and "". The "?" stands for a value that is no string, so that it
    // cannot pass for an empty language.
    std::wstring Language(BOOL effective) {
        ComPtr<IParamConfig> language;
        EXPECT_EQ(pin_config->GetParamConfig(&ZOLTMUX_PinLanguage, &language), S_OK);
        platform::Variant value;
        EXPECT_EQ(language->GetValue(value.get(), effective), S_OK);
        return value->vt == VT_BSTR && value->bstrVal != nullptr ? value->bstrVal : L"?";
    }

    // Sets the language on the pin itself, without the page: SetValue makes it pending and
    // CommitChanges puts it into effect.
    void CommitLanguage(const wchar_t* text) {
        platform::Variant value;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(text);
        ASSERT_TRUE(SUCCEEDED(pin_config->SetValue(&ZOLTMUX_PinLanguage, value.get())));
        platform::Variant context;
        ASSERT_EQ(pin_config->CommitChanges(context.get()), S_OK);
    }

    // EnumChildWindows also visits the children of children, so the count takes in the dialog, its
    // controls and an open editor. It is 0 once a page has left nothing behind.
    int Descendants() const {
        int count = 0;
        EnumChildWindows(
            frame(),
            [](HWND, LPARAM counter) -> BOOL {
                ++*reinterpret_cast<int*>(counter);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&count));
        return count;
    }

    ComPtr<IBaseFilter> filter;
    ComPtr<IPin> pin;
    ComPtr<IModuleConfig> pin_config;
    ComPtr<IPropertyPage> page;
    HWND dialog = nullptr;
};

TEST_F(PinPage, ListsTheLanguageAndASetDefaultRowOnGreyThatDeleteNeverRemoves) {
    const HWND grid = Open();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(Cell(grid, 0, 0), L"Language");
    EXPECT_EQ(Cell(grid, 0, 1), L"");
    EXPECT_EQ(Cell(grid, 1, 0), L"Set default");
    EXPECT_EQ(Cell(grid, 1, 1), L"--> click here to reset");

    // The page's answer to the grid's appearance request for the row.
    LVITEMW item{};
    // The row's lParam holds the parameter behind it. Its configuration object goes back to the
    // dialog with the request, as the page tells by it which row is meant, and the page fills in
    // the request.
    item.mask = LVIF_PARAM;
    item.iItem = 1;
    SendMessageW(grid, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    ComPtr<IParamConfig> reset;
    ASSERT_EQ(reinterpret_cast<proppages::IParameter*>(item.lParam)->GetParamConfig(&reset), S_OK);
    proppages::AppearanceRequest appearance;
    EXPECT_NE(
        SendMessageW(dialog, proppages::QVR_PROPERTY_REQUEST_MESSAGE(),
                     reinterpret_cast<WPARAM>(&appearance), reinterpret_cast<LPARAM>(reset.Get())),
        0);
    EXPECT_EQ(appearance.flags, 68u);
    EXPECT_EQ(appearance.name_background, 0xE4E4E4u);
    EXPECT_EQ(appearance.value_background, 0xE4E4E4u);

    for (int row : {0, 1}) {
        Select(grid, row);
        Key(grid, VK_DELETE);
        EXPECT_EQ(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0), 2);
    }
}

TEST_F(PinPage, ATypedLanguageIsPendingAndDirtyUntilApplyCommitsIt) {
    const HWND grid = Open();
    ASSERT_NE(grid, nullptr);
    EnterLanguage(grid, L"fra", VK_RETURN);
    EXPECT_EQ(Language(FALSE), L"fra");
    EXPECT_EQ(Language(TRUE), L"");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_GE(site.dirty_reports, 1);
    EXPECT_EQ(Cell(grid, Row(grid, L"Language"), 1), L"fra");

    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Language(TRUE), L"fra");
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

TEST_F(PinPage, EscapeDiscardsTheTypedLanguageAndLeavesThePageClean) {
    const HWND grid = Open();
    ASSERT_NE(grid, nullptr);
    EnterLanguage(grid, L"deu", VK_ESCAPE);
    EXPECT_EQ(Language(FALSE), L"");
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(site.dirty_reports, 0);
}

TEST_F(PinPage, ATwoLetterLanguageIsRefusedOnApplyAndTheRowShowsThePreviousOne) {
    // Committed before the page opens, so that the page starts from "eng" and has a value to fall
    // back to.
    CommitLanguage(L"eng");
    const HWND grid = Open();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Cell(grid, Row(grid, L"Language"), 1), L"eng");
    EnterLanguage(grid, L"de", VK_RETURN);
    EXPECT_EQ(Cell(grid, Row(grid, L"Language"), 1), L"de");

    // The editor took "de" as a pending value, and the check comes at Apply. After the refusal the
    // pending value and the row are back at "eng", while the page still reports itself dirty.
    EXPECT_TRUE(FAILED(page->Apply()));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(Language(TRUE), L"eng");
    EXPECT_EQ(Language(FALSE), L"eng");
    EXPECT_EQ(Cell(grid, Row(grid, L"Language"), 1), L"eng");
}

TEST_F(PinPage, SetDefaultResetsAtOnceWithoutAnEditorOrADirtyPage) {
    const struct {
        const char* how;
        WPARAM key;  // 0: a double click
    } rows[] = {{"double click", 0}, {"Space", VK_SPACE}, {"F2", VK_F2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        CommitLanguage(L"eng");
        const HWND grid = Open();
        ASSERT_NE(grid, nullptr);
        const int reset = Row(grid, L"Set default");
        Select(grid, reset);
        if (row.key == 0) {
            RECT cell{};
            // On the way in, top is the column, here the value column, and left says which part of
            // the cell is wanted. The call overwrites both with the rectangle, whose middle is
            // then double-clicked.
            cell.top = 1;
            cell.left = LVIR_LABEL;
            SendMessageW(grid, LVM_GETSUBITEMRECT, reset, reinterpret_cast<LPARAM>(&cell));
            SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON,
                         MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
        } else {
            Key(grid, row.key);
        }
        Pump();
        EXPECT_EQ(FindWindowExW(grid, nullptr, WC_EDITW, nullptr), nullptr);
        // The committed "eng" is gone without an Apply, and the page is clean because nothing is
        // left pending.
        EXPECT_EQ(Language(TRUE), L"");
        EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        EXPECT_EQ(page->Deactivate(), S_OK);
    }
}

TEST_F(PinPage, AnObjectWithoutALanguageIsShownTypedInChosenFromAndApplied) {
    ComPtr<IModuleConfig> filter_config;
    ASSERT_EQ(filter.As(&filter_config), S_OK);
    const HWND grid = Open(filter.Get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Row(grid, L"Language"), -1);
    // Invisible parameters get no row.
    EXPECT_EQ(Row(grid, L"Current mux time"), -1);
    EXPECT_EQ(Row(grid, L"File Name"), -1);
    const int duration = Row(grid, L"Fragment duration");
    ASSERT_GE(duration, 0);
    EXPECT_GE(Row(grid, L"Set default"), 0);

    const HWND edit = Edit(grid, duration);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    Type(edit, L"45");
    Key(edit, VK_RETURN);
    EXPECT_EQ(page->IsPageDirty(), S_OK);

    // Compatibility has valid values: its row is a drop-down list to choose from.
    Select(grid, Row(grid, L"Compatibility"));
    Key(grid, VK_F2);
    const HWND combo = FindWindowExW(grid, nullptr, WC_COMBOBOXW, nullptr);
    ASSERT_NE(combo, nullptr);
    // The search from -1 covers the whole list and gives the index to select.
    SendMessageW(combo, CB_SETCURSEL,
                 SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(L"IPOD")),
                 0);
    // CB_SETCURSEL does not notify the parent, so the test sends the notification that a user's
    // choice would cause; the grid ends the edit on it.
    SendMessageW(grid, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELENDOK),
                 reinterpret_cast<LPARAM>(combo));
    Pump();
    EXPECT_FALSE(IsWindow(combo));

    EXPECT_EQ(page->Apply(), S_OK);
    platform::Variant value;
    // Read from the filter, not the page: the typed text "45" must have arrived as the number 45.
    ASSERT_EQ(filter_config->GetValue(&ZOLTMUX_FragmentDuration, value.get()), S_OK);
    EXPECT_EQ(value->ulVal, 45u);
    ASSERT_EQ(filter_config->GetValue(&ZOLTMUX_Compatibility, value.Reset()), S_OK);
    EXPECT_EQ(value->lVal, 3);  // IPOD
    // The filter keeps its settings for this program; they go back to what they were.
    EXPECT_EQ(filter_config->ResetToDefaults(), S_OK);
}

TEST_F(PinPage, DeactivatingOrReleasingThePageWithAnEditorOpenIsSafe) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "released while active" : "deactivated");
        const HWND grid = Open();
        ASSERT_NE(grid, nullptr);
        const HWND edit = Edit(grid, Row(grid, L"Language"));
        ASSERT_NE(edit, nullptr);
        Type(edit, L"ita");
        if (release) {
            // Drops the test's reference with no Deactivate before it, so the page has to close
            // its own dialog and editor.
            page.Reset();
        } else {
            EXPECT_EQ(page->Deactivate(), S_OK);
        }
        Pump();
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(Descendants(), 0);
        // The edit ended as the page closed: what was typed is pending, as after any edit.
        EXPECT_EQ(Language(FALSE), L"ita");
        page.Reset();
    }
}

TEST_F(PinPage, FiftyActivationsLeakNoWindowsGdiObjectsOrReferences) {
    const HANDLE process = GetCurrentProcess();
    // Once, so that what the controls make on first use is not counted.
    Open();
    page->Deactivate();
    page.Reset();
    // The base counts are taken with no page open, as they are again after the rounds.
    const DWORD gdi_before = GetGuiResources(process, GR_GDIOBJECTS);
    const DWORD user_before = GetGuiResources(process, GR_USEROBJECTS);
    for (int round = 0; round < 50; ++round) {
        const HWND grid = Open();
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(Edit(grid, Row(grid, L"Language")), nullptr);
        ASSERT_EQ(page->Deactivate(), S_OK);
        ASSERT_EQ(Descendants(), 0);
        // Makes the page let go of the pin while it still exists.
        ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
        // Detach hands over the reference without releasing it, so that Release can be called by
        // hand and its count read; 0 means that nobody else still holds the page.
        ASSERT_EQ(page.Detach()->Release(), 0u);
    }
    Pump();
    // Where the system counts them (Wine reports 0), the counts must not have grown.
    EXPECT_LE(GetGuiResources(process, GR_GDIOBJECTS), gdi_before + 2);
    // The margin of 2 allows for small changes in the system, yet one object leaked per round
    // would put the count 50 higher.
    EXPECT_LE(GetGuiResources(process, GR_USEROBJECTS), user_before + 2);

    pin_config.Reset();
    pin.Reset();
    // The pin and its configuration are released first, since a reference to either may keep the
    // filter alive; then this one must be the last.
    EXPECT_EQ(filter.Detach()->Release(), 0u);
    const auto can_unload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(ZOLTMUX_MODULE), "DllCanUnloadNow")));
    ASSERT_NE(can_unload, nullptr);
    // S_OK says that the module counts no living object of its own, which also covers objects the
    // test never held.
    EXPECT_EQ(can_unload(), S_OK);
}

}  // namespace
}  // namespace test
