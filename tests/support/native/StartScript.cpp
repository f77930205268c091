/*
 * std::system waits, so the script has ended by the time StartScript returns.
 */
#include <cstdlib>
#include <stdexcept>

#include "support/Shell.h"

namespace test {

void StartScript(const std::string& path) {
    if (std::system(("/bin/sh " + path).c_str()) != 0) {
        throw std::runtime_error("cannot start /bin/sh");
    }
}

}  // namespace test
