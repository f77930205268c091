// The crash-dump switch seen from outside: a host that crashes with the switch on leaves a
// minidump at the root of drive C:, named from the local date and time of the crash and the host's
// name; with the switch off it leaves none.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FilterFixture.h"

namespace test {
namespace {

// The crashing host; it sits next to the module in the build's top folder.
constexpr const wchar_t* kCrashHost = L"filter_crash_host.exe";
constexpr const wchar_t* kCrashHostName = L"filter_crash_host";
// A full-memory dump is slow to write under an emulation layer.
constexpr DWORD kCrashMilliseconds = 60'000;

// The name the dump should have for a crash at `time`, worked out by hand: "C:\", the date as
// yyyyMMdd, the time as _hhmmss_ on the 12-hour clock (12, 1, ..., 11, without AM or PM), the
// host's name and ".dmp".
std::wstring DumpName(const SYSTEMTIME& time) {
    const int hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
    wchar_t name[MAX_PATH] = {};
    swprintf(name, MAX_PATH, L"C:\\%04u%02u%02u_%02d%02u%02u_%ls.dmp", time.wYear, time.wMonth,
             time.wDay, hour, time.wMinute, time.wSecond, kCrashHostName);
    return name;
}

// Every dump of the crashing host at the root of C:.
std::vector<std::wstring> HostDumps() {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data{};
    const HANDLE search =
        FindFirstFileW((std::wstring(L"C:\\*_") + kCrashHostName + L".dmp").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        found.push_back(std::wstring(L"C:\\") + data.cFileName);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

void DeleteHostDumps() {
    for (const std::wstring& dump : HostDumps()) {
        DeleteFileW(dump.c_str());
    }
}

// The local times of every second from `first` to `last`.
std::vector<SYSTEMTIME> SecondsBetween(const FILETIME& first, const FILETIME& last) {
    constexpr ULONGLONG kSecond = 10'000'000;
    ULARGE_INTEGER at{{first.dwLowDateTime, first.dwHighDateTime}};
    const ULARGE_INTEGER end{{last.dwLowDateTime, last.dwHighDateTime}};
    at.QuadPart -= at.QuadPart % kSecond;
    std::vector<SYSTEMTIME> seconds;
    for (; at.QuadPart <= end.QuadPart; at.QuadPart += kSecond) {
        const FILETIME utc{at.LowPart, at.HighPart};
        FILETIME local{};
        SYSTEMTIME time{};
        FileTimeToLocalFileTime(&utc, &local);
        FileTimeToSystemTime(&local, &time);
        seconds.push_back(time);
    }
    return seconds;
}

struct Crash {
    DWORD exit_code = 0;
    FILETIME began{};
    FILETIME ended{};
    DWORD milliseconds = 0;
};

// Starts the host with the switch as given and waits for it to crash, a minute at most.
bool RunCrashingHost(int dump, Crash* crash) {
    std::wstring command = std::wstring(kCrashHost) + L" " + std::to_wstring(dump);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    GetSystemTimeAsFileTime(&crash->began);
    const ULONGLONG begin = GetTickCount64();
    if (!CreateProcessW(kCrashHost, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start the host: " << GetLastError();
        return false;
    }
    CloseHandle(process.hThread);
    const DWORD waited = WaitForSingleObject(process.hProcess, kCrashMilliseconds);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    crash->milliseconds = static_cast<DWORD>(GetTickCount64() - begin);
    GetSystemTimeAsFileTime(&crash->ended);
    GetExitCodeProcess(process.hProcess, &crash->exit_code);
    CloseHandle(process.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the host ran for more than a minute";
    return waited == WAIT_OBJECT_0;
}

class CrashDumpTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteHostDumps(); }
    void TearDown() override {
        DeleteHostDumps();
        // The host's filter wrote its settings on its first run.
        DeleteSettingsTree();
    }
};

TEST_F(CrashDumpTest, ACrashWithTheSwitchOnLeavesAMinidumpNamedAfterTheTimeAndTheHost) {
    Crash crash;
    ASSERT_TRUE(RunCrashingHost(1, &crash));
    EXPECT_EQ(crash.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    std::printf("the crash and its dump took %lu ms\n",
                static_cast<unsigned long>(crash.milliseconds));

    const std::vector<std::wstring> dumps = HostDumps();
    ASSERT_EQ(dumps.size(), 1u);
    bool named = false;
    for (const SYSTEMTIME& second : SecondsBetween(crash.began, crash.ended)) {
        named = named || DumpName(second) == dumps[0];
    }
    EXPECT_TRUE(named) << std::string(dumps[0].begin(), dumps[0].end());

    // A minidump begins with its signature, "MDMP" (minidumpapiset.h, MINIDUMP_SIGNATURE).
    FILE* file = _wfopen(dumps[0].c_str(), L"rb");
    ASSERT_NE(file, nullptr);
    char signature[4] = {};
    const size_t read = std::fread(signature, 1, sizeof(signature), file);
    std::fclose(file);
    ASSERT_EQ(read, sizeof(signature));
    EXPECT_EQ(std::memcmp(signature, "MDMP", 4), 0);
}

TEST_F(CrashDumpTest, ACrashWithTheSwitchOffLeavesNoDump) {
    Crash crash;
    ASSERT_TRUE(RunCrashingHost(0, &crash));
    EXPECT_EQ(crash.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_TRUE(HostDumps().empty());
}

}  // namespace
}  // namespace test
