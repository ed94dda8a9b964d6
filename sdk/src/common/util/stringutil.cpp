/*
 * Converts between wide text and UTF-8, and supplies the string, locale, line and length-prefixed
 * record helpers built on that. appendUtf8 and decodeUtf8 do the per-code-point work for toUtf8
 * and fromUtf8, and readLine, readString and writeString pass stream bytes through them. Case
 * conversion, digit classification and collation all go through programLocale, made on first use.
 * Numbers and versions are parsed in the classic locale.
 */
#include "util/stringutil.h"

#include "util/log.h"
#include <boost/filesystem/path.hpp>
#include <algorithm>
#include <chrono>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values above U+10FFFF have no UTF-8 form and become U+FFFD. Example: U+00E9
    // gives 0xC3 0xA9.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = replacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one sequence starting at bytes[i] and advances i. An ill-formed sequence gives one
// U+FFFD for its longest valid prefix (at least one byte), the Unicode recommended practice.
char32_t decodeUtf8(const unsigned char* bytes, size_t length, size_t& i) {
    unsigned char lead = bytes[i++];
    if (lead < 0x80)
        return lead;
    int continuations;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF;
    // Leads 0x80–0xC1 (continuation bytes and overlong two-byte forms) and 0xF5–0xFF fall to the
    // last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return replacementCharacter;
    }
    // Only the first continuation byte has the narrowed range; the loop increment resets it to
    // 0x80–0xBF. A failing byte is not consumed, so it starts the next sequence: E2 82 41 decodes
    // as U+FFFD then 'A'.
    for (int k = 0; k < continuations; ++k, low = 0x80, high = 0xBF) {
        if (i >= length || bytes[i] < low || bytes[i] > high)
            return replacementCharacter;
        c = c << 6 | (bytes[i++] & 0x3F);
    }
    return c;
}

// Tab, LF, CR, space and the listed Unicode spaces count; no-break spaces such as U+00A0 and
// U+202F do not, so trim keeps them.
bool isWhiteSpace(wchar_t c) {
    static constexpr std::wstring_view listed = L"\t\n\r \u1680\u180e\u2008\u200a\u205f\u3000";
    return (c >= 0x2000 && c <= 0x2006) || listed.find(c) != std::wstring_view::npos;
}

int sign(int n) {
    return (n > 0) - (n < 0);
}

int collate(const std::wstring& a, const std::wstring& b) {
    // Collation in programLocale, reduced to −1, 0 or 1.
    const auto& facet = std::use_facet<std::collate<wchar_t>>(programLocale());
    return sign(facet.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()));
}

