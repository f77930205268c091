// Makes every write of this process beyond a size fail, as a full disk would: the one way to fail
// the writes of a file that the product opens itself, short of changing the product. A write
// that crosses the limit stores what fits and reports the short count, and the next one fails.
// Windows has no such limit, so this is for the native build alone.
#pragma once

#include <csignal>
#include <cstdint>

namespace test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(int64_t bytes);
    // The limit before, and the signal that a write beyond the limit raises, come back.
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t previous_ = 0;
    void (*previous_handler_)(int) = SIG_DFL;
    bool set_ = false;
};

}  // namespace test
