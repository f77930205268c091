// The "Settings" page on a filter of the module, worked as a user works it: F2 or a double click
// opens an editor over a row's value, a choice in a drop-down list or typed text followed by Enter,
// Tab, Escape or a focus change closes it, and Apply hands the edits to the filter.
#include <windows.h>

#include <commctrl.h>
#include <dshow.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proppages/PageFixture.h"
#include "support/Files.h"
#include "support/Shell.h"

namespace test {
namespace {

// Settings lie one level below this key, in a subkey named after the host's executable;
// StoredSetting builds that path. Deleting this one key therefore clears the values of every host
// at once.
constexpr const wchar_t* kSettingsTree = L"Software\\Vantrel\\Vantrel MP4 Multiplexer";
// The ids of the page's list and of the editor that opens over it.
constexpr int kListId = 2;
constexpr int kEditorId = 3;
// The page checks for changes ten times a second, on the timer with this id.
constexpr UINT_PTR kCheckTimerId = 1;
// The system's WAVE parser, which the toolchain's headers do not name.
constexpr CLSID kClsidWaveParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

// The result is ignored on purpose: on a machine where nothing was saved yet the key does not
// exist, and the error for that is as good as a deletion.
void DeleteSettingsTree() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsTree);
}

// The part after the last backslash: C:\bin\a.exe gives a.exe. Without a backslash rfind gives
// npos, npos + 1 wraps to 0 and the whole text comes back.
std::wstring HostFileName() {
    wchar_t path[MAX_PATH * 4] = L"";
    GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    const std::wstring text = path;
    return text.substr(text.rfind(L'\\') + 1);
}

// A filter setting as a number, as the filter's IModuleConfig gives it.
long Setting(IModuleConfig* config, const GUID& id) {
    // VariantInit hands the filter an empty variant to fill, and the conversion in place lets the
    // tests compare settings of different VARIANT types as a long. Both checks are EXPECT, so a
    // failure is recorded and the function still returns.
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(config->GetValue(&id, &value), S_OK);
    EXPECT_EQ(VariantChangeType(&value, &value, 0, VT_I4), S_OK);
    return value.lVal;
}

// A number stored under the host's key; -1 when there is none.
long StoredSetting(const std::wstring& host, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const std::wstring key = std::wstring(kSettingsTree) + L"\\" + host;
    // RRF_RT_REG_DWORD makes the call fail for a value of another type too, so -1 means "no such
    // number here", whether the key, the name or the type is what does not match.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
        return -1;
    }
    return static_cast<long>(value);
}

// The key is sent, not posted, so the window has handled it on return. Enter, Tab or Escape may
// destroy the editor during the key down, hence the IsWindow check before the key up. In
// 0xC0000001 the low bit is a repeat count of 1 and the two top bits mark a key that was down and
// is being released.
void Press(HWND window, WPARAM key) {
    SendMessageW(window, WM_KEYDOWN, key, 1);
    if (IsWindow(window)) {
        SendMessageW(window, WM_KEYUP, key, 0xC0000001);
    }
}

// Characters go straight to the edit control, without key messages around them. The tests rely on
// the first one replacing the old text: 45 typed into an editor opened over 30 has to end as 45,
// not 3045.
void Type(HWND edit, const std::wstring& text) {
    for (const wchar_t letter : text) {
        SendMessageW(edit, WM_CHAR, letter, 1);
    }
}

// Column 0 holds a setting's name and column 1 its value. Text beyond 255 characters would be cut
// to fit the buffer with its terminator.
std::wstring ItemText(HWND list, int row, int column) {
    wchar_t text[256] = L"";
    ListView_GetItemText(list, row, column, text, static_cast<int>(std::size(text)));
    return text;
}

std::vector<std::wstring> RowNames(HWND list) {
    std::vector<std::wstring> names;
    for (int row = 0; row < ListView_GetItemCount(list); ++row) {
        names.push_back(ItemText(list, row, 0));
    }
    return names;
}

