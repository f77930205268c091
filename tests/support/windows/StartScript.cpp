#include <windows.h>

#include <stdexcept>

#include "support/Shell.h"

namespace test {

// Wine shows the Unix root as drive Z: and starts the Unix programs that it finds there.
void StartScript(const std::string& path) {
    std::string command_line = "/bin/sh " + path;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA("Z:\\bin\\sh", command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        throw std::runtime_error("cannot start /bin/sh");
    }
}

}  // namespace test
