#include "logging/Logging.h"

#include <atomic>
#include <cwchar>
#include <vector>

namespace {

constexpr const wchar_t* kSection = L"Debug";
constexpr const wchar_t* kEnableInRelease = L"EnableInRelease";
constexpr const wchar_t* kLogToFile = L"LogToFile";
constexpr const wchar_t* kRegistryKeyPrefix = L"SOFTWARE\\Debug\\";
// Bits above the ten categories are ignored.
constexpr uint32_t kKnownCategories = (1u << kLogCategoryCount) - 1;
// Names tried after the configured one, by appending 0 to 49 to it.
constexpr int kNumberedNames = 50;

// For the short pieces of a line, whose length is bounded by their numbers.
template <class... Arguments>
std::wstring Printf(const wchar_t* format, Arguments... arguments) {
    std::array<wchar_t, 64> text{};
    std::swprintf(text.data(), text.size(), format, arguments...);
    return text.data();
}

platform::UniqueHandle OpenForAppending(const std::wstring& path) {
    return platform::OwnFile(CreateFileW(path.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool SeekToEnd(HANDLE file) {
    return SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END);
}

// Whether a "LogToFile" value of `bytes` bytes is a path that the logger may use.
bool IsUsablePath(DWORD type, const wchar_t* chars, DWORD bytes) {
    if (bytes == 0) {
        return true;
    }
    const DWORD count = bytes / sizeof(wchar_t);
    if (bytes % sizeof(wchar_t) != 0 || chars[count - 1] != L'\0') {
        return false;
    }
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return true;
        case REG_MULTI_SZ:
            return count < 2 || chars[count - 2] == L'\0';
        default:
            return false;
    }
}

// Set when the holder is destroyed. Constant-initialised, so that it can be read at any time.
std::atomic<bool> destroyed{false};

}  // namespace

Logging::Logging() : Logging(platform::ModulePath(platform::ThisModule())) {}

Logging::Logging(const std::wstring& module_path) {
    InitLogging(module_path);
}

void Logging::InitLogging(const std::wstring& module_path) {
    LARGE_INTEGER frequency{};
    frequency_ = QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
    module_file_name_ = platform::FileNameOf(module_path);
    log_to_file_.clear();

    if (!ReadLogSettingsFromIni(module_path)) {
        ReadLogSettingsFromRegistry();
    }
    if (any_level_ == 0) {
        return;
    }
    if (!log_to_file_.empty() && enable_in_release_ != 0) {
        OpenLogFile();
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WriteLogLine(
        HeaderText(module_file_name_, now, GetModuleFileVersion(module_path), GetOsVersionText()));
}

// The module zoltmux.ax is configured by zoltmux.ini in the same folder. A file that exists wins
// over the registry even when it configures nothing.
bool Logging::ReadLogSettingsFromIni(const std::wstring& module_path) {
    const size_t dot = module_path.rfind(L'.');
    if (module_path.size() < 5 || dot == std::wstring::npos) {
        return false;
    }
    const std::wstring ini = module_path.substr(0, dot) + L".ini";
    // Only whether the file exists matters; another process may be reading it at the same time.
    if (!platform::OwnFile(CreateFileW(ini.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr))) {
        return false;
    }
    for (uint32_t i = 0; i < kLogCategoryCount; ++i) {
        SetLevel(i, GetPrivateProfileIntW(kSection, kLogCategoryNames[i], 0, ini.c_str()));
    }
    enable_in_release_ = GetPrivateProfileIntW(kSection, kEnableInRelease, 0, ini.c_str()) != 0;

    // One character more than a path may have: a path cut to fit would name another file.
    std::array<wchar_t, kPathCapacity + 1> path{};
    const DWORD length = GetPrivateProfileStringW(kSection, kLogToFile, L"", path.data(),
                                                  static_cast<DWORD>(path.size()), ini.c_str());
    if (length < kPathCapacity) {
        log_to_file_ = path.data();
    }
    return true;
}

// Reads HKEY_LOCAL_MACHINE\SOFTWARE\Debug\<module file name>, and fills in what is missing so that
// a user finds every setting there after the first run.
bool Logging::ReadLogSettingsFromRegistry() {
    if (module_file_name_.empty()) {
        return false;
    }
    const std::wstring key_path = kRegistryKeyPrefix + module_file_name_;
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const platform::UniqueKey key(opened);

    const auto read_number = [&](const wchar_t* name, DWORD* value) {
        DWORD type = REG_NONE;
        DWORD size = sizeof *value;
        return RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                &size) == ERROR_SUCCESS &&
               type == REG_DWORD && size == sizeof *value;
    };
    for (uint32_t i = 0; i < kLogCategoryCount; ++i) {
        DWORD level = 0;
        if (read_number(kLogCategoryNames[i], &level)) {
            SetLevel(i, level);
        } else {
            level = 0;
            RegSetValueExW(key.get(), kLogCategoryNames[i], 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&level), sizeof level);
        }
    }
    DWORD enable = 0;
    enable_in_release_ = read_number(kEnableInRelease, &enable) && enable != 0;