// An object that offers the filter's settings but one: it lacks the parameter `missing`.
class ConfigWithout final : public IModuleConfig {
public:
    // Takes no reference on `config`, so the wrapped object must outlive this one.
    ConfigWithout(IModuleConfig* config, const GUID& missing)
        : config_(config), missing_(missing) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // Answers with itself for the interfaces that IModuleConfig stands for and refuses the
        // rest, so a caller cannot get past this wrapper to the real filter by asking for another
        // interface.
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream ||
            iid == __uuidof(IModuleConfig)) {
            *object = static_cast<IModuleConfig*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is constant because the object lives on a test's stack and must not delete itself.
    // Nothing here keeps it alive for a holder, so whoever was given it has to let go before the
    // scope ends.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        return config_->GetClassID(clsid);
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return config_->IsDirty(); }
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override { return config_->Load(stream); }
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear) override {
        return config_->Save(stream, clear);
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
        return config_->GetSizeMax(size);
    }
    HRESULT STDMETHODCALLTYPE SetValue(const GUID* id, VARIANT* value) override {
        return *id == missing_ ? E_INVALIDARG : config_->SetValue(id, value);
    }
    HRESULT STDMETHODCALLTYPE GetValue(const GUID* id, VARIANT* value) override {
        return config_->GetValue(id, value);
    }
    HRESULT STDMETHODCALLTYPE GetParamConfig(const GUID* id, IParamConfig** param) override {
        // A refusal also clears the out pointer, as COM expects, so a caller that looks at the
        // pointer instead of the result sees no parameter either.
        if (*id == missing_) {
            *param = nullptr;
            return E_INVALIDARG;
        }
        return config_->GetParamConfig(id, param);
    }
    HRESULT STDMETHODCALLTYPE IsSupported(const GUID* id) override {
        return *id == missing_ ? E_INVALIDARG : config_->IsSupported(id);
    }
    HRESULT STDMETHODCALLTYPE ResetToDefaults() override { return config_->ResetToDefaults(); }
    HRESULT STDMETHODCALLTYPE EnumParams(long* count, GUID* ids) override {
        return config_->EnumParams(count, ids);
    }
    HRESULT STDMETHODCALLTYPE CommitChanges(VARIANT* context) override {
        return config_->CommitChanges(context);
    }
    HRESULT STDMETHODCALLTYPE DiscardChanges() override { return config_->DiscardChanges(); }
    HRESULT STDMETHODCALLTYPE SaveToRegistry(HKEY root, const wchar_t* path, BOOL flat) override {
        return config_->SaveToRegistry(root, path, flat);
    }
    HRESULT STDMETHODCALLTYPE LoadFromRegistry(HKEY root, const wchar_t* path, BOOL flat) override {
        return config_->LoadFromRegistry(root, path, flat);
    }
    HRESULT STDMETHODCALLTYPE AddListener(IModuleConfigListener* listener) override {
        return config_->AddListener(listener);
    }
    HRESULT STDMETHODCALLTYPE RemoveListener(IModuleConfigListener* listener) override {
        return config_->RemoveListener(listener);
    }

private:
    IModuleConfig* config_;
    GUID missing_;
};

// The top-level box types of an MP4 file in order (ISO/IEC 14496-12, 4.2: a 32-bit size, 1 for a
// 64-bit size after the type, then the type).
std::vector<std::string> TopLevelBoxes(const std::string& path) {
    const Bytes file = LoadFile(path);
    // Reads a big-endian number: the bytes 00 00 01 00 give 256. It does no bounds check of its
    // own; the loop below makes sure that the bytes exist before each call.
    const auto number = [&file](size_t offset, size_t bytes) {
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            value = value << 8 | file[offset + i];
        }
        return value;
    };
    std::vector<std::string> types;
    // A box header takes at least 8 bytes, so a shorter rest at the end of the file is ignored,
    // and so is an empty file.
    for (size_t offset = 0; offset + 8 <= file.size();) {
        uint64_t size = number(offset, 4);
        types.emplace_back(file.begin() + offset + 4, file.begin() + offset + 8);
        // With a size field of 1 the real size is in bytes 8 to 15 of the box. If the file ends
        // before them, size stays 1 and the check below ends the walk.
        if (size == 1 && offset + 16 <= file.size()) {
            size = number(offset + 8, 8);
        }
        // A size of 0 means that the box runs to the end of the file, so it is the last one, and
        // its type is already in the list. Stopping here also keeps the loop from standing still
        // at the same offset.
        if (size < 8) {
            break;
        }
        offset += size;
    }
    return types;
}

