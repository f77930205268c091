#include "filter/CrashDump.h"

#include <dbghelp.h>

#include "platform/Lock.h"
#include "platform/windows/Handles.h"

namespace ZOLTMUX {
namespace {

struct SwitchState {
    VQS_SYS::CCritSec lock;
    long requests = 0;
    bool installed = false;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
};

SwitchState& State() {
    static SwitchState state;
    return state;
}

void Uninstall(SwitchState& state) {
    if (state.installed) {
        // None stands for the system's default handling.
        SetUnhandledExceptionFilter(state.previous);
        state.previous = nullptr;
        state.installed = false;
    }
}

// The text of a date or time picture, or empty when it cannot be formatted.
template <class Format>
std::wstring FormatPicture(Format format, const SYSTEMTIME& now, const wchar_t* picture) {
    wchar_t text[64] = {};
    const int written = format(LOCALE_USER_DEFAULT, 0, &now, picture, text, 64);
    return written > 0 ? std::wstring(text) : std::wstring();
}

}  // namespace

std::wstring CrashDumpPath(const std::wstring& host_path, const SYSTEMTIME& now) {
    std::wstring base = host_path.substr(host_path.rfind(L'\\') + 1);
    if (const size_t dot = base.rfind(L'.'); dot != std::wstring::npos) {
        base.resize(dot);
    }
    return L"C:\\" + FormatPicture(GetDateFormatW, now, L"yyyyMMdd") +
           FormatPicture(GetTimeFormatW, now, L"_hhmmss_") + base + L".dmp";
}

BOOL WriteMiniDump(HANDLE file, EXCEPTION_POINTERS* exception, DWORD dump_type) {
    MINIDUMP_EXCEPTION_INFORMATION information{};
    information.ThreadId = GetCurrentThreadId();
    information.ExceptionPointers = exception;
    information.ClientPointers = FALSE;
    return MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                             static_cast<MINIDUMP_TYPE>(dump_type), &information, nullptr, nullptr);
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exception) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::wstring path = CrashDumpPath(platform::ModulePath(nullptr), now);
    const platform::UniqueHandle file = platform::OwnFile(
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_ALWAYS, 0, nullptr));
    // A dump that cannot be written is skipped: the exception goes on regardless.
    if (file != nullptr) {
        WriteMiniDump(file.get(), exception, kCrashDumpType);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void CrashDumpSwitch::Acquire() {
    SwitchState& state = State();
    VQS_SYS::CAutoLock lock(&state.lock);
    if (state.requests++ == 0 && !state.installed) {
        state.previous = SetUnhandledExceptionFilter(&CrashDumpFilter);
        state.installed = true;
    }
}

void CrashDumpSwitch::Release() {
    SwitchState& state = State();
    VQS_SYS::CAutoLock lock(&state.lock);
    if (state.requests > 0 && --state.requests == 0) {
        Uninstall(state);
    }
}

void CrashDumpSwitch::RemoveAll() {
    SwitchState& state = State();
    VQS_SYS::CAutoLock lock(&state.lock);
    state.requests = 0;
    Uninstall(state);
}

bool CrashDumpSwitch::Installed() {
    SwitchState& state = State();
    VQS_SYS::CAutoLock lock(&state.lock);
    return state.installed;
}

}  // namespace ZOLTMUX
