/*
 * Turns printed listings into packets and a time base. ReadFrameCrc splits the text with Lines,
 * offers each line to ReadTimeBase first, and passes those left without a leading # to Fields. The
 * numbers are parsed by the std::stoll family, which throws on a field that does not start with
 * one.
 */
#include "support/Listing.h"

#include <sstream>
#include <string_view>

namespace test {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        const size_t first = field.find_first_not_of(' ');
        // A blank field stays as an empty string, so the later ones keep their index.
        fields.push_back(first == std::string::npos ? std::string() : field.substr(first));
    }
    return fields;
}

bool ReadTimeBase(const std::string& line, int64_t* num, int64_t* den) {
    constexpr std::string_view kPrefix = "#tb 0: ";
    if (!line.starts_with(kPrefix)) {
        return false;
    }
    const std::string base = line.substr(kPrefix.size());
    *num = std::stoll(base.substr(0, base.find('/')));
    *den = std::stoll(base.substr(base.find('/') + 1));
    return true;
}

std::vector<ListedPacket> ReadFrameCrc(const std::string& text, int64_t* num, int64_t* den) {
    std::vector<ListedPacket> packets;
    for (const std::string& line : Lines(text)) {
        if (!ReadTimeBase(line, num, den) && line[0] != '#') {
            const std::vector<std::string> fields = Fields(line);
            // Field 0 is skipped and five fields must be present: "0, 0, 1024, 512, 200" gives dts
            // 0, pts 1024, duration 512, size 200.
            packets.push_back({std::stoll(fields[1]), std::stoll(fields[2]), std::stoll(fields[3]),
                               std::stoul(fields[4])});
        }
    }
    return packets;
}

}  // namespace test
