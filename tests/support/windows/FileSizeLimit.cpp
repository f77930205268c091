#include "support/FileSizeLimit.h"

namespace test {

// Windows limits no process's file size.
bool FileSizeLimit::Supported() {
    return false;
}

FileSizeLimit::FileSizeLimit(int64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace test