// Gives each test a new filter with no stored settings, and helpers that drive the page through
// window messages. A test usually calls Open, then Edit or Choose on the list, then CheckNow so
// that the page notices the change, and at last Apply on the page. Settings are read back through
// `config` and from the registry, so the page's own display is not the sole witness.
class SettingsPage : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        // The tree goes before the filter is created, so that values left by an interrupted run
        // cannot become its starting values.
        DeleteSettingsTree();
        filter = CreateFilter();
        ASSERT_NE(filter, nullptr);
        ASSERT_EQ(filter.As(&config), S_OK);
    }
    // The order matters: the page holds the filter, so it goes first, and the filter saves its
    // settings when it ends, so the tree is deleted after the last reference is gone. Deleting it
    // earlier would leave the filter's save behind for the next test.
    void TearDown() override {
        page.Reset();
        config.Reset();
        filter.Reset();
        DeleteSettingsTree();
        PageFixture::TearDown();
    }

    // The page on `object` (the filter unless given), activated; gives its list.
    HWND Open(IUnknown* object = nullptr) {
        // Assigning to `page` releases a page opened before. The new one stays in the fixture, so
        // the list handle returned here is good until the page is deactivated or reset.
        page = CreatePage(CLSID_ZoltMuxSettingsPage, object != nullptr ? object : filter.Get());
        if (page == nullptr) {
            return nullptr;
        }
        return GetDlgItem(Activate(page.Get()), kListId);
    }

    // Searches the names in column 0 from the first row on, and gives -1 when no row has that
    // name.
    static int RowOf(HWND list, const wchar_t* name) {
        LVFINDINFOW find{};
        find.flags = LVFI_STRING;
        find.psz = name;
        return ListView_FindItem(list, -1, &find);
    }

    // Moves the list's focus to the row with the arrow keys and opens its editor with F2.
    static HWND Edit(HWND list, const wchar_t* name) {
        // The row number is also the number of Down presses after Home: "Fragment duration" is row
        // 3, so Home and three Downs reach it. The check is EXPECT because ASSERT cannot be used
        // in a function that returns a value; callers assert on the handle, which is null when no
        // editor opened.
        const int row = RowOf(list, name);
        EXPECT_GE(row, 0) << "no row " << testing::PrintToString(name);
        Press(list, VK_HOME);
        for (int i = 0; i < row; ++i) {
            Press(list, VK_DOWN);
        }
        Press(list, VK_F2);
        // Lets messages that the page posted to itself run before the editor is looked up.
        Pump();
        return GetDlgItem(list, kEditorId);
    }

    // Chooses `text` in the drop-down list of the row's editor, as a click in the list does.
    static void Choose(HWND list, const wchar_t* name, const wchar_t* text) {
        // An ASSERT in this helper returns from the helper alone; the test that called it carries
        // on with the failure recorded.
        const HWND box = Edit(list, name);
        ASSERT_NE(box, nullptr);
        // A start of -1 searches from the first entry, and the exact form wants the whole text to
        // match, not just its beginning.
        const LRESULT index = SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(text));
        ASSERT_NE(index, CB_ERR) << testing::PrintToString(text);
        SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // CB_SETCURSEL changes the selection without telling the parent, so the notification that
        // a real click would cause is sent by hand to the list, which is the editor's parent.
        SendMessageW(list, WM_COMMAND, MAKEWPARAM(kEditorId, CBN_SELENDOK),
                     reinterpret_cast<LPARAM>(box));
        Pump();
        EXPECT_FALSE(IsWindow(box)) << "a choice closes the drop-down list";
    }

    std::wstring Value(HWND list, const wchar_t* name) {
        return ItemText(list, RowOf(list, name), 1);
    }
    // IsPageDirty answers S_OK for a changed page and S_FALSE for an unchanged one. Both are
    // success codes, so SUCCEEDED would not tell them apart.
    bool Dirty() { return page->IsPageDirty() == S_OK; }
    // Runs the page's periodic check for changes now, as its timer does: a loaded machine may
    // hold a timer back longer than any fixed wait.
    void CheckNow() {
        // The first Pump finishes what the last edit left in the queue, so that the check sees the
        // final value; the second delivers whatever the check itself posted. The timer message
        // goes to the frame's first child, which is the page's window, so the page must be active.
        Pump();
        SendMessageW(GetWindow(frame(), GW_CHILD), WM_TIMER, kCheckTimerId, 0);
        Pump();
    }

    // Both pointers refer to the same filter, and the page holds it as well, so the filter ends
    // after all of them have let go.
    ComPtr<IBaseFilter> filter;
    ComPtr<IModuleConfig> config;
    ComPtr<IPropertyPage> page;
};

