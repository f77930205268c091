// The filter's settings: per host application in the registry, the settings stream's version, the
// "Settings" page's record, and the crash-dump switch.
#include <gtest/gtest.h>

#include <thread>

#include "FilterFixture.h"
#include "filter/CrashDump.h"
#include "filter/LockRW.h"
#include "filter/SettingsKey.h"
#include "platform/windows/Handles.h"
#include "zoltmux.h"

namespace test {
namespace {

// The test program is the host application.
const std::wstring kHostKey = ZOLTMUX::SettingsKeyPath(L"filter_tests.exe");
// Where a host without a key of its own gets its values; the tests seed it and check what the
// filter wrote back.
const std::wstring kDefaultKey = ZOLTMUX::SettingsKeyPath(L"Default");

// Any failure to open counts as absent, not only a missing key. The key is opened for reading,
// never created, so asking leaves the registry as it was.
bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The DWORD stored under `name`, or nothing.
std::optional<DWORD> ReadDword(const std::wstring& path, const wchar_t* name) {
    DWORD value = 0;
    // In and out: the call reads the buffer's capacity here and puts the stored size in its place.
    DWORD size = sizeof(value);
    // The flag admits REG_DWORD alone, so a value of another type gives nothing, just as a missing
    // one does.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// RegSetKeyValueW creates the key when it is missing, so this works right after the tree has been
// deleted. A failed assertion returns from this helper only; the calling test goes on.
void WriteDword(const std::wstring& path, const wchar_t* name, DWORD value) {
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, REG_DWORD, &value, sizeof(value)),
        ERROR_SUCCESS);
}

long CompatibilityOf(IModuleConfig* config) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(config->GetValue(&ZOLTMUX_Compatibility, &value), S_OK);
    return value.lVal;
}

// The returned pointer holds a reference of its own, so a caller that wants the filter gone must
// drop this as well.
Microsoft::WRL::ComPtr<IModuleConfig> ConfigOf(const dshow::ObjectRef<dshow::ComObject>& object) {
    Microsoft::WRL::ComPtr<IModuleConfig> config;
    AsFilter(object)->NonDelegatingQueryInterface(IID_PPV_ARGS(&config));
    return config;
}

// The process's unhandled-exception filter, read without changing it.
LPTOP_LEVEL_EXCEPTION_FILTER CurrentExceptionFilter() {
    // The API reports the current filter only in exchange for a new one, so null stands in until
    // the next call puts the old one back. No other thread may set the filter in between.
    const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(current);
    return current;
}

