#include "support/native/FileSizeLimit.h"

#include <sys/resource.h>

namespace test {

FileSizeLimit::FileSizeLimit(int64_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return;
    }
    previous_ = limit.rlim_cur;
    // Beyond the limit the kernel would end the process with SIGXFSZ; ignored, the write fails.
    if (void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN); handler != SIG_ERR) {
        previous_handler_ = handler;
    }
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (set_) {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(previous_);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, previous_handler_);
}

}  // namespace test
