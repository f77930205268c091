// The module's diagnostic logger: off unless a user has configured it in an .ini file beside the
// module or in the registry, and then appending time- and thread-stamped lines to a text file.
// Windows code: only code of the Windows build includes it.
#pragma once

#include <windows.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/Lock.h"
#include "platform/windows/Handles.h"

// Category i of a report is bit 1 << i of its mask. The module itself reports only errors.
enum class LogCategory : uint32_t {
    Timing,
    Trace,
    Memory,
    Locking,
    Error,
    Custom1,
    Custom2,
    Custom3,
    Custom4,
    Custom5,
};

inline constexpr uint32_t kLogCategoryCount = 10;
// The categories' names in the .ini file and the registry, in the order of their bits.
inline constexpr std::array<const wchar_t*, kLogCategoryCount> kLogCategoryNames = {
    L"TIMING",  L"TRACE",   L"MEMORY",  L"LOCKING", L"ERROR",
    L"CUSTOM1", L"CUSTOM2", L"CUSTOM3", L"CUSTOM4", L"CUSTOM5",
};

constexpr uint32_t LogMask(LogCategory category) {
    return 1u << static_cast<uint32_t>(category);
}

// Reads its settings once, when it is made, and holds the log file open until it is destroyed.
// Lines from different threads never interleave: each is formatted and written under the lock.
class Logging : public VQS_SYS::CCritSec {
public:
    // The logger of the module that this code is linked into.
    Logging();
    // The logger that the module at `module_path` would have: its settings come from the .ini file
    // beside that path or from the registry key named after its file name.
    explicit Logging(const std::wstring& module_path);
    ~Logging() override = default;

    // Formats and writes one line when a category of `mask` is configured for `level`. The source
    // position is not printed.
    void LogMessage(uint32_t mask, uint32_t level, const char* source_file, int line,
                    const wchar_t* format, ...) noexcept;
    // The same without a source position, and only while a log file is open.
    void LogMessageNoSource(uint32_t mask, uint32_t level, const wchar_t* format, ...) noexcept;

    // Whether some category of `mask` is configured for `level`; `category` receives the first.
    bool IsLogEnabled(uint32_t mask, uint32_t level) const;
    bool IsLogEnabled(uint32_t mask, uint32_t level, uint32_t* category) const;

    // What a line starts with: the local time as "9:7:3.042 ".
    static std::wstring TimeText(const SYSTEMTIME& time);
    // The first line of a log: module, local time, file version and, indented on a line of its
    // own, the OS version.
    static std::wstring HeaderText(const std::wstring& module_file_name, const SYSTEMTIME& time,
                                   const std::wstring& file_version, const std::wstring& os_text);

    // The FileVersion text of a module's version resource; empty when it has none.
    static std::wstring GetModuleFileVersion(const std::wstring& module_path);

    // A message buffer of this many characters, the terminator included, lives on the stack.
    static constexpr size_t kMessageCapacity = 10240;
    // The longest log-file path, the terminator included.
    static constexpr size_t kPathCapacity = MAX_PATH;

private:
    void InitLogging(const std::wstring& module_path);
    bool ReadLogSettingsFromIni(const std::wstring& module_path);
    bool ReadLogSettingsFromRegistry();
    void SetLevel(uint32_t category, uint32_t level);
    void OpenLogFile();
    static std::wstring GetOsVersionText();

    bool IsEnabled() const { return any_level_ != 0 && enable_in_release_ != 0; }
    void Report(uint32_t mask, uint32_t level, const wchar_t* format, va_list arguments) noexcept;
    void WriteLogLine(const std::wstring& text);
    void AppendToLogFile(const std::wstring& text);

    platform::UniqueHandle file_;
    std::wstring log_to_file_;
    std::wstring module_file_name_;
    std::array<uint32_t, 32> levels_{};
    // Both are fixed once the logger is made, so a report may test them without the lock.
    uint8_t enable_in_release_ = 0;
    uint8_t any_level_ = 0;
    // Zero when the performance counter is unavailable.
    int64_t frequency_ = 0;
};

// Holds the module's one logger, made on the first report and destroyed when the module unloads.
class LogOutput {
public:
    // The logger, made on first use; null once it has been destroyed, so that reports made
    // during unload are ignored.
    static Logging* GetLogger();

    virtual ~LogOutput();

    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

private:
    LogOutput() = default;

    Logging logger_;
};
