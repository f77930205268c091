/*
 * Tests the logger through what it leaves behind: a case puts settings into an .ini file or the
 * registry, sends reports, then looks at the files, their text and the registry values. FakeModule
 * supplies a fresh folder and a TestKey for each case, and ReportFailure sends the line that
 * kFailureText matches. Settings have to be in place before a Logging object is built, because its
 * constructor already reads them and writes the header. The last test instead uses the one logger
 * that the whole process shares behind LogFailure. The registry keys lie under HKEY_LOCAL_MACHINE,
 * so the tests need the right to write there.
 */
#include <windows.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "logging/Failure.h"
#include "logging/Logging.h"
#include "platform/windows/Handles.h"
#include "support/Files.h"

namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using testing::UnorderedElementsAreArray;

constexpr uint32_t kError = LogMask(LogCategory::Error);
// What the failure-logging call writes for E_FAIL, after the thread id.
constexpr char kFailureText[] = "  FAILED hr = 0x80004005\n";

// Turns each char into one wchar_t without a code page, so the result is right for ASCII only.
std::wstring Wide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// Cuts each character down to one byte. The log paths in the .ini files go through here, so the
// temporary folder must have a plain ASCII path.
std::string Narrow(const std::wstring& ascii) {
    std::string narrow;
    for (const wchar_t c : ascii) {
        narrow += static_cast<char>(c);
    }
    return narrow;
}

// The buffer has the greatest length that Windows allows a path, so the value returned is the
// length without the terminator. A failed call returns 0 and gives an empty string.
std::wstring FullPath(const std::string& relative) {
    std::vector<wchar_t> full(32768);
    const DWORD length = GetFullPathNameW(Wide(relative).c_str(), static_cast<DWORD>(full.size()),
                                          full.data(), nullptr);
    return {full.data(), length};
}

// A missing file reads as empty, so a check for zero reports holds both when no file was made and
// when one was made without the line.
std::string ReadLog(const std::wstring& path) {
    return std::filesystem::exists(path) ? test::LoadText(path) : "";
}

int Count(const std::string& text, const std::string& piece) {
    int count = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// Gives the characters alone, without a terminator. Callers append L'\0' themselves, which lets a
// test store a string that lacks one.
std::vector<BYTE> BytesOf(const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    return {bytes, bytes + text.size() * sizeof(wchar_t)};
}

std::vector<BYTE> BytesOf(DWORD number) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&number);
    return {bytes, bytes + sizeof number};
}

// Type and raw bytes are compared together, so a value rewritten with the same bytes under another
// type counts as changed.
struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;

    bool operator==(const RegistryValue&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show both values when a
// comparison fails.
void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << "type " << value.type << ", bytes " << testing::PrintToString(value.bytes);
}

// The key that a module's logger reads, removed before and after the test; so is its parent when
// the test brought it into being.
class TestKey {
public:
    explicit TestKey(const std::wstring& module_file_name) : path_(kParent + module_file_name) {
        HKEY parent = nullptr;
        // Has to be found out before anything creates the module's key, because creating that key
        // also creates the missing parent.
        had_parent_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kParent.c_str(), 0, KEY_READ, &parent) ==
                      ERROR_SUCCESS;
        const platform::UniqueKey owner(parent);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, path_.c_str());
    }
    ~TestKey() {
        // The child goes first, as RegDeleteKeyW refuses a key that still has subkeys. For the
        // same reason the parent survives if something else has put a key under it in the
        // meantime.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, path_.c_str());
        if (!had_parent_) {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kParent.c_str());
        }
    }

    // A copy would remove the key in its destructor while the original was still in use.
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // A failed ASSERT leaves only this function, not the test that called it; the test is marked
    // as failed but runs on.
    void Set(const wchar_t* name, const RegistryValue& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const platform::UniqueKey owner(key);
        // The registry counts a terminator that follows a string, so none may follow it here.
        std::vector<BYTE> bytes = value.bytes;
        // Two bytes make one wchar_t that is not zero, placed just past the data. The size handed
        // over below is still that of `value.bytes`, so they are not stored.
        bytes.insert(bytes.end(), {0xFF, 0xFF});
        ASSERT_EQ(RegSetValueExW(key, name, 0, value.type, bytes.data(),
                                 static_cast<DWORD>(value.bytes.size())),
                  ERROR_SUCCESS);
    }
    void SetNumber(const wchar_t* name, DWORD number) { Set(name, {REG_DWORD, BytesOf(number)}); }
    void SetPath(const std::wstring& path) { Set(L"LogToFile", {REG_SZ, BytesOf(path + L'\0')}); }

    // A missing key and a missing value both give nullopt.
    std::optional<RegistryValue> Get(const wchar_t* name) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        const platform::UniqueKey owner(key);
        RegistryValue value;
        DWORD size = 0;
        // The first query passes no buffer and learns only the type and the size; the second one,
        // after the resize, fetches the bytes.
        if (RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        value.bytes.resize(size);
        RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
        return value;
    }