    std::array<wchar_t, kPathCapacity> path{};
    DWORD type = REG_NONE;
    DWORD size = sizeof path;
    if (RegQueryValueExW(key.get(), kLogToFile, nullptr, &type,
                         reinterpret_cast<BYTE*>(path.data()), &size) == ERROR_SUCCESS &&
        IsUsablePath(type, path.data(), size)) {
        // Taken as it stands: an environment reference in it is not expanded.
        log_to_file_ = path.data();
    } else {
        const wchar_t empty = L'\0';
        RegSetValueExW(key.get(), kLogToFile, 0, REG_SZ, reinterpret_cast<const BYTE*>(&empty),
                       sizeof empty);
    }
    return true;
}

void Logging::SetLevel(uint32_t category, uint32_t level) {
    levels_[category] = level;
    if (level != 0) {
        any_level_ = 1;
    }
}

// The file is shared for reading and deleting only, so a second process that logs to the same
// path falls back to a numbered name rather than mixing its lines into ours.
void Logging::OpenLogFile() {
    file_ = OpenForAppending(log_to_file_);
    for (int number = 0; !file_ && number < kNumberedNames; ++number) {
        file_ = OpenForAppending(log_to_file_ + std::to_wstring(number));
    }
    if (file_) {
        SeekToEnd(file_.get());
    }
}

std::wstring Logging::GetModuleFileVersion(const std::wstring& module_path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(module_path.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<BYTE> info(size);
    void* found = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(module_path.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &found, &length)) {
        return {};
    }
    struct Translation {
        WORD language;
        WORD code_page;
    };
    const auto* translations = static_cast<const Translation*>(found);
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        const std::wstring query = Printf(L"\\StringFileInfo\\%04x%04x\\FileVersion",
                                          translations[i].language, translations[i].code_page);
        void* text = nullptr;
        UINT count = 0;
        if (VerQueryValueW(info.data(), query.c_str(), &text, &count) && count > 0) {
            const auto* chars = static_cast<const wchar_t*>(text);
            if (const size_t used = wcsnlen(chars, count); used > 0) {
                return {chars, used};
            }
        }
    }
    return {};
}

std::wstring Logging::GetOsVersionText() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) {
        return {};
    }
    return L"OS version: MajorVersion " + std::to_wstring(info.dwMajorVersion) +
           L", MinorVersion " + std::to_wstring(info.dwMinorVersion) + L", BuildNumber " +
           std::to_wstring(info.dwBuildNumber) + L", PlatformId " +
           std::to_wstring(info.dwPlatformId) + L", CSDVersion " + info.szCSDVersion;
}

