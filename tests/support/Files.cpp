/*
 * Makes numbered scratch folders, and reads and writes whole files, throwing when a read or write
 * fails. The text functions only convert to or from bytes and leave the disk work to LoadFile and
 * SaveFile. Both open in binary mode, so line ends pass unchanged.
 */
#include "support/Files.h"

#include <fstream>
#include <stdexcept>

namespace test {

TempDir::TempDir() {
    std::filesystem::create_directory("scratch");
    for (int number = 0;; ++number) {
        path_ = "scratch/" + std::to_string(number);
        std::error_code taken;
        // An existing folder gives false, not an exception, so the loop moves on: with 0 and 1
        // present, 2 is taken.
        if (std::filesystem::create_directory(path_, taken)) {
            return;
        }
        if (number > 100'000) {
            throw std::runtime_error("cannot create a folder in scratch/");
        }
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Bytes LoadFile(const std::filesystem::path& path) {
    Bytes bytes(std::filesystem::file_size(path));
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::ssize(bytes))) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes;
}

std::string LoadText(const std::filesystem::path& path) {
    const Bytes bytes = LoadFile(path);
    return {bytes.begin(), bytes.end()};
}

void SaveFile(const std::filesystem::path& path, ByteView bytes) {
    std::ofstream file(path, std::ios::binary);
    // The flush brings a late write error into this check; the destructor would swallow it.
    if (!file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes)).flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void SaveText(const std::filesystem::path& path, const std::string& text) {
    SaveFile(path, Bytes(text.begin(), text.end()));
}

}  // namespace test
