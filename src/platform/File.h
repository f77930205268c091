// A file that the engine writes itself and reads back: binary, created or truncated, with 64-bit
// positions. Windows opens it by its wide name; elsewhere by the UTF-8 spelling of that name.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/Bytes.h"
#include "platform/Result.h"

namespace platform {

class File {
public:
    // Closes an open file first. The HRESULT tells why the file could not be opened.
    HRESULT OpenForWriting(const std::wstring& name);
    // Writes what the C library still buffers; false when that fails, or when an earlier write
    // of the library's failed, so that the file may lack bytes.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }

    // From the beginning of the file.
    bool Seek(int64_t position);
    // These answer the number of bytes moved, fewer on failure.
    size_t Write(ByteView data);
    size_t Read(MutableByteView data);

private:
    enum class Direction { kNone, kWriting, kReading };

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // The C library requires a seek or a flush between a write and a read on one stream. The
    // seek sends on the bytes that the library held back: false when they could not go.
    bool Turn(Direction direction);

    std::unique_ptr<std::FILE, Closer> file_;
    Direction last_ = Direction::kNone;
};

// The UTF-8 spelling of a wide string (UTF-16 or UTF-32, as wchar_t holds). A lone surrogate
// becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);

}  // namespace platform
