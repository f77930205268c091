#include "support/Listing.h"

#include <sstream>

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
        fields.push_back(first == std::string::npos ? std::string() : field.substr(first));
    }
    return fields;
}

}  // namespace test
