/*
 * Reads the os-release file, from /etc or else /usr/lib, into a key-to-value map and derives a
 * description and a three-part version from it.
 */
#include "system/platform.h"

#include "util/stringutil.h"
#include <fstream>
#include <map>

namespace {

// The quoted or bare value of one "KEY=value" line of os-release(5).
std::string unquote(const std::string& value) {
    // A value shorter than two characters or not starting with a quote is kept as it is; the
    // closing quote is not checked.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\''))
        return value;
    std::string result;
    // Copies the characters between the first and last one; a backslash is dropped and the next
    // character kept, e.g. "a\"b" gives a"b, while a backslash right before the closing quote
    // stays.
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        result += value[i];
    }
    return result;
}

std::map<std::string, std::string> readOsRelease() {
    std::ifstream in("/etc/os-release");
    if (!in)
        in.open("/usr/lib/os-release");
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        // Comment lines and lines without '=' are skipped; a repeated key keeps its last value.
        if (equals != std::string::npos && line[0] != '#')
            fields[line.substr(0, equals)] = unquote(line.substr(equals + 1));
    }
    return fields;
}

} // namespace

std::wstring getOsDescription() {
    const auto fields = readOsRelease();
    const auto pretty = fields.find("PRETTY_NAME");
    return L"Linux " + fromUtf8(pretty != fields.end() ? pretty->second : "Linux");
}

OsVersion getOsVersion() {
    const auto fields = readOsRelease();
    const auto id = fields.find("VERSION_ID");
    OsVersion version;
    if (id == fields.end())
        return version;
    // VERSION_ID is split at dots into at most three numbers; a non-numeric part becomes 0, e.g.
    // "22.04" gives 22 and 4 with patch left at its default, and "rolling" gives major 0.
    int32_t* parts[] = {&version.major, &version.minor, &version.patch};
    size_t start = 0;
    for (int32_t* part : parts) {
        const size_t end = std::min(id->second.find('.', start), id->second.size());
        try {
            *part = start < end ? std::stoi(id->second.substr(start, end - start)) : 0;
        } catch (const std::exception&) {
            *part = 0;
        }
        if (end >= id->second.size())
            break;
        start = end + 1;
    }
    return version;
}