private:
    inline static const std::wstring kParent = L"SOFTWARE\\Debug\\";

    std::wstring path_;
    bool had_parent_ = false;
};

// A module of the test's own: its settings stand beside it in a fresh folder and in a registry key
// named after it. The module file itself need not exist.
class FakeModule {
public:
    // Declare the module before the loggers that use it. Locals are destroyed in reverse order, so
    // the logger is gone before the key and the folder are given up.
    explicit FakeModule(const std::wstring& stem = L"logging_case")
        : folder_(FullPath(dir_.Path())),
          path_(In(stem + L".ax")),
          ini_(In(stem + L".ini")),
          key_(stem + L".ax") {}

    std::wstring In(const std::wstring& name) const { return folder_ + L"\\" + name; }
    const std::wstring& Folder() const { return folder_; }
    const std::wstring& Path() const { return path_; }
    const std::wstring& Ini() const { return ini_; }
    TestKey& Key() { return key_; }

    void WriteIni(const std::string& text) const { test::SaveText(ini_, text); }
    // The settings of a user who logs errors to `log`.
    void EnableInIni(const std::wstring& log) const {
        WriteIni("[Debug]\nERROR=1\nEnableInRelease=1\nLogToFile=" + Narrow(log) + "\n");
    }
    void EnableInRegistry(const std::wstring& log) {
        key_.SetNumber(L"ERROR", 1);
        key_.SetNumber(L"EnableInRelease", 1);
        key_.SetPath(log);
    }

    // The names of the files in the folder, the .ini file left out.
    std::set<std::wstring> Files() const {
        std::set<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path() != ini_) {
                names.insert(entry.path().filename().wstring());
            }
        }
        return names;
    }

private:
    // The order of these members matters, since they are initialised in it: folder_ takes its path
    // from dir_, and In() reads folder_ to build path_ and ini_.
    test::TempDir dir_;
    std::wstring folder_;
    std::wstring path_;
    std::wstring ini_;
    TestKey key_;
};

// A path in `folder` of exactly `length` characters.
std::wstring PathOfLength(const std::wstring& folder, size_t length) {
    // One character goes to the backslash: a folder of 4 characters and a length of 10 give 5
    // times x. The length must exceed that of the folder, or the subtraction wraps around.
    return folder + L"\\" + std::wstring(length - folder.size() - 1, L'x');
}

void ReportFailure(Logging& logger, uint32_t mask = kError, uint32_t level = 1) {
    // The text carries neither a newline nor its full indent. The logger puts a space before a
    // message and a newline after it, which is why kFailureText starts with two spaces.
    logger.LogMessage(mask, level, __FILE__, __LINE__, L" FAILED hr = 0x%X", 0x80004005u);
}

// Writes one failure report through a fresh logger of `module` and gives what reached `log`.
std::string ReportThrough(const FakeModule& module, const std::wstring& log) {
    {
        // The inner scope destroys the logger before the file is read.
        Logging logger(module.Path());
        ReportFailure(logger);
    }
    return ReadLog(log);
}

