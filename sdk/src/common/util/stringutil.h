#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <locale>
#include <string>
#include <vector>

// Text inside the program is wide (one Unicode code point per wchar_t); files, paths, pipes and
// the network carry UTF-8. Input that is not valid in its encoding never fails a conversion:
// each ill-formed piece becomes U+FFFD, so a text never silently collapses to nothing.
std::string toUtf8(const std::wstring& text);
std::string toUtf8(const wchar_t* characters, size_t count);
std::wstring fromUtf8(const std::string& bytes);
std::wstring fromUtf8(const char* bytes, size_t length);

// Each byte becomes one character of the same value (for the operating system's error texts).
std::wstring widen(const std::string& text);
void writeUtf8(std::wostream& stream, const std::string& utf8);
std::wstring toWString(int32_t n);

// Wall-clock milliseconds since 1970.
int64_t getTimeMs();

// The locale of case conversion, natural ordering and digit classification, made once by
// initLocale: the user's own, else C.UTF-8, else the classic one (each fallback logs a warning).
const std::locale& programLocale();
std::locale initLocale();

// Makes fs::path convert wide text as UTF-8 whatever the environment's locale (an unset or
// unknown LANG would otherwise make wide paths throw). Called once at the start of a process.
void usePathsInUtf8();

bool startsWith(const std::wstring& s, const std::wstring& prefix);
bool endsWith(const std::wstring& s, const std::wstring& suffix);
bool endsWith(const std::string& s, const std::string& suffix);
std::wstring trim(const std::wstring& s);
std::vector<std::wstring> split(const std::wstring& s, wchar_t separator, bool trimParts, bool skipEmpty);
std::wstring join(const std::vector<std::wstring>& parts, const std::wstring& separator);
std::wstring toLower(const std::wstring& s);
wchar_t toLower(wchar_t c);
wchar_t toUpper(wchar_t c);

// Alternating non-digit and digit runs; run 0 is a non-digit run (empty when s starts with a digit).
std::vector<std::wstring> splitDigitRuns(const std::wstring& s);
// -1, 0 or 1: "name9" before "name10", case-insensitive first, then by collation of the full texts.
int naturalCompare(const std::wstring& a, const std::wstring& b);

// One UTF-8 line; CR and LF both end it, and the empty lines after it are skipped.
std::wstring readLine(std::istream& in);
void writeLine(std::ostream& out, const std::wstring& text);
// A record of a 32-bit host-order length and that many bytes. A length above maxLength (when
// maxLength is not 0) throws std::runtime_error.
std::string readDataFromStream(std::istream& in, uint32_t maxLength);
std::wstring readString(std::istream& in, uint32_t maxLength);
void writeString(const std::wstring& text, std::ostream& out);

// Packed versions: major << 16 | minor << 8 | patch, components not masked.
uint32_t parseVersion(const std::wstring& text);
std::wstring versionToString(uint32_t version);
