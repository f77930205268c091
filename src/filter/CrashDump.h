// The optional crash-dump handler: an unhandled-exception filter that writes a full-memory dump of
// the host process to the root of drive C: and lets the exception go on. Each filter that turns
// the switch on holds a request; the handler is installed while any request is held and the
// exception filter it replaced comes back when the last one ends, so that the process never keeps
// a pointer into this module once no filter of it is alive. RemoveAll serves the module's unload.
#pragma once

#include <windows.h>

#include <string>

namespace ZOLTMUX {

// Full memory: MiniDumpWithFullMemory.
inline constexpr DWORD kCrashDumpType = 2;

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exception);
// Writes a dump of the current process, for the current thread's exception, into `file`.
BOOL WriteMiniDump(HANDLE file, EXCEPTION_POINTERS* exception, DWORD dump_type);

// "C:\" + yyyyMMdd + "_hhmmss_" (12-hour clock, no marker) + the host's file name without its
// extension + ".dmp", for the host at `host_path` and the local time `now`.
std::wstring CrashDumpPath(const std::wstring& host_path, const SYSTEMTIME& now);

class CrashDumpSwitch {
public:
    // A request from one owner: the first installs the handler.
    static void Acquire();
    // The end of a request: the last puts back the exception filter that was replaced.
    static void Release();
    // Puts back the replaced filter whatever the requests; for the module's unload.
    static void RemoveAll();
    static bool Installed();
};

}  // namespace ZOLTMUX