TEST(LoggingText, TimesAndDatesCarryNoLeadingZeros) {
    // The third field of SYSTEMTIME is the day of the week, so this is 5 March, a Tuesday, and the
    // next is 31 December, a Sunday.
    const SYSTEMTIME early{2024, 3, 2, 5, 9, 7, 3, 42};
    const SYSTEMTIME late{2023, 12, 0, 31, 23, 59, 58, 999};
    // Milliseconds are the exception and are padded to three digits: 42 becomes .042, while 9:7:3
    // stays as it is.
    EXPECT_EQ(Logging::TimeText(early), L"9:7:3.042 ");
    EXPECT_EQ(Logging::TimeText(late), L"23:59:58.999 ");
    EXPECT_EQ(Logging::HeaderText(L"zoltmux.ax", early, L"1.0.0.0", L"OS version: X"),
              L"Log of zoltmux.ax at time 2024/3/5 9:7:3 1.0.0.0 \n\t\tOS version: X");
    EXPECT_EQ(Logging::HeaderText(L"zoltmux.ax", late, L"", L""),
              L"Log of zoltmux.ax at time 2023/12/31 23:59:58  \n\t\t");
}

TEST(LoggingSettings, AnIniFileBesideTheModuleWinsOverTheRegistry) {
    const struct {
        const char* what;
        std::optional<std::string> ini;  // $ stands for the path of ini.log
        bool hold_ini;
        const wchar_t* written;  // the file that gets the report, if any
    } cases[] = {
        {"without an .ini file the registry holds", std::nullopt, false, L"registry.log"},
        {"an .ini file wins", "[Debug]\nERROR=1\nEnableInRelease=1\nLogToFile=$\n", false,
         L"ini.log"},
        {"one that another program is reading too",
         "[Debug]\nERROR=1\nEnableInRelease=1\nLogToFile=$\n", true, L"ini.log"},
        {"one without a Debug section turns logging off",
         "[Other]\nERROR=1\nEnableInRelease=1\nLogToFile=$\n", false, nullptr},
        {"EnableInRelease is needed", "[Debug]\nERROR=1\nLogToFile=$\n", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeModule module;
        // Each case starts with registry settings that work by themselves, so the name of the log
        // file shows which source the logger followed.
        module.EnableInRegistry(module.In(L"registry.log"));
        if (c.ini) {
            std::string ini = *c.ini;
            // Each .ini text in the table has one $, which this call relies on; find would
            // otherwise return npos and replace would throw.
            ini.replace(ini.find('$'), 1, Narrow(module.In(L"ini.log")));
            module.WriteIni(ini);
        }
        // This handle shares reading only, so an attempt to open the .ini file with write access
        // would be refused while it is held.
        const platform::UniqueHandle reader(
            c.hold_ini ? platform::OwnFile(CreateFileW(module.Ini().c_str(), GENERIC_READ,
                                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr))
                       : nullptr);
        ASSERT_EQ(reader != nullptr, c.hold_ini);

        Logging logger(module.Path());
        ReportFailure(logger);
        if (c.written != nullptr) {
            EXPECT_THAT(module.Files(), ElementsAre(c.written));
            // The logger still exists here, so this also needs each line to reach the file at once
            // and the open file to be readable by others.
            EXPECT_EQ(Count(ReadLog(module.In(c.written)), kFailureText), 1);
        } else {
            // Empty means that registry.log is missing too: an .ini file that leaves logging off
            // is not made up for by the registry.
            EXPECT_THAT(module.Files(), IsEmpty());
        }
    }
}

TEST(LoggingSettings, AnIniPathTooLongForItsBufferIsNotCutShort) {
    FakeModule module;
    // One character less than the capacity, which leaves room for the terminator.
    const std::wstring longest = PathOfLength(module.Folder(), Logging::kPathCapacity - 1);
    // The second path is the first plus one character. Cut to fit the buffer it would turn into
    // the first, so an empty folder shows that no shortened path was opened.
    for (const std::wstring& log : {longest, longest + L'x'}) {
        SCOPED_TRACE(log.size());
        module.EnableInIni(log);
        ReportThrough(module, log);
        EXPECT_EQ(module.Files().size(), log == longest ? 1u : 0u);
        // Clears the folder for the second pass, whose count has to start from nothing. Removing a
        // file that is not there is no error.
        std::filesystem::remove(longest);
    }
}

TEST(LoggingSettings, TheFirstRunFillsTheRegistryKeyWithEverySettingButEnableInRelease) {
    FakeModule module;
    { const Logging logger(module.Path()); }
    for (const wchar_t* name : kLogCategoryNames) {
        SCOPED_TRACE(Narrow(name));
        // Each category starts at 0, the level at which it reports nothing.
        EXPECT_EQ(module.Key().Get(name), (RegistryValue{REG_DWORD, BytesOf(0)}));
    }
    // The literal is a single null character, so the stored value is an empty string with its
    // terminator, two bytes long.
    EXPECT_EQ(module.Key().Get(L"LogToFile"), (RegistryValue{REG_SZ, BytesOf(L"\0"s)}));
    // Left out of the key, so logging stays off until somebody adds the value by hand.
    EXPECT_EQ(module.Key().Get(L"EnableInRelease"), std::nullopt);

    // A level that a user set stays; a value of another type is replaced.
    module.Key().SetNumber(L"TRACE", 3);
    // The text "1" has to give way to the number 0; it is not converted into level 1.
    module.Key().Set(L"MEMORY", {REG_SZ, BytesOf(L"1\0"s)});
    { const Logging logger(module.Path()); }
    EXPECT_EQ(module.Key().Get(L"TRACE"), (RegistryValue{REG_DWORD, BytesOf(3)}));
    EXPECT_EQ(module.Key().Get(L"MEMORY"), (RegistryValue{REG_DWORD, BytesOf(0)}));
}

TEST(LoggingSettings, ARegistryPathIsTakenOnlyWhenItIsWellFormed) {
    const struct {
        const char* what;
        DWORD type;
        std::wstring tail;  // follows the folder and a backslash
        size_t length;      // when not 0, the path instead has exactly this many characters
        bool terminated;
        bool used;
    } cases[] = {
        {"a plain string", REG_SZ, L"log.txt", 0, true, true},
        {"an environment reference is not expanded", REG_EXPAND_SZ, L"%TEMP%.txt", 0, true, true},
        {"the first of several strings", REG_MULTI_SZ, L"log.txt\0other.txt\0"s, 0, true, true},
        {"the longest path", REG_SZ, L"", Logging::kPathCapacity - 1, true, true},
        {"a path too long", REG_SZ, L"", Logging::kPathCapacity, true, false},
        {"a string without its terminator", REG_SZ, L"log.txt", 0, false, false},
        {"a value of another type", REG_BINARY, L"log.txt", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeModule module;
        // Turns logging on with an empty path, so the value set below alone decides whether a file
        // appears.
        module.EnableInRegistry(L"");
        const std::wstring path = c.length != 0 ? PathOfLength(module.Folder(), c.length)
                                                : module.Folder() + L"\\" + c.tail;
        // For the REG_MULTI_SZ case the tail already ends in a null, and the one added here gives
        // the second null that closes such a list.
        const RegistryValue value{c.type, BytesOf(c.terminated ? path + L'\0' : path)};
        module.Key().Set(L"LogToFile", value);
        // Makes sure that the registry holds exactly these bytes, above all that the string
        // without a terminator did not gain one. It also stops the test if Set failed.
        ASSERT_EQ(module.Key().Get(L"LogToFile"), value);

        Logging logger(module.Path());
        ReportFailure(logger);
        if (c.used) {
            // Going through c_str() stops at the first null, which leaves the first string of the
            // list.
            const std::wstring log = path.c_str();
            EXPECT_THAT(module.Files(), ElementsAre(platform::FileNameOf(log)));
            EXPECT_EQ(Count(ReadLog(log), kFailureText), 1);
            // A usable value stays as it was, its type included, while the other branch expects a
            // refused one to be replaced by an empty REG_SZ.
            EXPECT_EQ(module.Key().Get(L"LogToFile"), value);
        } else {
            EXPECT_THAT(module.Files(), IsEmpty());
            EXPECT_EQ(module.Key().Get(L"LogToFile"), (RegistryValue{REG_SZ, BytesOf(L"\0"s)}));
        }
    }
}

// A category lets a report through when its level is at least 1 and at most the configured one:
// ERROR=2 passes 1 and 2, but neither 0 nor 3. Mask 0x30 has bits 4 and 5 set. With ERROR=1 and
// CUSTOM1=3, a report of level 2 is too high for category 4 and passes under 5.
TEST(LoggingLevels, AReportPassesUnderTheFirstCategoryOfItsMaskConfiguredForItsLevel) {
    const struct {
        const char* levels;
        uint32_t mask;
        uint32_t level;
        std::optional<uint32_t> category;
    } cases[] = {
        {"ERROR=2", kError, 1, 4},
        {"ERROR=2", kError, 2, 4},
        {"ERROR=2", kError, 3, std::nullopt},
        {"ERROR=2", kError, 0, std::nullopt},
        {"ERROR=0\nTRACE=1", kError, 1, std::nullopt},
        {"ERROR=1\nCUSTOM1=1", 0x30, 1, 4},
        {"CUSTOM1=1", 0x30, 1, 5},
        {"ERROR=1\nCUSTOM1=3", 0x30, 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.levels) + ", mask " + std::to_string(c.mask) + ", level " +
                     std::to_string(c.level));
        FakeModule module;
        const std::wstring log = module.In(L"log.txt");
        module.WriteIni("[Debug]\n"s + c.levels + "\nEnableInRelease=1\nLogToFile=" + Narrow(log));
        std::string text;
        {
            Logging logger(module.Path());
            // 99 is no category in the table, so finding it afterwards shows that a refused report
            // leaves the output argument untouched.
            uint32_t category = 99;
            EXPECT_EQ(logger.IsLogEnabled(c.mask, c.level, &category), c.category.has_value());
            EXPECT_EQ(category, c.category.value_or(99));
            // Sends a real report under the same mask and level, so the file must agree with what
            // IsLogEnabled answered.
            ReportFailure(logger, c.mask, c.level);
        }
        EXPECT_EQ(Count(ReadLog(log), kFailureText), c.category ? 1 : 0);
    }
}

// The local time as the header writes it, without leading zeros.
std::string DateAndTime(const SYSTEMTIME& t) {
    return std::to_string(t.wYear) + "/" + std::to_string(t.wMonth) + "/" + std::to_string(t.wDay) +
           " " + std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" +
           std::to_string(t.wSecond);
}

TEST(LoggingFile, TheHeaderNamesTheModuleTheTimeTheFileVersionAndTheOs) {
    FakeModule module(L"header");
    // The logger takes the version in the header from the module file, so here that file must
    // exist. The test program copies itself, and its version resource has to say 7.8.9.10.
    ASSERT_TRUE(CopyFileW(platform::ModulePath(nullptr).c_str(), module.Path().c_str(), TRUE));
    const std::wstring log = module.In(L"log.txt");
    module.EnableInIni(log);

    // The header's time falls between these two readings, and the clock may move on to the next
    // second in between, so either one is accepted.
    SYSTEMTIME before{}, after{};
    GetLocalTime(&before);
    { const Logging logger(module.Path()); }
    GetLocalTime(&after);

    // The whole log has to match, so the header must be all that a logger writes when no report is
    // made. Groups 1 to 3 are the parts of the clock time in the line's prefix, which makes the
    // date and time in the header group 4.
    const std::regex header(
        "(0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?)\\.[0-9]{3} [01]\\.[0-9]{6}  "
        "0x[1-9A-F][0-9A-F]* Log of header\\.ax at time ([^ ]+ [^ ]+) 7\\.8\\.9\\.10 \n"
        "\t\tOS version: MajorVersion [0-9]+, MinorVersion [0-9]+, BuildNumber [0-9]+, "
        "PlatformId 2, CSDVersion [^\n]*\n");
    const std::string text = ReadLog(log);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, header)) << text;
    EXPECT_THAT((std::set{DateAndTime(before), DateAndTime(after)}), testing::Contains(match[4]));
}