TEST_F(SettingsPage, ListsTheFourSettingsInOrderWithTheFiltersValues) {
    const HWND list = Open();
    ASSERT_NE(list, nullptr);
    // "Index at begining" is the page's own spelling and also the name of the registry value, so
    // the tests have to repeat it letter for letter.
    EXPECT_EQ(RowNames(list),
              (std::vector<std::wstring>{L"Compatibility", L"Index at begining",
                                         L"Fragmented index", L"Fragment duration"}));
    const std::vector<std::wstring> values{ItemText(list, 0, 1), ItemText(list, 1, 1),
                                           ItemText(list, 2, 1), ItemText(list, 3, 1)};
    EXPECT_EQ(values, (std::vector<std::wstring>{L"ISOM", L"No", L"No", L"30"}));
    EXPECT_FALSE(Dirty());
}

// Dirty means different from the filter's values, not touched since opening: No to Yes is dirty,
// and back to No is clean without any Apply.
TEST_F(SettingsPage, AChoiceMakesThePageDirtyAndChoosingTheOldValueAgainMakesItClean) {
    const HWND list = Open();
    ASSERT_NE(list, nullptr);
    Choose(list, L"Index at begining", L"Yes");
    EXPECT_EQ(Value(list, L"Index at begining"), L"Yes");
    CheckNow();
    EXPECT_TRUE(Dirty());
    EXPECT_GT(site.dirty_reports, 0);
    EXPECT_EQ(Setting(config.Get(), ZOLTMUX_IndexAtBeginning), 0) << "nothing before Apply";

    Choose(list, L"Index at begining", L"No");
    CheckNow();
    EXPECT_FALSE(Dirty());
}

// The test further down that starts a copy of this program selects this test by its name in a
// --gtest_filter string, so the two have to be renamed together.
TEST_F(SettingsPage, ApplyCommitsTheChoicesAndSavesThemUnderTheHostsFileName) {
    const HWND list = Open();
    ASSERT_NE(list, nullptr);
    Choose(list, L"Compatibility", L"PSP");
    Choose(list, L"Index at begining", L"Yes");
    Choose(list, L"Fragmented index", L"Yes");
    CheckNow();
    ASSERT_TRUE(Dirty());
    // Shows that no value was stored before Apply, so the numbers found afterwards must come from
    // it.
    ASSERT_EQ(StoredSetting(HostFileName(), L"Index at begining"), -1);

    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Setting(config.Get(), ZOLTMUX_Compatibility), 4);
    EXPECT_EQ(Setting(config.Get(), ZOLTMUX_IndexAtBeginning), 1);
    EXPECT_EQ(Setting(config.Get(), ZOLTMUX_FragmentedIndex), 1);
    // The filter is still alive: the page saved these, not the filter's own save at its end.
    EXPECT_EQ(StoredSetting(HostFileName(), L"Compatibility"), 4);
    EXPECT_EQ(StoredSetting(HostFileName(), L"Index at begining"), 1);
    EXPECT_EQ(StoredSetting(HostFileName(), L"Fragmented index"), 1);
    EXPECT_FALSE(Dirty());
    // Runs the comparison once more, because a page that still measured against the values from
    // before Apply would turn dirty again at its next timer tick.
    CheckNow();
    EXPECT_FALSE(Dirty());
}

