// Files that a test makes and reads.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Bytes.h"

namespace test {

// A fresh folder beneath the working directory, removed with the object. Its paths are relative,
// so they mean the same to a test under Wine and to the programs that it starts.
class TempDir {
public:
    TempDir();
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// These throw when the file cannot be opened.
Bytes LoadFile(const std::filesystem::path& path);
std::string LoadText(const std::filesystem::path& path);
void SaveFile(const std::filesystem::path& path, ByteView bytes);
void SaveText(const std::filesystem::path& path, const std::string& text);

}  // namespace test