TEST(LoggingFile, APathHeldOpenByAnotherWriterFallsBackToANumberedName) {
    // With 2 names held, log.txt and log.txt0 are taken and the report goes to log.txt1. With 51,
    // the path and the numbers 0 to 49 are taken, and the logger gives up without making another
    // file.
    const struct {
        int held;  // the path, then the path with 0, 1, ... appended
        const wchar_t* written;
    } cases[] = {{0, L"log.txt"}, {1, L"log.txt0"}, {2, L"log.txt1"}, {51, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        FakeModule module;
        const std::wstring log = module.In(L"log.txt");
        module.EnableInIni(log);
        std::vector<platform::UniqueHandle> writers;
        for (int i = 0; i < c.held; ++i) {
            const std::wstring name = i == 0 ? log : log + std::to_wstring(i - 1);
            // The holder shares both reading and writing, so it does not itself shut others out;
            // the logger has to turn away from a file that has another writer.
            writers.push_back(platform::OwnFile(
                CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
            ASSERT_NE(writers.back(), nullptr);
        }

        ReportThrough(module, log);
        // Closes the held files, so that reading them below does not clash with their open write
        // handles.
        writers.clear();
        for (const std::wstring& name : module.Files()) {
            const bool written = c.written != nullptr && name == c.written;
            // The held files are checked as well: they exist, but no report may have ended up in
            // them.
            EXPECT_EQ(Count(ReadLog(module.In(name)), kFailureText), written ? 1 : 0)
                << Narrow(name);
        }
        EXPECT_EQ(module.Files().size(), c.held + (c.written != nullptr ? 1u : 0u));
    }
}

TEST(LoggingFile, NewLinesFollowWhatTheFileHeldBefore) {
    FakeModule module;
    const std::wstring log = module.In(L"log.txt");
    module.EnableInIni(log);
    test::SaveText(log, "an earlier line\r\n");
    // The text returned here is not needed, since the second call reads the file with the lines of
    // both loggers in it.
    ReportThrough(module, log);
    const std::string text = ReportThrough(module, log);
    EXPECT_THAT(text, StartsWith("an earlier line\r\n"));
    EXPECT_EQ(Count(text, " Log of logging_case.ax at time "), 2);
    EXPECT_EQ(Count(text, kFailureText), 2);
}

TEST(LoggingFile, AMessageTooLongForTheBufferIsDroppedWhole) {
    // The capacity includes the terminator, so one character less is the longest message that
    // fits.
    for (const size_t length : {Logging::kMessageCapacity - 1, Logging::kMessageCapacity}) {
        SCOPED_TRACE(length);
        FakeModule module;
        const std::wstring log = module.In(L"log.txt");
        module.EnableInIni(log);
        {
            Logging logger(module.Path());
            logger.LogMessage(kError, 1, __FILE__, __LINE__, L"%ls",
                              std::wstring(length, L'#').c_str());
            // A second, short report shows that the logger goes on working after it has dropped a
            // message.
            ReportFailure(logger);
        }
        const std::string text = ReadLog(log);
        const bool fits = length < Logging::kMessageCapacity;
        // Counts single characters, so even a shortened piece of the dropped message would be
        // noticed.
        EXPECT_EQ(std::ranges::count(text, '#'), fits ? length : 0);
        EXPECT_EQ(Count(text, " " + std::string(length, '#') + "\n"), fits ? 1 : 0);
        EXPECT_EQ(Count(text, kFailureText), 1);
    }
}

// Where the failure-logging call writes; the logger holds the file open until the program ends.
wchar_t failure_log[MAX_PATH];

// Runs after the module's logger was destroyed, as a report made during unload would.
void CheckThatReportsAfterUnloadAreIgnored() {
    // The logger must be gone from GetLogger, and LogFailure must still hand back the code it was
    // given. The second call is made only if the first test holds.
    const bool ignored =
        LogOutput::GetLogger() == nullptr && LogFailure(E_FAIL, __FILE__, __LINE__) == E_FAIL;
    // Can be done only now, when the destroyed logger no longer has the file open.
    DeleteFileW(failure_log);
    if (!ignored) {
        std::fputs("A report after unload reached the destroyed logger.\n", stderr);
        // The test results are already settled by this time, and exit must not be called again
        // from an exit handler. _Exit ends the process at once with a status that shows the
        // failure.
        std::_Exit(3);
    }
}

TEST(LogFailure, ThreadsThatReportAtOnceShareOneLoggerAndEachWritesOneLine) {
    std::filesystem::create_directory("scratch");
    const std::wstring log = FullPath("scratch/failure-call.log");
    // Strictly less, because copy() writes no terminator; the array is zeroed as a global, and the
    // last element has to stay zero.
    ASSERT_LT(log.size(), std::size(failure_log));
    log.copy(failure_log, log.size());
    // A run that was stopped may have left both names behind.
    DeleteFileW(log.c_str());
    // This is the fallback name that a second logger would choose, so a leftover would make the
    // check for it below fail.
    DeleteFileW((log + L"0").c_str());

    // The program's own logger reads the .ini file beside the program when it is first used.
    const std::wstring program = platform::ModulePath(nullptr);
    const std::wstring ini = program.substr(0, program.rfind(L'.')) + L".ini";
    // Must be written before anything in this process calls LogFailure, since the shared logger
    // reads its settings only once. The other tests stay clear of it by building Logging objects
    // of their own.
    test::SaveText(ini, "[Debug]\nERROR=1\nEnableInRelease=1\nLogToFile=" + Narrow(log) + "\n");
    // Registered before the logger exists, so it runs after the logger is destroyed.
    std::atexit(CheckThatReportsAfterUnloadAreIgnored);

    constexpr int kThreads = 8;
    // Both vectors get their full size beforehand and each thread writes only its own element, so
    // no lock is needed.
    std::vector<std::string> ids(kThreads);
    std::vector<HRESULT> results(kThreads);
    {
        // Declared before the threads, so it is destroyed after the jthreads have joined and none
        // can still be waiting on it.
        std::latch start(kThreads);
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                char id[16];
                // Upper-case hex without leading zeros, the form in which the log gives thread
                // ids, so the strings can be compared directly.
                std::snprintf(id, sizeof id, "%lX", GetCurrentThreadId());
                ids[i] = id;
                // Holds the threads until all eight have arrived, so that their first uses of the
                // logger collide. It also means they are alive together, which keeps their ids
                // distinct.
                start.arrive_and_wait();
                results[i] = LogFailure(E_FAIL, __FILE__, __LINE__);
            });
        }
    }
    // The threads have joined at the end of the block above. The file goes so that a later run of
    // the program does not pick up these settings.
    std::filesystem::remove(ini);
    EXPECT_THAT(results, testing::Each(E_FAIL));

    const std::string text = ReadLog(log);
    // A second logger would have written a second header here, or started the numbered file that
    // the next check looks for.
    EXPECT_EQ(Count(text, " Log of logging_tests.exe at time "), 1) << text;
    EXPECT_FALSE(std::filesystem::exists(log + L"0"));

    const std::regex failure(
        "(0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?)\\.[0-9]{3} [01]\\.[0-9]{6}  "
        "0x([1-9A-F][0-9A-F]*)  FAILED hr = 0x80004005\n");
    std::vector<std::string> reporters;
    // Takes one line at a time with its newline included. An unfinished last line is not looked
    // at, and its thread would then be missing from `reporters`.
    for (size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1) {
        const std::string line = text.substr(from, to + 1 - from);
        // Passes over the two lines of the header.
        if (line.find("FAILED") != std::string::npos) {
            std::smatch match;
            // Two reports mixed into one line would fail to match as a whole.
            EXPECT_TRUE(std::regex_match(line, match, failure)) << line;
            reporters.push_back(match[4]);
        }
    }
    // Each thread has to appear exactly once, in whatever order they got to write.
    EXPECT_THAT(reporters, UnorderedElementsAreArray(ids));
}

}  // namespace