// The rows share one page, so each starts from the value that the row before it applied. Leading
// blanks are skipped ("  7" is 7), reading stops at the first character that is no digit ("12abc"
// is 12), and text without a digit in front gives 0. Enter and Tab both close the editor and keep
// the text.
TEST_F(SettingsPage, TypedFragmentDurationIsReadAsADecimalLongUpToItsFirstOtherCharacter) {
    const struct {
        const wchar_t* typed;
        WPARAM key;
        const wchar_t* shown;
        long applied;
    } rows[] = {
        {L"4294967295", VK_RETURN, L"2147483647", 2147483647},  // beyond a long: its largest
        {L"12abc", VK_TAB, L"12", 12},
        {L"  7", VK_RETURN, L"7", 7},
        {L"abc", VK_RETURN, L"0", 0},
    };
    const HWND list = Open();
    ASSERT_NE(list, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.typed));
        // Every row needs a new handle, since the key at the end of the previous row destroyed
        // that editor.
        const HWND edit = Edit(list, L"Fragment duration");
        ASSERT_NE(edit, nullptr);
        Type(edit, row.typed);
        Press(edit, row.key);
        Pump();
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(Value(list, L"Fragment duration"), row.shown);
        CheckNow();
        EXPECT_EQ(page->Apply(), S_OK);
        EXPECT_EQ(Setting(config.Get(), ZOLTMUX_FragmentDuration), row.applied);
    }
}

// Two editors in a row, because whatever marks the first one as cancelled must not carry over: 99
// is dropped by Escape, then 45 has to survive a mere loss of focus.
TEST_F(SettingsPage, EscapeKeepsTheOldValueAndTheNextEditorStillKeepsWhatIsTypedOnAFocusChange) {
    const HWND list = Open();
    ASSERT_NE(list, nullptr);
    HWND edit = Edit(list, L"Fragment duration");
    ASSERT_NE(edit, nullptr);
    Type(edit, L"99");
    Press(edit, VK_ESCAPE);
    CheckNow();
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(Value(list, L"Fragment duration"), L"30");
    EXPECT_FALSE(Dirty());

    edit = Edit(list, L"Fragment duration");
    ASSERT_NE(edit, nullptr);
    Type(edit, L"45");
    // Taking the focus away sends WM_KILLFOCUS to the editor, the same as a click elsewhere would,
    // with no key involved.
    SetFocus(list);
    CheckNow();
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(Value(list, L"Fragment duration"), L"45");
    EXPECT_TRUE(Dirty());
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Setting(config.Get(), ZOLTMUX_FragmentDuration), 45);
}

TEST_F(SettingsPage, ADoubleClickOnARowOpensItsEditor) {
    const HWND list = Open();
    ASSERT_NE(list, nullptr);
    RECT row{};
    ListView_GetItemRect(list, RowOf(list, L"Compatibility"), &row, LVIR_BOUNDS);
    // The point lies 4 pixels inside the row's right edge and 2 below its top, so it hits the row
    // whatever the font and column widths are, as long as the row is larger than that.
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.right - 4, row.top + 2));
    Pump();
    wchar_t kind[32] = L"";
    // The class name shows that the editor fits the row: a setting with fixed choices gets a
    // drop-down list. Without an editor the name stays empty and the comparison fails.
    GetClassNameW(GetDlgItem(list, kEditorId), kind, static_cast<int>(std::size(kind)));
    EXPECT_STREQ(kind, L"ComboBox");
}

TEST_F(SettingsPage, ARowWhoseParameterTheObjectLacksIsNotShown) {
    // Lives on the stack, while `page` belongs to the fixture and would otherwise be reset in
    // TearDown, after this object is gone. Hence the explicit Reset at the end of the test.
    ConfigWithout partial(config.Get(), ZOLTMUX_FragmentDuration);
    const HWND list = Open(&partial);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(RowNames(list), (std::vector<std::wstring>{L"Compatibility", L"Index at begining",
                                                         L"Fragmented index"}));
    // The rows that are shown still edit.
    Choose(list, L"Fragmented index", L"Yes");
    EXPECT_EQ(Value(list, L"Fragmented index"), L"Yes");
    page.Reset();  // before the object that it holds goes
}