bool parseDecimal(const std::wstring& digits, uint64_t& value) {
    value = 0;
    for (wchar_t d : digits) {
        uint64_t digit = static_cast<uint64_t>(d - L'0');
        // Stops before value × 10 + digit would pass 2^64 − 1, so a run of 20 nines returns false.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

int compareDigitRuns(const std::wstring& a, const std::wstring& b) {
    uint64_t x, y;
    if (parseDecimal(a, x) && parseDecimal(b, y)) {
        if (x != y)
            return x < y ? -1 : 1;
        // Equal values are ordered by length, so "7" sorts before "007".
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    // A run too large for 64 bits falls back to ordering by length, then by code units.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

unsigned toUInt(const std::wstring& text) {
    unsigned value = 0;
    // Reads a leading unsigned number in the classic locale, so no digit grouping applies; an
    // empty or non-numeric text gives 0.
    std::wistringstream stream(text);
    stream.imbue(std::locale::classic());
    stream >> value;
    return value;
}

} // namespace

std::string toUtf8(const std::wstring& text) {
    return toUtf8(text.data(), text.size());
}

std::string toUtf8(const wchar_t* characters, size_t count) {
    std::string out;
    // One byte per character is the least the result can need.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        appendUtf8(out, static_cast<char32_t>(characters[i]));
    return out;
}

std::wstring fromUtf8(const std::string& bytes) {
    return fromUtf8(bytes.data(), bytes.size());
}

std::wstring fromUtf8(const char* bytes, size_t length) {
    std::wstring out;
    out.reserve(length);
    auto* data = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;)
        out += static_cast<wchar_t>(decodeUtf8(data, length, i));
    return out;
}

std::wstring widen(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    // The unsigned char cast maps bytes 0x80–0xFF to U+0080–U+00FF rather than to negative values.
    std::transform(text.begin(), text.end(), out.begin(), [](char c) { return static_cast<unsigned char>(c); });
    return out;
}

void writeUtf8(std::wostream& stream, const std::string& utf8) {
    stream << fromUtf8(utf8);
}

std::wstring toWString(int32_t n) {
    return std::to_wstring(n);
}

int64_t getTimeMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::locale initLocale() {
    try {
        // An empty name asks for the environment's locale and throws when the environment names
        // one that is not installed.
        return std::locale("");
    } catch (const std::exception&) {
        logWarning(L"Could not use native environment locale.");
    }
    try {
        return std::locale("C.UTF-8");
    } catch (const std::exception&) {
        logWarning(L"Could not use fallback en_US locale.");
    }
    return std::locale::classic();
}

void usePathsInUtf8() {
    boost::filesystem::path::imbue(std::locale("C.UTF-8"));
}

const std::locale& programLocale() {
    // Made once, on the first call; a function-local static is initialized thread-safely.
    static const std::locale locale = initLocale();
    return locale;
}

bool startsWith(const std::wstring& s, const std::wstring& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::wstring& s, const std::wstring& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::wstring trim(const std::wstring& s) {
    auto first = std::find_if_not(s.begin(), s.end(), isWhiteSpace);
    // The reverse search ends at first, so an all-white text gives an empty result without the two
    // ranges crossing.
    auto last = std::find_if_not(s.rbegin(), std::make_reverse_iterator(first), isWhiteSpace).base();
    return std::wstring(first, last);
}

std::vector<std::wstring> split(const std::wstring& s, wchar_t separator, bool trimParts, bool skipEmpty) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (true) {
        size_t end = s.find(separator, start);
        // Example: "a, ,b" with ',' and both flags set gives {"a", "b"}. An empty s gives one
        // empty part unless skipEmpty is set, and a trailing separator adds an empty last part.
        std::wstring part = s.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (trimParts)
            part = trim(part);
        if (!(skipEmpty && part.empty()))
            parts.push_back(std::move(part));
        if (end == std::wstring::npos)
            return parts;
        start = end + 1;
    }
}

std::wstring join(const std::vector<std::wstring>& parts, const std::wstring& separator) {
    std::wstring out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::wstring toLower(const std::wstring& s) {
    std::wstring out = s;
    std::use_facet<std::ctype<wchar_t>>(programLocale()).tolower(out.data(), out.data() + out.size());
    return out;
}

wchar_t toLower(wchar_t c) {
    return std::use_facet<std::ctype<wchar_t>>(programLocale()).tolower(c);
}

wchar_t toUpper(wchar_t c) {
    return std::use_facet<std::ctype<wchar_t>>(programLocale()).toupper(c);
}

std::vector<std::wstring> splitDigitRuns(const std::wstring& s) {
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(programLocale());
    std::vector<std::wstring> runs;
    bool digitRun = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Each switch between digit and non-digit closes the current run. Example: "a10b" gives
        // {"a", "10", "b"}, "10" gives {"", "10"} and an empty s gives {""}.
        if (ctype.is(std::ctype_base::digit, s[i]) != digitRun) {
            runs.push_back(s.substr(start, i - start));
            start = i;
            digitRun = !digitRun;
        }
    }
    runs.push_back(s.substr(start));
    return runs;
}

int naturalCompare(const std::wstring& a, const std::wstring& b) {
    auto runsA = splitDigitRuns(a);
    auto runsB = splitDigitRuns(b);
    size_t n = std::max(runsA.size(), runsB.size());
    for (size_t i = 0; i < n; ++i) {
        // When every shared run ties, the text with fewer runs sorts first.
        if (i >= runsA.size())
            return -1;
        if (i >= runsB.size())
            return 1;
        // Even runs are text, compared case-insensitively by collation; odd runs are digits,
        // compared by value. Example: "name9" and "name10" split into {"name", "9"} and {"name",
        // "10"}, and 9 < 10 gives −1.
        int result = i % 2 == 0 ? collate(toLower(runsA[i]), toLower(runsB[i])) : compareDigitRuns(runsA[i], runsB[i]);
        if (result != 0)
            return result;
    }
    // Texts that tie run by run, such as "Name1" and "name1", are ordered by collating the
    // originals.
    return collate(a, b);
}

std::wstring readLine(std::istream& in) {
    using traits = std::istream::traits_type;
    std::string bytes;
    for (auto c = in.get(); c != traits::eof() && c != '\r' && c != '\n'; c = in.get())
        bytes += traits::to_char_type(c);
    // Every CR and LF after the line is consumed, so "a\r\n\r\nb" reads as "a" and then "b".
    for (auto c = in.peek(); c == '\r' || c == '\n'; c = in.peek())
        in.get();
    return fromUtf8(bytes);
}

void writeLine(std::ostream& out, const std::wstring& text) {
    out << toUtf8(text) << '\n';
}

// Grows the buffer only as bytes arrive, so that a damaged length field cannot make a short
// stream allocate gigabytes; a stream that ends early leaves the bytes read and a failed stream.
std::string readDataFromStream(std::istream& in, uint32_t maxLength) {
    uint32_t length = 0;
    // A stream too short for the length field gives length 0 and so an empty result, with the
    // stream left failed.
    if (!in.read(reinterpret_cast<char*>(&length), sizeof length))
        length = 0;
    if (maxLength != 0 && length > maxLength)
        throw std::runtime_error("readDataFromStream: Data longer than maxLength");
    // Reads 1 MiB at a time. A length of 3,000,000 over a stream holding 1,500,000 bytes allocates
    // at most 2 MiB before the short read stops the loop.
    constexpr size_t chunk = 1 << 20;
    std::string data;
    while (data.size() < length && in) {
        size_t offset = data.size();
        data.resize(offset + std::min<size_t>(chunk, length - offset));
        in.read(data.data() + offset, static_cast<std::streamsize>(data.size() - offset));
        // gcount trims the buffer to what a short read actually delivered.
        data.resize(offset + static_cast<size_t>(in.gcount()));
    }
    return data;
}

std::wstring readString(std::istream& in, uint32_t maxLength) {
    return fromUtf8(readDataFromStream(in, maxLength));
}

void writeString(const std::wstring& text, std::ostream& out) {
    std::string bytes = toUtf8(text);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    out.write(reinterpret_cast<const char*>(&length), sizeof length);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t parseVersion(const std::wstring& text) {
    const auto& classic = std::use_facet<std::ctype<wchar_t>>(std::locale::classic());
    std::vector<std::wstring> parts(1);
    for (wchar_t c : text) {
        // Any ASCII punctuation separates components, so "2.4.6" and "2-4-6" both give 0x020406;
        // components after the third are ignored.
        if (classic.is(std::ctype_base::punct, c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // Fewer than three components, as in "1.2", give 0.
    if (parts.size() < 3)
        return 0;
    return toUInt(parts[0]) << 16 | toUInt(parts[1]) << 8 | toUInt(parts[2]);
}

std::wstring versionToString(uint32_t version) {
    // Example: 0x020406 gives "2.4.6".
    return std::to_wstring(version >> 16) + L"." + std::to_wstring(version >> 8 & 0xff) + L"." +
           std::to_wstring(version & 0xff);
}