// The tests compare only its address, as the filter a host had installed before. Should a real
// crash reach it, the search for a handler goes on.
LONG WINAPI HostExceptionFilter(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST_F(FilterTest, AHostWithoutAKeyReadsAndFillsDefaultAndIsSavedWhenTheFilterGoes) {
    EXPECT_FALSE(KeyExists(kHostKey));
    // Default was written back in full, with the documented names and defaults.
    EXPECT_EQ(ReadDword(kDefaultKey, L"Compatibility"), 1u);
    // The names are looked up exactly as spelled here. A changed letter finds nothing, and an
    // empty optional equals no number, 0 included.
    EXPECT_EQ(ReadDword(kDefaultKey, L"Index at begining"), 0u);
    EXPECT_EQ(ReadDword(kDefaultKey, L"Fragment duration"), 30u);
    EXPECT_EQ(ReadDword(kDefaultKey, L"Chunk maximum frame count"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadDword(kDefaultKey, L"[Debug] Enable crash dump"), 1u);

    ASSERT_EQ(SetSetting(config(), ZOLTMUX_Compatibility, IntValue(3)), S_OK);
    // The host's key is written when the filter is released, so it must go before the key is read:
    // 3 lands there while Default keeps its 1.
    TearDownFilterOnly();
    EXPECT_EQ(ReadDword(kHostKey, L"Compatibility"), 3u);
    EXPECT_EQ(ReadDword(kDefaultKey, L"Compatibility"), 1u);
}

TEST(FilterSettings, TheHostsKeyWinsOverDefault) {
    // No fixture here, so the test sets up COM itself and clears the tree before and after,
    // keeping other tests' values out.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DeleteSettingsTree();
    WriteDword(kDefaultKey, L"Compatibility", 4);
    // The filter and its interface are temporaries that last until this statement ends. Their
    // release then writes the host's key, which the next step overwrites.
    EXPECT_EQ(CompatibilityOf(ConfigOf(NewFilter()).Get()), 4);

    // The filter just released wrote the host's key; what it holds is read from now on.
    WriteDword(kHostKey, L"Compatibility", 5);
    EXPECT_EQ(CompatibilityOf(ConfigOf(NewFilter()).Get()), 5);
    DeleteSettingsTree();
    CoUninitialize();
}

TEST(FilterSettings, TheHostsNameIsWhatFollowsTheLastBackslash) {
    // Far longer than MAX_PATH, so a fixed buffer of that size would cut it short.
    const std::wstring long_name(1000, L'x');
    const struct {
        std::wstring path, name;
    } cases[] = {{L"C:\\Apps\\Player.exe", L"Player.exe"},
                 {L"Player.exe", L""},
                 {L"C:\\Apps\\", L""},
                 {L"C:\\" + long_name + L".exe", long_name + L".exe"}};
    for (const auto& c : cases) {
        // The length identifies a failing case: 10 for the bare name, 1007 for the long path (3 +
        // 1000 + 4).
        EXPECT_EQ(ZOLTMUX::HostSettingsName(c.path), c.name) << c.path.size();
    }
    EXPECT_EQ(ZOLTMUX::SettingsKeyPath(long_name),
              std::wstring(L"Software\\Vantrel\\Vantrel MP4 Multiplexer\\") + long_name);
}

TEST(FilterSettings, DeletingTheSettingsKeyTakesEveryHostsKeysBeneathIt) {
    // Creating the first path also creates the keys above it, so the deletion has to go down
    // several levels, not just one.
    for (const wchar_t* subkey : {L"a.exe\\Inner\\Deeper", L"b.exe"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ZOLTMUX::SettingsKeyPath(subkey).c_str(), 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD value = 1;
        RegSetValueExW(key, L"value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof(value));
        RegCloseKey(key);
    }
    EXPECT_TRUE(ZOLTMUX::DeleteSettingsKey());
    // A registry key cannot outlive its parent, so checking the root covers everything beneath it.
    EXPECT_FALSE(KeyExists(ZOLTMUX::kSettingsKey));
    // A missing key counts as deleted.
    EXPECT_TRUE(ZOLTMUX::DeleteSettingsKey());
}

TEST_F(FilterTest, TheDefaultSettingsStreamHoldsNineEntriesIn272Bytes) {
    Microsoft::WRL::ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(config()->Save(stream.Get(), FALSE), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The 24-byte head; seven numbers of 26 bytes (GUID, VARTYPE, 4 or 8 bytes, visible flag:
    // "Current mux time" is read-only and left out); "File Name" empty, its count 2 and the
    // terminator, 28 bytes; "Crop time template" "*:*:*", count 12, 38 bytes.
    EXPECT_EQ(stat.cbSize.QuadPart, 24u + 7 * 26 + 28 + 38);
    // Six 4-byte words: 0 to 3 hold the format GUID, 4 the version at byte 16, 5 the entry count
    // at byte 20.
    ULONG head[6] = {};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(stream->Read(head, sizeof(head), nullptr), S_OK);
    EXPECT_EQ(head[4], 2u) << "the version";
    EXPECT_EQ(head[5], 9u) << "the entry count";
    ULARGE_INTEGER most{};
    ASSERT_EQ(config()->GetSizeMax(&most), S_OK);
    EXPECT_GE(most.QuadPart, stat.cbSize.QuadPart);
}

TEST_F(FilterTest, ASettingsStreamOfAnotherVersionIsRefusedAndChangesNothing) {
    ASSERT_EQ(SetSetting(config(), ZOLTMUX_FragmentDuration, IntValue(7)), S_OK);
    Microsoft::WRL::ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(config()->Save(stream.Get(), FALSE), S_OK);
    // The stream holds 7 and the filter now 9, so the value read at the end tells whether anything
    // was loaded.
    ASSERT_EQ(SetSetting(config(), ZOLTMUX_FragmentDuration, IntValue(9)), S_OK);

    // The version follows the 16-byte format GUID.
    const ULONG version = 1;
    LARGE_INTEGER at{};
    at.QuadPart = 16;
    stream->Seek(at, STREAM_SEEK_SET, nullptr);
    // Only these four bytes change, so the refusal can rest on nothing but the version.
    stream->Write(&version, sizeof(version), nullptr);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(config()->Load(stream.Get()), E_FAIL);

    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(config()->GetValue(&ZOLTMUX_FragmentDuration, &value), S_OK);
    EXPECT_EQ(value.ulVal, 9u);
    long count = 0;
    // Without an array the call gives just the count: the nine saved entries and the read-only
    // one.
    EXPECT_EQ(config()->EnumParams(&count, nullptr), S_FALSE);
    EXPECT_EQ(count, 10);
}

TEST_F(FilterTest, TheSettingsPageRecordIsWrittenAndReadBack) {
    ZOLTMUX::EConfig written;
    written.compatibility = ZOLTMUX::kCompatibilityPSP;
    written.index_at_beginning = true;
    // Unlike the defaults of 30 here and 0xFFFFFFFF below, so settings left unwritten could not
    // pass for these.
    written.fragment_duration = 0;
    written.chunk_max_frame_count = 12;
    ASSERT_EQ(ZOLTMUX::WriteMuxSettings(config(), &written), S_OK);
    ZOLTMUX::EConfig read;
    ASSERT_EQ(ZOLTMUX::ReadMuxSettings(config(), &read), S_OK);
    EXPECT_FALSE(ZOLTMUX::MainSettingsDiffer(written, read));
    EXPECT_EQ(read.chunk_max_frame_count, 12);
    EXPECT_EQ(ZOLTMUX::ReadMuxSettings(nullptr, &read), E_INVALIDARG);
}

TEST_F(FilterTest, TheCrashDumpSwitchActsAtOnceAndEndsWithTheFilter) {
    // Installed first, so that it is the filter the switch has to put back; the one found here
    // returns at the end.
    const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(&HostExceptionFilter);
    VARIANT on = IntValue(1);
    VARIANT off = IntValue(0);
    // No commit: the switch acts on the set itself.
    ASSERT_TRUE(SUCCEEDED(config()->SetValue(&ZOLTMUX_EnableCrashDump, &on)));
    EXPECT_EQ(CurrentExceptionFilter(), &ZOLTMUX::CrashDumpFilter);
    ASSERT_TRUE(SUCCEEDED(config()->SetValue(&ZOLTMUX_EnableCrashDump, &off)));
    EXPECT_EQ(CurrentExceptionFilter(), &HostExceptionFilter);

    // Two filters ask for it; the handler goes with the last of them.
    auto other = NewFilter();
    ASSERT_TRUE(SUCCEEDED(config()->SetValue(&ZOLTMUX_EnableCrashDump, &on)));
    ASSERT_TRUE(SUCCEEDED(ConfigOf(other)->SetValue(&ZOLTMUX_EnableCrashDump, &on)));
    // The first filter still has the switch on, so losing this one must leave the handler in
    // place.
    other = {};
    EXPECT_EQ(CurrentExceptionFilter(), &ZOLTMUX::CrashDumpFilter);
    TearDownFilterOnly();
    EXPECT_EQ(CurrentExceptionFilter(), &HostExceptionFilter);
    EXPECT_FALSE(ZOLTMUX::CrashDumpSwitch::Installed());
    SetUnhandledExceptionFilter(before);
}

TEST(CrashDump, TheDumpIsNamedFromTheDateTheTimeAndTheHost) {
    // SYSTEMTIME runs year, month, weekday, day, hour: this is Saturday 1 March 2025, 14:05:09.
    // The dump's name uses the 12-hour clock, so 14 becomes 02.
    const SYSTEMTIME afternoon{2025, 3, 6, 1, 14, 5, 9, 0};
    const SYSTEMTIME morning{2024, 12, 2, 31, 9, 0, 0, 0};
    const struct {
        const wchar_t* host;
        SYSTEMTIME time;
        const wchar_t* dump;
    } cases[] = {
        {L"C:\\Apps\\Player.exe", afternoon, L"C:\\20250301_020509_Player.dmp"},
        {L"C:\\Apps\\my.player.exe", morning, L"C:\\20241231_090000_my.player.dmp"},
        {L"Player", morning, L"C:\\20241231_090000_Player.dmp"},
    };
    // Only the last extension is dropped, so my.player.exe keeps its inner dot. A host without a
    // backslash is used whole, where HostSettingsName gives an empty name.
    for (const auto& c : cases) {
        EXPECT_EQ(ZOLTMUX::CrashDumpPath(c.host, c.time), c.dump);
    }
}

TEST(LockRW, AWriterWaitsForTheReadersAndExcludesThem) {
    ZOLTMUX::LockRW lock;
    lock.LockRead();
    lock.LockRead();  // readers share
    std::atomic<bool> written{false};
    std::thread writer([&] {
        ZOLTMUX::Guard_Write write(&lock);
        written = true;
    });
    // Time for the writer to reach the lock. If it is slower than this, the check still holds, so
    // a loaded machine cannot cause a false failure.
    Sleep(50);
    EXPECT_FALSE(written);
    // One of two readers leaves; the writer must wait for the other too.
    lock.UnlockRead();
    Sleep(20);
    EXPECT_FALSE(written);
    lock.UnlockRead();
    // Joining first makes the next check certain: the writer has set the flag and its guard has
    // released the lock.
    writer.join();
    EXPECT_TRUE(written);
    ZOLTMUX::Guard_Read read(&lock);  // and readers get in again
}

}  // namespace
}  // namespace test