// No Apply is called here: the typed 77 has to move from the editor into the page's own values
// while the window is being torn down, and to be shown again on the next activation.
TEST_F(SettingsPage, LeavingThePageWithAnEditorOpenKeepsWhatWasTyped) {
    HWND list = Open();
    ASSERT_NE(list, nullptr);
    HWND edit = Edit(list, L"Fragment duration");
    ASSERT_NE(edit, nullptr);
    Type(edit, L"77");
    EXPECT_EQ(page->Deactivate(), S_OK);
    Pump();
    EXPECT_FALSE(IsWindow(edit));
    // The page's window is the frame's child, so a frame without children proves that the window
    // was destroyed and not just hidden.
    EXPECT_EQ(GetWindow(frame(), GW_CHILD), nullptr);

    // Active again, with the drop-down list open as the page goes.
    list = GetDlgItem(Activate(page.Get()), kListId);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Value(list, L"Fragment duration"), L"77");
    ASSERT_NE(Edit(list, L"Compatibility"), nullptr);
    // This time the page is released without Deactivate, so its end has to remove the window and
    // the open drop-down list with it.
    page.Reset();
    Pump();
    EXPECT_EQ(GetWindow(frame(), GW_CHILD), nullptr);
}

// Follows a setting from the page to its effect: Apply hands it to the filter, a graph of reader,
// parser and multiplexer writes a file, and the order of the boxes in that file shows whether the
// setting was used.
TEST_F(SettingsPage, IndexAtBeginingAppliedOnThePageMovesTheIndexInFrontInTheNextFile) {
    const TempDir dir;
    const std::string wave = dir / "tone.wav";
    const std::string out = dir / "out.mp4";
    Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 -c:a pcm_s16le " +
           wave);
    const HWND list = Open();
    ASSERT_NE(list, nullptr);
    Choose(list, L"Index at begining", L"Yes");
    CheckNow();
    ASSERT_EQ(page->Apply(), S_OK);
    ASSERT_EQ(page->Deactivate(), S_OK);

    VARIANT name;
    name.vt = VT_BSTR;
    // VariantClear below frees the string as a BSTR, so it has to be allocated by SysAllocString;
    // a plain wide string would not do.
    name.bstrVal = SysAllocString(std::wstring(out.begin(), out.end()).c_str());
    ASSERT_TRUE(SUCCEEDED(config->SetValue(&ZOLTMUX_FileName, &name)));
    VariantClear(&name);
    // The file name has no row on the page, so it is set and committed directly through the
    // filter's configuration.
    ASSERT_EQ(config->CommitChanges(nullptr), S_OK);
    {
        // The inner scope releases the graph, the reader and the parser before the output file is
        // examined; the filter itself lives on in the fixture.
        ComPtr<IGraphBuilder> graph;
        ComPtr<IBaseFilter> reader;
        ComPtr<IBaseFilter> parser;
        ComPtr<IFileSourceFilter> source;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&graph)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&reader)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(kClsidWaveParser, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&parser)),
                  S_OK);
        ASSERT_EQ(reader.As(&source), S_OK);
        ASSERT_EQ(source->Load(std::wstring(wave.begin(), wave.end()).c_str(), nullptr), S_OK);
        ASSERT_EQ(graph->AddFilter(reader.Get(), L"Reader"), S_OK);
        ASSERT_EQ(graph->AddFilter(parser.Get(), L"Parser"), S_OK);
        ASSERT_EQ(graph->AddFilter(filter.Get(), L"Multiplexer"), S_OK);
        const auto first_pin = [](IBaseFilter* of, PIN_DIRECTION wanted) {
            ComPtr<IEnumPins> pins;
            of->EnumPins(&pins);
            // ReleaseAndGetAddressOf drops the pin of the previous turn before Next stores a new
            // one. When no pin has the wanted direction, an empty pointer is returned and
            // ConnectDirect fails.
            for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
                PIN_DIRECTION direction{};
                pin->QueryDirection(&direction);
                if (direction == wanted) {
                    return pin;
                }
            }
            return ComPtr<IPin>();
        };
        // ConnectDirect joins exactly these two pins and inserts no other filter between them; the
        // null media type leaves the choice of format to the pins.
        ASSERT_EQ(graph->ConnectDirect(first_pin(reader.Get(), PINDIR_OUTPUT).Get(),
                                       first_pin(parser.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph->ConnectDirect(first_pin(parser.Get(), PINDIR_OUTPUT).Get(),
                                       InputPin(filter.Get()).Get(), nullptr),
                  S_OK);
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl,
                                        reinterpret_cast<void**>(control.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())),
            S_OK);
        // Run may return S_FALSE while filters are still changing state, so any success code will
        // do.
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        long code = 0;
        // Waits at most 20 seconds. `code` then tells a normal end of the stream from a graph that
        // was aborted, for which the wait also succeeds.
        EXPECT_EQ(events->WaitForCompletion(20'000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(control->Stop(), S_OK);
        graph->RemoveFilter(filter.Get());
    }
    const std::vector<std::string> boxes = TopLevelBoxes(out);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    // Both boxes must exist before the iterators are compared: a missing mdat would give end(),
    // which every found moov precedes.
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat);
}