std::wstring Logging::TimeText(const SYSTEMTIME& time) {
    return Printf(L"%d:%d:%d.%03d ", time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
}

// A blank keeps the seconds apart from the version, which begins with a digit too.
std::wstring Logging::HeaderText(const std::wstring& module_file_name, const SYSTEMTIME& time,
                                 const std::wstring& file_version, const std::wstring& os_text) {
    return L"Log of " + module_file_name + L" at time " + std::to_wstring(time.wYear) + L"/" +
           std::to_wstring(time.wMonth) + L"/" + std::to_wstring(time.wDay) + L" " +
           std::to_wstring(time.wHour) + L":" + std::to_wstring(time.wMinute) + L":" +
           std::to_wstring(time.wSecond) + L" " + file_version + L" \n\t\t" + os_text;
}

bool Logging::IsLogEnabled(uint32_t mask, uint32_t level) const {
    return IsLogEnabled(mask, level, nullptr);
}

bool Logging::IsLogEnabled(uint32_t mask, uint32_t level, uint32_t* category) const {
    if ((mask & kKnownCategories) == 0 || level == 0) {
        return false;
    }
    for (uint32_t i = 0; i < kLogCategoryCount; ++i) {
        if ((mask >> i & 1) != 0 && levels_[i] >= level) {
            if (category != nullptr) {
                *category = i;
            }
            return true;
        }
    }
    return false;
}

void Logging::LogMessage(uint32_t mask, uint32_t level, const char*, int, const wchar_t* format,
                         ...) noexcept {
    if (!IsEnabled()) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    Report(mask, level, format, arguments);
    va_end(arguments);
}

void Logging::LogMessageNoSource(uint32_t mask, uint32_t level, const wchar_t* format,
                                 ...) noexcept {
    if (!IsEnabled()) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    Report(mask, level, format, arguments);
    va_end(arguments);
}

void Logging::Report(uint32_t mask, uint32_t level, const wchar_t* format,
                     va_list arguments) noexcept {
    try {
        const VQS_SYS::CAutoLock lock(this);
        // Without a file a line would only be formatted to be dropped.
        if (!file_ || !IsLogEnabled(mask, level)) {
            return;
        }
        std::array<wchar_t, kMessageCapacity> message;
        const int length = std::vswprintf(message.data(), message.size(), format, arguments);
        // A message that does not fit is dropped whole: a line cut short would mislead.
        if (length < 0 || static_cast<size_t>(length) >= message.size()) {
            return;
        }
        WriteLogLine(message.data());
    } catch (...) {
        // Logging never fails its caller; a line that cannot be made is dropped.
    }
}

void Logging::WriteLogLine(const std::wstring& text) {
    if (!file_) {
        return;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::wstring line = TimeText(now);
    if (frequency_ != 0) {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        const float fraction =
            static_cast<float>(counter.QuadPart % frequency_) / static_cast<float>(frequency_);
        line += Printf(L"%f ", static_cast<double>(fraction));
    }
    line += Printf(L" 0x%X ", static_cast<unsigned>(GetCurrentThreadId()));
    line += text;
    line += L'\n';
    AppendToLogFile(line);
}

void Logging::AppendToLogFile(const std::wstring& text) {
    if (!file_) {
        return;
    }
    // Two bytes a character hold any line in a double-byte code page. A line that still does not
    // fit is dropped whole rather than written in part.
    std::string bytes(2 * (text.size() + 1), '\0');
    const int converted =
        WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), static_cast<int>(text.size() + 1),
                            bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    if (converted <= 1) {
        return;
    }
    if (!SeekToEnd(file_.get())) {
        SeekToEnd(file_.get());
    }
    DWORD written = 0;
    WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(converted - 1), &written, nullptr);
}

Logging* LogOutput::GetLogger() {
    if (destroyed.load(std::memory_order_acquire)) {
        return nullptr;
    }
    // Made exactly once even when threads report their first failures at the same moment, and
    // destroyed with the module's other statics when it unloads.
    static LogOutput output;
    return &output.logger_;
}

LogOutput::~LogOutput() {
    destroyed.store(true, std::memory_order_release);
}
