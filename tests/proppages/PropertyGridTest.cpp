// The property grid and its editors in a plain window whose procedure answers the grid's requests,
// over a small settings object. Each case works the grid's list and editor controls with window
// messages, as a user would, and reads the parameters back through IModuleConfig.
#include <windows.h>

#include <commctrl.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "moduleconfig/MCModuleConfig.h"
#include "moduleconfig/MCParamImpl.h"
#include "moduleconfig/MCParamStr.h"
#include "platform/windows/ComValues.h"
#include "proppages/GridEditors.h"
#include "proppages/PropertyView.h"

namespace test {
namespace {

using Microsoft::WRL::ComPtr;
using proppages::CPropertyView;
using proppages::IParameter;
using proppages::PropertyRequest;

constexpr GUID GridId(uint8_t n) {
    return {0x22222222, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}
const GUID kModeId = GridId(1);
const GUID kCountId = GridId(2);
const GUID kDurationId = GridId(3);
const GUID kNameId = GridId(4);
const GUID kFlagId = GridId(5);
const GUID kLockedId = GridId(6);
const GUID kTimeId = GridId(7);
const CLSID kGridClsid = GridId(100);

struct GridRecord {
    long mode;
    int count;
    unsigned long duration;
    wchar_t name[260];
    long flag;
    long locked;
};

// A time of day, VT_DATE, whose pending and effective values it keeps itself.
class TimeParam final : public ModuleConfig::MCBaseParam {
public:
    TimeParam(ModuleConfig::MCModuleConfig* owner, const GUID* id)
        : MCBaseParam(owner, id, FALSE, L"Start", TRUE, TRUE) {
        pending_->vt = VT_DATE;
        pending_->date = kNoon;
        VariantCopy(effective_.get(), pending_.get());
    }
    STDMETHODIMP SetValue(VARIANT* value, BOOL effective) override {
        return VariantCopy(effective ? effective_.Reset() : pending_.Reset(), value);
    }
    STDMETHODIMP GetValue(VARIANT* value, BOOL effective) override {
        return VariantCopy(value, effective ? effective_.get() : pending_.get());
    }
    STDMETHODIMP GetDefault(VARIANT* value) override {
        value->vt = VT_DATE;
        value->date = kNoon;
        return S_OK;
    }

    static constexpr double kNoon = 2.5;  // 1900-01-01 12:00

private:
    platform::Variant pending_;
    platform::Variant effective_;
};

class GridConfig final : public ModuleConfig::MCModuleConfigImpl<GridRecord> {
public:
    GridConfig() : MCModuleConfigImpl(&kGridClsid, 1, &record_value) {
        auto* mode = AddParam<ModuleConfig::MCParamImpl<long>>(
            &kModeId, FALSE, 1L, &record_value.mode, L"Mode", TRUE, FALSE);
        mode->AddValidValue(1, L"ISOM");
        mode->AddValidValue(2, L"ISMA");
        mode->AddValidValue(3, L"IPOD");
        AddParam<ModuleConfig::MCParamImpl<int>>(&kCountId, FALSE, 5, &record_value.count, L"Count",
                                                 TRUE, FALSE);
        AddParam<ModuleConfig::MCParamImpl<unsigned long>>(
            &kDurationId, FALSE, 30UL, &record_value.duration, L"Duration", TRUE, FALSE);
        AddParam<ModuleConfig::MCParamStr>(&kNameId, FALSE, record_value.name, L"", L"Name", TRUE,
                                           FALSE);
        AddParam<ModuleConfig::MCParamImpl<long>>(&kFlagId, FALSE, 0L, &record_value.flag, L"Flag",
                                                  TRUE, FALSE);
        AddParam<ModuleConfig::MCParamImpl<long>>(&kLockedId, TRUE, 7L, &record_value.locked,
                                                  L"Locked", TRUE, FALSE);
        AddParam<TimeParam>(&kTimeId);
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IModuleConfig)) {
            *out = static_cast<IModuleConfig*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT CheckVersion() override { return S_OK; }
    HRESULT OnChangesCommitted(ULONG, const GUID*, VARIANT*) override { return S_OK; }

    GridRecord record_value = {};

private:
    // The first reference is the one that the test's pointer takes.
    ULONG references_ = 0;
};

// The grid's parent: it passes notifications back to the grid, answers requests through a
// test's hook and records what the grid reports.
struct ParentLog {
    std::function<LRESULT(PropertyRequest*, IParamConfig*)> answer;
    int changes = 0;
    int invokes = 0;
    BYTE invoke_cancel = 0xFF;
    GUID invoked{};
    std::vector<uint32_t> triggers;
    // Whether notifications go back to the grid, as a page's dialog passes them.
    bool reflect = true;
};

LRESULT CALLBACK ParentProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* log = reinterpret_cast<ParentLog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (log != nullptr) {
        if (message == proppages::QVR_PROPERTY_REQUEST_MESSAGE()) {
            auto* request = reinterpret_cast<PropertyRequest*>(wparam);
            if (request->kind == proppages::kRequestActivate) {
                log->triggers.push_back(
                    reinterpret_cast<proppages::ActivateRequest*>(request)->trigger);
            }
            return log->answer ? log->answer(request, reinterpret_cast<IParamConfig*>(lparam)) : 0;
        }
        if (message == proppages::QVR_PROPERTY_CHANGED_MESSAGE()) {
            ++log->changes;
            return 1;
        }
        if (message == proppages::QVR_PROPERTY_INVOKE_MESSAGE()) {
            ++log->invokes;
            log->invoke_cancel = *reinterpret_cast<BYTE*>(wparam);
            reinterpret_cast<IParamConfig*>(lparam)->GetParamID(&log->invoked);
            return 1;
        }
        LRESULT result = 0;
        if ((message == WM_NOTIFY || message == WM_COMMAND) && log->reflect &&
            proppages::ReflectNotification(message, wparam, lparam, &result)) {
            return result;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Answers the editor-type request of one parameter with a code, and nothing else.
std::function<LRESULT(PropertyRequest*, IParamConfig*)> EditorFor(const GUID& id, int code) {
    return [id, code](PropertyRequest* request, IParamConfig* config) -> LRESULT {
        GUID row{};
        config->GetParamID(&row);
        if (request->kind != proppages::kRequestEditorType || row != id) {
            return 0;
        }
        reinterpret_cast<proppages::EditorTypeRequest*>(request)->answer = code;
        return 1;
    };
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[260] = {};
    GetWindowTextW(window, text, 260);
    return text;
}

class PropertyGrid : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &ParentProcedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"PropertyGridTestParent";
        RegisterClassW(&window_class);
        // Hidden, as the pages' frame is: a shown top-level window costs seconds under Wine.
        parent_ = CreateWindowExW(0, L"PropertyGridTestParent", L"Grid", WS_OVERLAPPEDWINDOW, 0, 0,
                                  480, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        SetWindowLongPtrW(parent_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log));
        config = new GridConfig();
    }

    void TearDown() override {
        view_.reset();
        DestroyWindow(parent_);
        config.Reset();
        CoUninitialize();
    }

    // The grid over every parameter of the settings object, in registration order.
    void Fill() {
        if (view_ != nullptr) {
            DestroyWindow(view_->hwnd());
        }
        view_ = std::make_unique<CPropertyView>();
        ASSERT_NE(view_->Create(parent_, RECT{0, 0, 460, 360}, 1), nullptr);
        for (int index = 0; index < 2; ++index) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH | LVCF_SUBITEM;
            column.cx = 200;
            column.iSubItem = index;
            SendMessageW(grid(), LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
        }
        long count = 0;
        config->EnumParams(&count, nullptr);
        std::vector<GUID> ids(static_cast<size_t>(count));
        config->EnumParams(&count, ids.data());
        for (const GUID& id : ids) {
            view_->AddParameter(view_->RowCount(), Param(id).Get(), -1);
        }
    }

    ComPtr<IParamConfig> Param(const GUID& id) {
        ComPtr<IParamConfig> param;
        EXPECT_EQ(config->GetParamConfig(&id, &param), S_OK);
        return param;
    }

    HWND grid() const { return view_->hwnd(); }
    int Row(const GUID& id) const { return view_->FindParameterRow(id); }

    void Select(int row) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(grid(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }

    // Selects the row and presses F2 on the grid; gives the editor that opened, or null.
    HWND OpenWithF2(const GUID& id) {
        SetFocus(grid());
        Select(Row(id));
        SendMessageW(grid(), WM_KEYDOWN, VK_F2, 0);
        SendMessageW(grid(), WM_KEYUP, VK_F2, 0);
        return view_->editor();
    }

    void DoubleClick(int row, int column) {
        Select(row);
        RECT cell{};
        cell.top = column;
        cell.left = LVIR_LABEL;
        SendMessageW(grid(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
        SendMessageW(grid(), WM_LBUTTONDBLCLK, MK_LBUTTON,
                     MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
    }

    static void Type(HWND window, const std::wstring& text) {
        for (wchar_t c : text) {
            SendMessageW(window, WM_CHAR, c, 1);
        }
    }

    static void Key(HWND window, WPARAM key) {
        SendMessageW(window, WM_KEYDOWN, key, 1);
        SendMessageW(window, WM_KEYUP, key, 0xC0000001);
    }

    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // A pending value as text, for comparison.
    std::wstring Pending(const GUID& id) { return Value(id, FALSE); }
    std::wstring Effective(const GUID& id) { return Value(id, TRUE); }
    std::wstring Value(const GUID& id, BOOL effective) {
        platform::Variant value;
        platform::Variant text;
        EXPECT_EQ(Param(id)->GetValue(value.get(), effective), S_OK);
        if (FAILED(VariantChangeType(text.get(), value.get(), 0, VT_BSTR))) {
            return L"?";
        }
        return text->bstrVal;
    }

    std::wstring CellText(int row, int column) {
        wchar_t text[260] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(grid(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }

    HWND SpinOfGrid() const { return FindWindowExW(grid(), nullptr, UPDOWN_CLASSW, nullptr); }

    ParentLog log;
    ComPtr<GridConfig> config;

private:
    HWND parent_ = nullptr;
    std::unique_ptr<CPropertyView> view_;

protected:
    CPropertyView& view() { return *view_; }
};

TEST_F(PropertyGrid, EachParameterGetsTheEditorItsValuesCallForUnlessTheParentChooses) {
    const struct {
        const char* what;
        GUID id;
        int answer;  // -1: the parent does not answer
        const wchar_t* control;
        bool digits_only;
        bool spin;
        bool button;
    } rows[] = {
        {"valid values", kModeId, -1, WC_COMBOBOXW, false, false, false},
        {"VT_INT default", kCountId, -1, WC_EDITW, true, true, false},
        {"VT_UI4 default", kDurationId, -1, WC_EDITW, true, false, false},
        {"text", kNameId, -1, WC_EDITW, false, false, false},
        {"parent: path", kNameId, proppages::kEditorPath, WC_EDITW, false, false, true},
        {"parent: time", kTimeId, proppages::kEditorTime, DATETIMEPICK_CLASSW, false, false, false},
        {"parent: editable list", kModeId, proppages::kEditorComboEdit, WC_COMBOBOXW, false, false,
         false},
        // A code that names no editor gives the plain edit, so the row is still editable.
        {"parent: unknown code", kModeId, 9, WC_EDITW, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        log.answer = row.answer < 0 ? nullptr : EditorFor(row.id, row.answer);
        Fill();
        const HWND editor = OpenWithF2(row.id);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(ClassOf(editor), row.control);
        EXPECT_EQ((GetWindowLongW(editor, GWL_STYLE) & ES_NUMBER) != 0, row.digits_only);
        const HWND spin = SpinOfGrid();
        EXPECT_EQ(spin != nullptr, row.spin);
        if (spin != nullptr) {
            int low = -1;
            int high = -1;
            SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                         reinterpret_cast<LPARAM>(&high));
            EXPECT_EQ(low, 0);
            EXPECT_EQ(high, 0x7FFFFFFF);
        }
        if (ClassOf(editor) == WC_EDITW) {
            EXPECT_EQ(FindWindowExW(editor, nullptr, WC_BUTTONW, nullptr) != nullptr, row.button);
        }
        Key(editor, VK_ESCAPE);
        Pump();
    }
}

TEST_F(PropertyGrid, AnEditStoresAPendingValueOnlyWhenItWasChangedAndNotEscaped) {
    const struct {
        const char* what;
        const wchar_t* typed;
        WPARAM end;  // 0: the focus moves away
        const wchar_t* pending;
        int changes;
    } rows[] = {
        {"typed, Enter", L"abc", VK_RETURN, L"abc", 1},
        {"typed, focus lost", L"xyz", 0, L"xyz", 1},
        {"typed, Escape", L"abc", VK_ESCAPE, L"", 0},
        {"untouched, Enter", L"", VK_RETURN, L"", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        config->ResetToDefaults();
        log.changes = 0;
        Fill();
        const HWND edit = OpenWithF2(kNameId);
        ASSERT_NE(edit, nullptr);
        Type(edit, row.typed);
        if (row.end != 0) {
            Key(edit, row.end);
        } else {
            SetFocus(grid());
        }
        Pump();
        EXPECT_EQ(view().editor(), nullptr);
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(Pending(kNameId), row.pending);
        EXPECT_EQ(Effective(kNameId), L"");
        EXPECT_EQ(log.changes, row.changes);
    }
}

TEST_F(PropertyGrid, ValuesShowAsEffectiveUntilTheFirstChangeThroughTheGridThenAsPending) {
    Fill();
    platform::Variant outside;
    outside->vt = VT_UI4;
    outside->ulVal = 99;
    ASSERT_TRUE(SUCCEEDED(Param(kDurationId)->SetValue(outside.get(), FALSE)));
    EXPECT_EQ(CellText(Row(kDurationId), 0), L"Duration");
    EXPECT_EQ(CellText(Row(kDurationId), 1), L"30");

    const HWND edit = OpenWithF2(kNameId);
    Type(edit, L"n");
    Key(edit, VK_RETURN);
    EXPECT_EQ(CellText(Row(kNameId), 1), L"n");
    EXPECT_EQ(CellText(Row(kDurationId), 1), L"99");
    // A row with valid values shows the meaning of its value.
    EXPECT_EQ(CellText(Row(kModeId), 1), L"ISOM");
}

TEST_F(PropertyGrid, AnUnconvertibleTextLeavesThePendingValueAndReportsNoChange) {
    log.answer = EditorFor(kDurationId, proppages::kEditorEdit);  // no digits-only style
    Fill();
    const HWND edit = OpenWithF2(kDurationId);
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit, L"");
    Type(edit, L"abc");
    Key(edit, VK_RETURN);
    EXPECT_EQ(view().editor(), nullptr);
    EXPECT_EQ(Pending(kDurationId), L"30");
    EXPECT_EQ(log.changes, 0);
}

TEST_F(PropertyGrid, AnUpDownStepIsStoredThoughTheEditReportsNoTyping) {
    Fill();
    const HWND edit = OpenWithF2(kCountId);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(TextOf(edit), L"5");
    Key(edit, VK_UP);
    EXPECT_EQ(TextOf(edit), L"6");
    Key(edit, VK_RETURN);
    EXPECT_EQ(Pending(kCountId), L"6");
    EXPECT_EQ(log.changes, 1);
    EXPECT_EQ(SpinOfGrid(), nullptr);
}

TEST_F(PropertyGrid, ADropDownStoresTheChosenEntryAndDiscardsACancelledChoice) {
    const struct {
        const char* what;
        WORD notification;
        const wchar_t* pending;
    } rows[] = {
        {"chosen", CBN_SELENDOK, L"3"},
        {"cancelled", CBN_SELENDCANCEL, L"1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        config->ResetToDefaults();
        Fill();
        const HWND combo = OpenWithF2(kModeId);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
        EXPECT_NE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
        SendMessageW(combo, CB_SETCURSEL, 2, 0);
        SendMessageW(grid(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), row.notification),
                     reinterpret_cast<LPARAM>(combo));
        Pump();
        EXPECT_FALSE(IsWindow(combo));
        EXPECT_EQ(Pending(kModeId), row.pending);
    }
}

TEST_F(PropertyGrid, AnEditableDropDownCompletesALetterToTheNextEntryOrKeepsTypedDigits) {
    log.answer = EditorFor(kModeId, proppages::kEditorComboEdit);
    Fill();
    HWND combo = OpenWithF2(kModeId);
    ASSERT_NE(combo, nullptr);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    EXPECT_NE(GetWindowLongW(info.hwndItem, GWL_STYLE) & ES_NUMBER, 0);
    EXPECT_EQ(TextOf(info.hwndItem), L"ISOM");
    // The search starts after the first entry: "i" finds ISMA, not ISOM.
    SendMessageW(info.hwndItem, WM_CHAR, L'i', 1);
    EXPECT_EQ(TextOf(info.hwndItem), L"ISMA");
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(info.hwndItem, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 4u);
    Key(info.hwndItem, VK_RETURN);
    EXPECT_FALSE(IsWindow(combo));
    EXPECT_EQ(Pending(kModeId), L"2");

    combo = OpenWithF2(kModeId);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    SendMessageW(info.hwndItem, EM_SETSEL, 0, -1);
    SendMessageW(info.hwndItem, WM_CHAR, L'7', 1);
    Key(info.hwndItem, VK_RETURN);
    EXPECT_EQ(Pending(kModeId), L"7");
}

TEST_F(PropertyGrid, ATimeClearedInThePickerIsStoredAsEndlessAndShownClearedAgain) {
    log.answer = EditorFor(kTimeId, proppages::kEditorTime);
    Fill();
    HWND picker = OpenWithF2(kTimeId);
    ASSERT_NE(picker, nullptr);
    SYSTEMTIME time{};
    ASSERT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)),
              GDT_VALID);
    EXPECT_EQ(time.wHour, 12);
    // The picker's own check box clears the time.
    const HWND check = FindWindowExW(picker, nullptr, WC_BUTTONW, nullptr);
    ASSERT_NE(check, nullptr);
    SendMessageW(check, BM_CLICK, 0, 0);
    EXPECT_EQ(GetFocus(), picker);
    SetFocus(grid());
    EXPECT_FALSE(IsWindow(picker));
    platform::Variant value;
    ASSERT_EQ(Param(kTimeId)->GetValue(value.get(), FALSE), S_OK);
    EXPECT_EQ(value->vt, VT_R8);
    EXPECT_TRUE(std::isinf(value->dblVal) && value->dblVal > 0);

    picker = OpenWithF2(kTimeId);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)),
              GDT_NONE);
    // A time set in the picker comes back as that time of day.
    time = {1900, 1, 1, 1, 18, 30, 0, 0};
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
    Key(picker, VK_RETURN);
    ASSERT_EQ(Param(kTimeId)->GetValue(value.Reset(), FALSE), S_OK);
    EXPECT_EQ(value->vt, VT_DATE);
    EXPECT_NEAR(value->date, 2.0 + 18.5 / 24.0, 1e-6);
}

TEST_F(PropertyGrid, AButtonEditInvokesItsRowThroughTheGrid) {
    const struct {
        const char* what;
        bool path;
        bool by_key;
    } rows[] = {
        {"path button clicked", true, false},
        {"plain button, Enter", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        log.invokes = 0;
        Fill();
        std::unique_ptr<IParameter> editor;
        if (row.path) {
            editor = std::make_unique<proppages::CPathParameter>(Param(kNameId).Get(), 0);
        } else {
            editor = std::make_unique<proppages::CButtonParameter>(Param(kNameId).Get(), 0);
        }
        view().DeleteRow(Row(kNameId));
        view().InsertRow(0, std::move(editor), -1);
        const HWND edit = OpenWithF2(kNameId);
        ASSERT_NE(edit, nullptr);
        const HWND button = FindWindowExW(edit, nullptr, WC_BUTTONW, nullptr);
        ASSERT_NE(button, nullptr);
        if (row.by_key) {
            SetFocus(button);
            Key(button, VK_RETURN);
        } else {
            SendMessageW(button, BM_CLICK, 0, 0);
        }
        Pump();
        EXPECT_EQ(log.invokes, 1);
        EXPECT_EQ(log.invoke_cancel, 0);
        EXPECT_EQ(log.invoked, kNameId);
        EXPECT_FALSE(IsWindow(edit));
    }
}

TEST_F(PropertyGrid, ACheckBoxStoresItsStateAsZeroOrOne) {
    Fill();
    view().DeleteRow(Row(kFlagId));
    view().InsertRow(0, std::make_unique<proppages::CCheckParameter>(Param(kFlagId).Get(), 0), -1);
    HWND box = OpenWithF2(kFlagId);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & 0xFFFF000F,
              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageW(box, BM_CLICK, 0, 0);
    Key(box, VK_RETURN);
    EXPECT_EQ(Pending(kFlagId), L"1");

    box = OpenWithF2(kFlagId);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(box, BM_CLICK, 0, 0);
    Key(box, VK_ESCAPE);
    EXPECT_EQ(Pending(kFlagId), L"1");
}

TEST_F(PropertyGrid, ActivationFollowsTheParentsAnswerAndTheRowsState) {
    const struct {
        const char* what;
        GUID id;
        int answer;  // -1: not answered
        bool opens;
        int invokes;
    } rows[] = {
        {"writable", kNameId, -1, true, 0},
        {"read-only", kLockedId, -1, false, 0},
        {"read-only, parent opens it", kLockedId, 1, true, 0},
        {"parent: nothing", kNameId, 0, false, 0},
        {"parent: invoke", kNameId, 2, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int answer = row.answer;
        log.invokes = 0;
        log.invoke_cancel = 0xFF;
        log.answer = [answer](PropertyRequest* request, IParamConfig*) -> LRESULT {
            if (answer < 0 || request->kind != proppages::kRequestActivate) {
                return 0;
            }
            reinterpret_cast<proppages::ActivateRequest*>(request)->answer = answer;
            return 1;
        };
        Fill();
        EXPECT_EQ(OpenWithF2(row.id) != nullptr, row.opens);
        EXPECT_EQ(log.invokes, row.invokes);
        if (row.invokes != 0) {
            EXPECT_EQ(log.invoke_cancel, 0);
            EXPECT_EQ(log.invoked, row.id);
        }
        view().CloseEditor();
    }
}

TEST_F(PropertyGrid, ADoubleClickOpensTheValueEditorAndTellsTheColumnClicked) {
    Fill();
    for (int column : {0, 1}) {
        SCOPED_TRACE(column);
        log.triggers.clear();
        DoubleClick(Row(kNameId), column);
        ASSERT_NE(view().editor(), nullptr);
        RECT editor{};
        GetWindowRect(view().editor(), &editor);
        MapWindowPoints(nullptr, grid(), reinterpret_cast<POINT*>(&editor), 2);
        EXPECT_GE(editor.left, SendMessageW(grid(), LVM_GETCOLUMNWIDTH, 0, 0) - 1);
        EXPECT_EQ(log.triggers, std::vector<uint32_t>{static_cast<uint32_t>(column)});
        Key(view().editor(), VK_ESCAPE);
    }
}

TEST_F(PropertyGrid, DeleteRemovesARowOnlyWhenTheParentAgreesAndReleasesItsParameter) {
    for (LRESULT agrees : {0, 1}) {
        SCOPED_TRACE(agrees);
        log.answer = [agrees](PropertyRequest* request, IParamConfig*) -> LRESULT {
            return request->kind == proppages::kRequestRemove ? agrees : 0;
        };
        Fill();
        ComPtr<IParamConfig> name = Param(kNameId);
        const ULONG held = name->AddRef() - 1;
        name->Release();
        Select(Row(kNameId));
        Key(grid(), VK_DELETE);
        EXPECT_EQ(Row(kNameId) >= 0, agrees == 0);
        const ULONG now = name->AddRef() - 1;
        name->Release();
        EXPECT_EQ(now, agrees != 0 ? held - 1 : held);
    }
}

TEST_F(PropertyGrid, AnEmulatedGroupHeaderIsARowThatNoRowOperationActsOn) {
    int requests = 0;
    log.answer = [&requests](PropertyRequest* request, IParamConfig*) -> LRESULT {
        requests += request->kind == proppages::kRequestEditorType ? 0 : 1;
        return 1;  // would remove any row asked about
    };
    Fill();
    view().set_emulated_groups(true);
    view().AddGroup(7, L"General");
    const int header = view().RowCount() - 1;
    EXPECT_EQ(CellText(header, 0), L"General");
    EXPECT_EQ(view().RowObject(header), nullptr);
    ASSERT_NE(view().AddParameter(header + 1, Param(kNameId).Get(), 7), nullptr);
    // The header row is drawn by the grid itself.
    RedrawWindow(grid(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    requests = 0;
    Select(header);
    Key(grid(), VK_F2);
    Key(grid(), VK_DELETE);
    EXPECT_EQ(view().editor(), nullptr);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(CellText(header, 0), L"General");
}

TEST_F(PropertyGrid, ARowNeedsAParameter) {
    Fill();
    const int rows = view().RowCount();
    EXPECT_EQ(view().AddParameter(0, nullptr, -1), nullptr);
    EXPECT_EQ(view().RowCount(), rows);
    EXPECT_EQ(CPropertyView::CreateParameterEditor(6, 0, Param(kNameId).Get()), nullptr);
}

TEST_F(PropertyGrid, DestroyingTheGridWithAnEditorOpenReleasesEveryRowWhateverItsParent) {
    Fill();
    // A parent that no longer passes the list's deletions back.
    log.reflect = false;
    ComPtr<IParamConfig> name = Param(kNameId);
    const HWND edit = OpenWithF2(kNameId);
    ASSERT_NE(edit, nullptr);
    Type(edit, L"kept");
    DestroyWindow(grid());
    EXPECT_FALSE(IsWindow(edit));
    // The edit ended as the focus left it: what was typed is pending.
    EXPECT_EQ(Pending(kNameId), L"kept");
    // Only the settings object and this test hold the parameter now.
    EXPECT_EQ(name->AddRef(), 3u);
    name->Release();
}

}  // namespace
}  // namespace test