// The page as a host with a file name this long would give it: the key path is longer than the
// 263 characters that a fixed buffer of the settings key's length would hold.
TEST_F(SettingsPage, ApplyInAHostWhoseFileNameHasMoreThan222CharactersSavesUnderTheWholeName) {
    const std::wstring host = std::wstring(226, L'h') + L".exe";
    const std::wstring copy = L"C:\\" + host;
    wchar_t self[MAX_PATH * 4] = L"";
    GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    // The page takes the name from the running executable, so a copy of this very program has to
    // run under the long name. This needs the right to create files in the root of drive C.
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));

    // The child can write to NUL only if the handle is inheritable, as set here, and
    // CreateProcessW is told to pass handles on; it takes both.
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    const HANDLE quiet =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = quiet;
    startup.hStdError = quiet;
    // Quoted because of the path, and passed through data() because CreateProcessW may write into
    // its command line. The filter names another test, so the child does not start a copy of its
    // own.
    std::wstring command = L"\"" + copy +
                           L"\" --gtest_filter=SettingsPage."
                           L"ApplyCommitsTheChoicesAndSavesThemUnderTheHostsFileName";
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // Keeps a nonzero value if the child never starts. If it is still running after two minutes,
    // GetExitCodeProcess gives STILL_ACTIVE too, and the last check fails.
    DWORD status = STILL_ACTIVE;
    if (started) {
        WaitForSingleObject(process.hProcess, 120'000);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(quiet);
    // Handles are closed and the copy is removed before the ASSERT, which would leave the test
    // early and the file behind.
    DeleteFileW(copy.c_str());
    ASSERT_TRUE(started);
    EXPECT_EQ(status, 0u) << "the host's test failed, or its page saved under another key";
}

TEST_F(SettingsPage, EachPageComesAndGoesFiftyTimesLeavingNoWindowsObjectsOrReferences) {
    const HANDLE self = GetCurrentProcess();
    for (const CLSID* clsid : {&CLSID_ZoltMuxAboutPage, &CLSID_ZoltMuxSettingsPage}) {
        const DWORD gdi_before = GetGuiResources(self, GR_GDIOBJECTS);
        const DWORD user_before = GetGuiResources(self, GR_USEROBJECTS);
        // One round is a page's whole life: create, show, deactivate, let go of the filter,
        // release at the end of the block. Repeating it makes even one object lost per round show
        // as a difference of 50.
        for (int round = 0; round < 50; ++round) {
            ComPtr<IPropertyPage> shown = CreatePage(*clsid, filter.Get());
            ASSERT_NE(shown, nullptr);
            ASSERT_NE(Activate(shown.Get()), nullptr);
            Pump();
            ASSERT_EQ(shown->Deactivate(), S_OK);
            ASSERT_EQ(shown->SetObjects(0, nullptr), S_OK);
            ASSERT_EQ(GetWindow(frame(), GW_CHILD), nullptr) << "round " << round;
        }
        // Delivers what is still queued from the last round, so that the counts compare settled
        // states.
        Pump();
        // Wine reports 0 for both counts; Windows reports the live objects.
        EXPECT_EQ(GetGuiResources(self, GR_GDIOBJECTS), gdi_before);
        EXPECT_EQ(GetGuiResources(self, GR_USEROBJECTS), user_before);
    }
    config.Reset();
    // Detach gives up the pointer without releasing it, so this Release drops the last reference
    // held here and its result is the number held elsewhere. 0 means that no page kept one.
    // `filter` is empty afterwards, and TearDown has nothing left to release.
    EXPECT_EQ(filter.Detach()->Release(), 0u);
}

}  // namespace
}  // namespace test
