// The settings stream byte by byte, and the flat and blob registry forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestConfig.h"
#include "platform/windows/ComValues.h"
#include "platform/windows/Handles.h"

namespace test {
namespace {

using Microsoft::WRL::ComPtr;
using platform::Variant;
using Bytes = std::vector<uint8_t>;

// An ASSERT leaves only the function it stands in, so after a failed SetValue the test is marked
// failed but still runs on.
void Set(TestConfig* config, const GUID& id, VARTYPE type, LONG number) {
    Variant value;
    value->vt = type;
    value->lVal = number;
    ASSERT_TRUE(SUCCEEDED(config->SetValue(&id, value.get())));
}

void SetText(TestConfig* config, const GUID& id, const std::wstring& text) {
    Variant value;
    value->vt = VT_BSTR;
    value->bstrVal = platform::MakeBstr(text).release();
    ASSERT_TRUE(SUCCEEDED(config->SetValue(&id, value.get())));
}

// The settings of the hand-worked example below.
void SetExample(TestConfig* config) {
    // Duration and Count keep their defaults, 30 and -1, which is why the example stream holds 1E
    // 00 00 00 and FF FF FF FF for them.
    Set(config, kModeId, VT_I4, 3);
    Set(config, kFlagId, VT_I4, 0);
    SetText(config, kNameId, L"ab");
    ASSERT_EQ(config->CommitChanges(nullptr), S_OK);
}

// Builds the 18 bytes that open an entry: a GUID as it lies in memory, then the type as a
// little-endian 16-bit number. The GUID's first three fields are little-endian, so 0x4000 gives 00
// 40, while its last eight bytes keep their order and end in n. This must stay in step with TestId
// in the header.
Bytes EntryHead(uint8_t n, uint8_t vartype) {
    return {0x11, 0x11, 0x11, 0x11, 0x00, 0x00, 0x00, 0x40,    0x80,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n,    vartype, 0x00};
}

// Puts the parts end to end with no padding, so the example's sizes add up: 16 + 4 + 4 for GUID,
// version and count, four number entries of 18 + 4 + 4 = 26, and a text entry of 18 + 4 + 6 + 4 =
// 32, which makes 160 bytes.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Worked out by hand from the layout: format GUID, version 2, five writable entries.
const Bytes kExampleStream = Join({
    {0x93, 0xA2, 0x03, 0x43, 0xD4, 0xA3, 0x07, 0x40, 0xBD, 0x8C, 0xDD, 0x0E, 0x09, 0x0E, 0x97,
     0x1B},
    {0x02, 0, 0, 0, 0x05, 0, 0, 0},
    EntryHead(1, VT_I4),
    {0x03, 0, 0, 0, 0x01, 0, 0, 0},
    EntryHead(2, VT_I4),
    {0x00, 0, 0, 0, 0x01, 0, 0, 0},
    EntryHead(3, VT_UI4),
    {0x1E, 0, 0, 0, 0x01, 0, 0, 0},
    EntryHead(5, VT_INT),
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0},
    EntryHead(6, VT_BSTR),
    {0x06, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0x00, 0, 0, 0},
});

ComPtr<IStream> StreamOf(const Bytes& bytes) {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    const LARGE_INTEGER start = {};
    // Write leaves the position at the end, where a Load would find nothing to read.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Reads the whole stream whatever its current position, which after a Save is the end.
// STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
Bytes BytesOf(IStream* stream) {
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    const LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

TEST(SettingsStreamTest, SaveWritesTheHandWorkedLayout) {
    ComPtr<TestConfig> config = NewConfig();
    SetExample(config.Get());
    ComPtr<IStream> stream = StreamOf({});
    ASSERT_EQ(config->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(BytesOf(stream.Get()), kExampleStream);

    // 24, four numbers of 44 and a text of 48 plus its two characters.
    ULARGE_INTEGER size = {};
    ASSERT_EQ(config->GetSizeMax(&size), S_OK);
    // This gives 252, an upper bound: the stream written above takes only 160.
    EXPECT_EQ(size.QuadPart, 24u + 4 * 44 + 48 + 4);
}

TEST(SettingsStreamTest, LoadRestoresValuesAndVisibility) {
    ComPtr<TestConfig> config = NewConfig();
    ComPtr<IParamConfig> count;
    config->GetParamConfig(&kCountId, &count);
    // Count is hidden by default, so it is shown first; otherwise the last check would pass even
    // if the load ignored the visibility of 0 in its entry.
    count->SetVisible(TRUE);
    ASSERT_EQ(config->Load(StreamOf(kExampleStream).Get()), S_OK);
    EXPECT_EQ(config->record_value.mode, Mode::kThird);
    EXPECT_FALSE(config->record_value.flag);
    EXPECT_EQ(std::wstring(config->record_value.name), L"ab");
    BOOL visible = TRUE;
    count->GetVisible(&visible);
    EXPECT_FALSE(visible);
}

TEST(SettingsStreamTest, DamagedOrForeignStreamIsRefusedAndChangesNothing) {
    Bytes wrong_format = kExampleStream;
    wrong_format[0] ^= 1;
    Bytes version_three = kExampleStream;
    version_three[16] = 3;
    Bytes odd_text_length = kExampleStream;
    // The text entry fills the last 32 bytes, so its length field starts at 160 - 14 = 146. Five
    // bytes cannot hold a whole number of UTF-16 characters.
    odd_text_length[kExampleStream.size() - 14] = 0x05;
    Bytes huge_text_length = kExampleStream;
    // The top byte of the same length field, at 149: 6 becomes 0x7F000006.
    huge_text_length[kExampleStream.size() - 11] = 0x7F;
    Bytes huge_count = kExampleStream;
    // The top byte of the entry count at 20 to 23: 5 becomes 0x7F000005.
    huge_count[23] = 0x7F;
    std::vector<Bytes> damaged = {wrong_format, version_three, odd_text_length, huge_text_length,
                                  huge_count};
    // Cuts the stream at each length from 0 to 159. From 50 bytes on, the Mode entry at 24 to 49
    // is complete and holds 3, so a loader that applied entries while reading would fail the
    // checks below. The whole stream has to be parsed before a value changes.
    for (size_t length = 0; length < kExampleStream.size(); ++length) {
        damaged.emplace_back(kExampleStream.begin(), kExampleStream.begin() + length);
    }
    for (const Bytes& bytes : damaged) {
        ComPtr<TestConfig> config = NewConfig();
        EXPECT_EQ(config->Load(StreamOf(bytes).Get()), E_FAIL) << bytes.size();
        EXPECT_EQ(config->record_value.mode, Mode::kFirst);
        EXPECT_EQ(config->version(), kTestVersion);
        Variant pending;
        ComPtr<IParamConfig> mode;
        config->GetParamConfig(&kModeId, &mode);
        mode->GetValue(pending.get(), FALSE);
        EXPECT_EQ(pending->lVal, 1);
    }
}

TEST(SettingsStreamTest, EntryOfAnUnknownParameterIsSkipped) {
    // The first 20 bytes are the format GUID and the version; the entry count follows, here 2. An
    // entry carries no total length, so the loader must use its type to find the next one even
    // when the GUID is unknown. If it lost its place, Mode would not become 2.
    const Bytes stream = Join({
        Bytes(kExampleStream.begin(), kExampleStream.begin() + 20),
        {0x02, 0, 0, 0},
        EntryHead(99, VT_I4),
        {0x02, 0, 0, 0, 0x01, 0, 0, 0},
        EntryHead(1, VT_I4),
        {0x02, 0, 0, 0, 0x01, 0, 0, 0},
    });
    ComPtr<TestConfig> config = NewConfig();
    EXPECT_EQ(config->Load(StreamOf(stream).Get()), S_OK);
    EXPECT_EQ(config->record_value.mode, Mode::kSecond);
}

// A stream whose every write fails, as a full disk does.
class FullStream : public IStream {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the test's stack and must not be deleted by
    // a release.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Write(const void*, ULONG, ULONG* written) override {
        *written = 0;
        return STG_E_MEDIUMFULL;
    }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }
};

TEST(SettingsStreamTest, SaveToAFailingStreamFails) {
    ComPtr<TestConfig> config = NewConfig();
    FullStream stream;
    EXPECT_EQ(config->Save(&stream, FALSE), STG_E_MEDIUMFULL);
}

constexpr const wchar_t* kTestKey = L"Software\\ZoltmuxTests\\ModuleConfig";

class RegistryTest : public ::testing::Test {
protected:
    // Clears what an interrupted run may have left. The result is ignored, since the key is
    // usually missing.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ZoltmuxTests"); }

    static platform::UniqueKey OpenTestKey() {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        return platform::UniqueKey(key);
    }

    // Asks twice: without a buffer to learn the size in bytes, then for the data. A missing value
    // gives false and leaves data as it was.
    static bool Query(const wchar_t* name, DWORD* type, Bytes* data) {
        platform::UniqueKey key = OpenTestKey();
        DWORD size = 0;
        if (RegQueryValueExW(key.get(), name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) {
            return false;
        }
        data->resize(size);
        return RegQueryValueExW(key.get(), name, nullptr, type, data->data(), &size) ==
               ERROR_SUCCESS;
    }

    static void Store(const wchar_t* name, DWORD type, const void* data, size_t size) {
        platform::UniqueKey key = OpenTestKey();
        RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data),
                       static_cast<DWORD>(size));
    }
};

TEST_F(RegistryTest, FlatFormStoresOneValuePerPersistedParameter) {
    ComPtr<TestConfig> config = NewConfig();
    SetExample(config.Get());
    ASSERT_EQ(config->SaveToRegistry(HKEY_CURRENT_USER, kTestKey, TRUE), S_OK);

    struct Case {
        const wchar_t* name;
        DWORD type;
        Bytes data;
    };
    // Numbers are little-endian DWORDs, so a Count of -1 is four FF bytes. The text takes (2 + 1)
    // * 2 = 6 bytes with its closing null.
    const Case cases[] = {
        {L"Mode", REG_DWORD, {3, 0, 0, 0}},        {L"Flag", REG_DWORD, {0, 0, 0, 0}},
        {L"Duration", REG_DWORD, {30, 0, 0, 0}},   {L"Count", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        {L"Name", REG_SZ, {'a', 0, 'b', 0, 0, 0}},
    };
    for (const Case& c : cases) {
        DWORD type = REG_NONE;
        Bytes data;
        ASSERT_TRUE(Query(c.name, &type, &data)) << c.name;
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.data);
    }
    DWORD type = REG_NONE;
    Bytes data;
    EXPECT_FALSE(Query(L"Time", &type, &data));  // read-only and not persisted

    // A new object starts with kFirst, true and an empty text, all different from the example, so
    // the checks pass only if the load brings the values in.
    ComPtr<TestConfig> loaded = NewConfig();
    ASSERT_EQ(loaded->LoadFromRegistry(HKEY_CURRENT_USER, kTestKey, TRUE), S_OK);
    EXPECT_EQ(loaded->record_value.mode, Mode::kThird);
    EXPECT_FALSE(loaded->record_value.flag);
    EXPECT_EQ(std::wstring(loaded->record_value.name), L"ab");
}

TEST_F(RegistryTest, ClearedTextRemovesTheStoredValue) {
    ComPtr<TestConfig> config = NewConfig();
    SetExample(config.Get());
    // Stores "ab" so that the second save has something to remove. A save that merely skipped the
    // empty text would leave it there, and the load would bring it back.
    config->SaveToRegistry(HKEY_CURRENT_USER, kTestKey, TRUE);
    SetText(config.Get(), kNameId, L"");
    config->CommitChanges(nullptr);
    ASSERT_EQ(config->SaveToRegistry(HKEY_CURRENT_USER, kTestKey, TRUE), S_OK);

    DWORD type = REG_NONE;
    Bytes data;
    EXPECT_FALSE(Query(L"Name", &type, &data));
    ComPtr<TestConfig> loaded = NewConfig();
    loaded->LoadFromRegistry(HKEY_CURRENT_USER, kTestKey, TRUE);
    EXPECT_EQ(std::wstring(loaded->record_value.name), L"");
}

TEST_F(RegistryTest, FlatTextLongerThanTheFieldIsNotLoaded) {
    // The field has 260 characters including the null, so 259 just fits and 260 is one too many.
    for (const size_t chars : {size_t{259}, size_t{260}, size_t{300}}) {
        const std::wstring text(chars, L'z');
        Store(L"Name", REG_SZ, text.c_str(), (chars + 1) * sizeof(wchar_t));
        ComPtr<TestConfig> config = NewConfig();
        // A text that is too long does not fail the load; the field stays empty instead of taking
        // a shortened text.
        EXPECT_EQ(config->LoadFromRegistry(HKEY_CURRENT_USER, kTestKey, TRUE), S_OK);
        EXPECT_EQ(std::wstring(config->record_value.name), chars == 259 ? text : L"") << chars;
    }
}

TEST_F(RegistryTest, BlobFormHoldsTheStreamAlone) {
    const DWORD unrelated = 7;
    // Values that the blob save has to delete, as the count of 1 below shows.
    for (const wchar_t* name : {L"One", L"Two", L"Three"}) {
        Store(name, REG_DWORD, &unrelated, sizeof unrelated);
    }
    ComPtr<TestConfig> config = NewConfig();
    SetExample(config.Get());
    ASSERT_EQ(config->SaveToRegistry(HKEY_CURRENT_USER, kTestKey, FALSE), S_OK);

    platform::UniqueKey key = OpenTestKey();
    DWORD values = 0;
    RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                     nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 1u);
    DWORD type = REG_NONE;
    Bytes data;
    ASSERT_TRUE(Query(L"SaveToRegistry", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(data, kExampleStream);

    ComPtr<TestConfig> loaded = NewConfig();
    ASSERT_EQ(loaded->LoadFromRegistry(HKEY_CURRENT_USER, kTestKey, FALSE), S_OK);
    EXPECT_EQ(loaded->record_value.mode, Mode::kThird);
    EXPECT_EQ(std::wstring(loaded->record_value.name), L"ab");
}

TEST_F(RegistryTest, BlobLoadWithoutTheValueIsUnexpected) {
    ComPtr<TestConfig> config = NewConfig();
    // SetUp removed the key and nothing has created it since, so the key itself is missing here,
    // not just the value.
    EXPECT_EQ(config->LoadFromRegistry(HKEY_CURRENT_USER, kTestKey, FALSE), E_UNEXPECTED);
}

TEST_F(RegistryTest, SavesThatCannotWriteFail) {
    ComPtr<TestConfig> config = NewConfig();
    // No root key: neither form can be written.
    for (const BOOL flat : {TRUE, FALSE}) {
        const HRESULT result = config->SaveToRegistry(nullptr, L"", flat);
        EXPECT_TRUE(FAILED(result)) << flat << " " << std::hex << result;
    }
}

}  // namespace
}  // namespace test
