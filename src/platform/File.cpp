/*
 * Moves bytes through one stdio stream and spells wide file names in UTF-8 for systems that open
 * files by narrow names. Write and Read both go through Turn, which compares the wanted direction
 * with last_ and repositions the stream when it changes. Close, which opening also calls, and Seek
 * set last_ back to kNone, after which either direction may come first.
 */
#include "platform/File.h"

#include <cerrno>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;
constexpr char32_t kLargestCodePoint = 0x10FFFF;

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// Surrogates and values above 0x10FFFF are not checked here; ToUtf8 replaces them first.
void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | c >> 6));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | c >> 12));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | c >> 18));
        out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

HRESULT OpenFailure(int error) {
    switch (error) {
        case ENOENT:
            return STG_E_PATHNOTFOUND;
        case EACCES:
            return E_ACCESSDENIED;
        default:
            return E_FAIL;
    }
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<char32_t>(text[i]);
        if (sizeof(wchar_t) == 2 && c >= kHighSurrogateFirst && c < kLowSurrogateFirst &&
            i + 1 < text.size()) {
            const auto low = static_cast<char32_t>(text[i + 1]);
            if (low >= kLowSurrogateFirst && low < kSurrogateEnd) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst);
                ++i;
            }
        }
        if ((c >= kHighSurrogateFirst && c < kSurrogateEnd) || c > kLargestCodePoint) {
            c = kReplacement;
        }
        AppendUtf8(c, &out);
    }
    return out;
}

HRESULT File::OpenForWriting(const std::wstring& name) {
    Close();
    // Cleared so that an open that fails without setting errno ends as E_FAIL and not as some
    // older error.
    errno = 0;
#ifdef _WIN32
    // The narrow functions of the Windows runtime read a name in the ANSI code page.
    file_.reset(_wfopen(name.c_str(), L"w+b"));
#else
    file_.reset(std::fopen(ToUtf8(name).c_str(), "w+b"));
#endif
    return file_ != nullptr ? S_OK : OpenFailure(errno);
}

bool File::Close() {
    last_ = Direction::kNone;
    // Released rather than reset, because the deleter would throw away the result of fclose.
    std::FILE* const file = file_.release();
    if (file == nullptr) {
        return true;
    }
    // Must be read before fclose ends the stream: an earlier failed write can be followed by a
    // close that succeeds.
    const bool failed_before = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed_before;
}

bool File::Seek(int64_t position) {
    if (file_ == nullptr || position < 0) {
        return false;
    }
    last_ = Direction::kNone;
#ifdef _WIN32
    return _fseeki64(file_.get(), position, SEEK_SET) == 0;
#else
    return fseeko(file_.get(), static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

bool File::Turn(Direction direction) {
    // On failure last_ keeps the old direction, so the next call tries the seek again.
    if (last_ != Direction::kNone && last_ != direction &&
        std::fseek(file_.get(), 0, SEEK_CUR) != 0) {
        return false;
    }
    last_ = direction;
    return true;
}

size_t File::Write(ByteView data) {
    if (file_ == nullptr || !Turn(Direction::kWriting)) {
        return 0;
    }
    return std::fwrite(data.data(), 1, data.size(), file_.get());
}

size_t File::Read(MutableByteView data) {
    if (file_ == nullptr || !Turn(Direction::kReading)) {
        return 0;
    }
    return std::fread(data.data(), 1, data.size(), file_.get());
}

}  // namespace platform
