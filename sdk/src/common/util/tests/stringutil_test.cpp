/*
 * Tests the wide-string helpers: UTF-8 conversion with replacement of ill-formed input, trimming,
 * splitting and joining, case conversion, and natural ordering. It also covers line and
 * length-prefixed stream I/O, packed version numbers, the program locale and path encoding.
 * Strings that hold NUL characters are built with the s literal, so the NUL is part of the string
 * and not its end. A failing case prints its input as hex bytes or UTF-8 so it can be found.
 */
#include "util/log.h"
#include "util/stringutil.h"
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

using namespace std::string_literals;

namespace {

// Converts through unsigned char so that bytes from 0x80 upward print as two hex digits instead of
// sign-extended values.
std::string bytesOf(const std::string& s) {
    std::ostringstream out;
    for (unsigned char c : s)
        out << std::hex << static_cast<int>(c) << ' ';
    return out.str();
}

} // namespace

TEST(Utf8, RoundTripsEveryEncodingLengthAndEmbeddedNuls) {
    struct Case {
        std::wstring text;
        std::string utf8;
    };
    for (const auto& c : std::initializer_list<Case>{
             {L"", ""},
             {L"plain", "plain"},
             {L"a\0b"s, "a\0b"s},
             {L"\0"s, "\0"s},
             {L"caf\u00e9", "caf\xc3\xa9"},
             {L"\u20ac!", "\xe2\x82\xac!"},
             {L"\U0001F600!", "\xf0\x9f\x98\x80!"},
             {L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
         }) {
        // Each case is checked in both directions and through the pointer-and-length overload,
        // which must keep embedded NULs.
        EXPECT_EQ(toUtf8(c.text), c.utf8) << bytesOf(c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8), c.text) << bytesOf(c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8.data(), c.utf8.size()), c.text) << bytesOf(c.utf8);
    }
}

TEST(Utf8, ReplacesEachIllFormedPieceAndKeepsTheRest) {
    const std::wstring r = L"\ufffd";
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    // The expected counts show how replacement works. A truncated sequence costs one U+FFFD for
    // its whole prefix, while overlong forms, encoded surrogates and values above U+10FFFF cost
    // one per byte.
    for (const auto& c : std::initializer_list<Case>{
             {"\x80", r},                         // lone continuation byte
             {"a\xc3", L"a" + r},                 // truncated at the end
             {"\xe2\x82x", r + L"x"},             // truncated before ASCII
             {"\xf0\x9f\x98Z", r + L"Z"},         // truncated four-byte form
             {"\xc0\x80", r + r},                 // overlong NUL
             {"\xe0\x80\x80", r + r + r},         // overlong three-byte form
             {"\xed\xa0\x80", r + r + r},         // encoded surrogate
             {"\xf4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
             {"\xf5\xffok", r + r + L"ok"},       // bytes that never occur
             {"\xc3\xa9\xc3", L"\u00e9" + r},     // valid then truncated
         })
        EXPECT_EQ(fromUtf8(c.bytes), c.text) << bytesOf(c.bytes);
}

TEST(Utf8, WritesTheReplacementForCharactersThatAreNotScalarValues) {
    const std::string r = "\xef\xbf\xbd";
    // Surrogates, values above U+10FFFF and -1 are not Unicode scalar values. Each one becomes the
    // three-byte replacement character, and the brackets around it survive.
    for (wchar_t c : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0x110000),
                      static_cast<wchar_t>(-1)})
        EXPECT_EQ(toUtf8(L"<"s + c + L">"), "<" + r + ">") << static_cast<long>(c);
}

TEST(Widen, MakesOneCharacterPerByteWithoutDecoding) {
    // Each byte becomes the character of the same value, so a two-byte UTF-8 sequence turns into
    // two characters.
    EXPECT_EQ(widen("caf\xc3\xa9"), L"caf\u00c3\u00a9");
    EXPECT_EQ(widen("a\0\xff"s), L"a\0\u00ff"s);

    std::wostringstream stream;
    stream << L"<";
    // Unlike widen, writeUtf8 decodes its input.
    writeUtf8(stream, "caf\xc3\xa9");
    EXPECT_EQ(stream.str(), L"<caf\u00e9");
    EXPECT_EQ(toWString(-42), L"-42");
}

TEST(Trim, RemovesExactlyTheListedWhiteSpace) {
    struct Case {
        std::wstring in, out;
    };
    // The kept cases show that trim removes only its own list of characters. U+2007, U+00A0,
    // U+2009, vertical tab and form feed stay in place.
    for (const auto& c : std::initializer_list<Case>{
             {L"", L""},
             {L" \t\r\n", L""},
             {L"  a b  ", L"a b"},
             {L"\u3000x\u205f", L"x"},
             {L"\u1680\u180e\u2000\u2006\u2008\u200ay", L"y"},
             {L"\u2007x", L"\u2007x"},
             {L"\u00a0x", L"\u00a0x"},
             {L"\u2009x\u000b", L"\u2009x\u000b"},
             {L"\u000cx", L"\u000cx"},
         })
        EXPECT_EQ(trim(c.in), c.out) << toUtf8(c.in);
}

TEST(Split, KeepsOrTrimsOrSkipsPartsBetweenSeparators) {
    struct Case {
        std::wstring in;
        bool trimParts, skipEmpty;
        std::vector<std::wstring> parts;
    };
    // An empty input gives one empty part unless skipEmpty is set. Skipping is judged after
    // trimming, so " " is dropped only when trimParts is also set.
    for (const auto& c : std::initializer_list<Case>{
             {L"", false, false, {L""}},
             {L"", false, true, {}},
             {L"a,b,", false, false, {L"a", L"b", L""}},
             {L",,a", false, true, {L"a"}},
             {L" a , ,b ", true, false, {L"a", L"", L"b"}},
             {L" a , ,b ", true, true, {L"a", L"b"}},
             {L" a , ,b ", false, true, {L" a ", L" ", L"b "}},
             {L"abc", false, false, {L"abc"}},
         })
        EXPECT_EQ(split(c.in, L',', c.trimParts, c.skipEmpty), c.parts)
            << toUtf8(c.in) << " trim=" << c.trimParts << " skip=" << c.skipEmpty;
}

TEST(Join, PutsTheSeparatorBetweenNeighboursOnly) {
    EXPECT_EQ(join({}, L", "), L"");
    EXPECT_EQ(join({L"a"}, L", "), L"a");
    // An empty element still gets a separator on each side.
    EXPECT_EQ(join({L"a", L"", L"c"}, L", "), L"a, , c");
}

TEST(StartsEndsWith, CompareWholePrefixesAndSuffixes) {
    EXPECT_TRUE(startsWith(L"(abc)", L"("));
    EXPECT_TRUE(startsWith(L"abc", L""));
    EXPECT_FALSE(startsWith(L"ab", L"abc"));
    EXPECT_FALSE(startsWith(L"xabc", L"abc"));
    EXPECT_TRUE(endsWith(L"(abc)", L")"));
    EXPECT_TRUE(endsWith(L"abc", L""));
    EXPECT_FALSE(endsWith(L"bc", L"abc"));
    EXPECT_TRUE(endsWith(std::string("file.zip"), std::string(".zip")));
    EXPECT_FALSE(endsWith(std::string("zip"), std::string(".zip")));
}

TEST(CaseConversion, ChangesLettersOnly) {
    // The embedded NUL is kept and copied unchanged.
    EXPECT_EQ(toLower(L"AbC-1\0Z"s), L"abc-1\0z"s);
    EXPECT_EQ(toLower(L'Q'), L'q');
    EXPECT_EQ(toUpper(L'q'), L'Q');
    EXPECT_EQ(toUpper(L'7'), L'7');
}

TEST(ProgramLocale, FallsBackToUtf8WithAWarningWhenTheEnvironmentNamesNoKnownLocale) {
    // A locale name that cannot exist makes initLocale fall back. LC_ALL is unset straight after
    // so that later tests do not inherit it.
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    std::locale locale = initLocale();
    unsetenv("LC_ALL");
    EXPECT_EQ(locale.name(), "C.UTF-8");
    EXPECT_NE(readLog().find(L":WARN] Could not use native environment locale.\n"), std::wstring::npos);
}

TEST(SplitDigitRuns, AlternatesStartingWithATextRun) {
    struct Case {
        std::wstring in;
        std::vector<std::wstring> runs;
    };
    // The result always begins with a text run, which is empty when the string starts with a
    // digit. Even indexes hold text and odd indexes hold digit runs.
    for (const auto& c : std::initializer_list<Case>{
             {L"", {L""}},
             {L"abc", {L"abc"}},
             {L"12", {L"", L"12"}},
             {L"a1b22", {L"a", L"1", L"b", L"22"}},
             {L"7up", {L"", L"7", L"up"}},
         })
        EXPECT_EQ(splitDigitRuns(c.in), c.runs) << toUtf8(c.in);
}

TEST(NaturalCompare, OrdersNumbersByValueAndTextIgnoringCase) {
    struct Case {
        std::wstring a, b;
        int result;
    };
    // Digit runs compare by value, with the shorter run first when values tie, as with x7 before
    // x07. Digits sort before letters, and letters compare without case. The last three pairs hold
    // numbers beyond 64 bits, including the largest uint64_t value, so the ordering has to hold
    // past that range.
    for (const auto& c : std::initializer_list<Case>{
             {L"name", L"name", 0},
             {L"name9", L"name10", -1},
             {L"x7", L"x07", -1},
             {L"x07", L"x7", 1},
             {L"abc", L"abc1", -1},
             {L"1abc", L"abc", -1},
             {L"File2b", L"file10a", -1},
             {L"b", L"A", 1},
             {L"a99999999999999999999", L"a100000000000000000000", -1},
             {L"a99999999999999999999", L"a99999999999999999998", 1},
             {L"a18446744073709551615", L"a18446744073709551616", -1},
         }) {
        EXPECT_EQ(naturalCompare(c.a, c.b), c.result) << toUtf8(c.a) << " vs " << toUtf8(c.b);
        // Swapping the arguments must negate the result, so each case also checks antisymmetry.
        EXPECT_EQ(naturalCompare(c.b, c.a), -c.result) << toUtf8(c.b) << " vs " << toUtf8(c.a);
    }
}

TEST(NaturalCompare, OrdersTextsThatDifferOnlyInCaseByTheirFullCollation) {
    // Texts that are equal when case is ignored still compare unequal, and the sign flips when
    // they are swapped, so sorting them is deterministic.
    int result = naturalCompare(L"Plugin", L"plugin");
    EXPECT_NE(result, 0);
    EXPECT_EQ(naturalCompare(L"plugin", L"Plugin"), -result);
}

TEST(NaturalCompare, SortsAProductList) {
    std::vector<std::wstring> names{L"Synth 10", L"bass", L"Synth 9", L"2nd", L"Synth 9b", L"Bass 2"};
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return naturalCompare(a, b) < 0; });
    // Bass precedes Bass 2 because it is a prefix of it. Synth 9b sits between Synth 9 and Synth
    // 10 because 9 is less than 10 by value.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"2nd", L"bass", L"Bass 2", L"Synth 9", L"Synth 9b", L"Synth 10"}));
}

TEST(ReadLine, SplitsAtCrOrLfAndSkipsEmptyLines) {
    std::istringstream in("a\r\n\r\nb\n\xc3\xa9\xc3");
    // CR and LF each end a line and empty lines are skipped, so the breaks after a produce no
    // empty result.
    EXPECT_EQ(readLine(in), L"a");
    EXPECT_EQ(readLine(in), L"b");
    // The truncated sequence at the end of the stream becomes U+FFFD.
    EXPECT_EQ(readLine(in), L"\u00e9\ufffd");
    EXPECT_EQ(readLine(in), L"");
    // At the end of the stream, readLine keeps returning an empty string.
    EXPECT_EQ(readLine(in), L"");
}

TEST(WriteLine, WritesUtf8AndALineFeed) {
    std::ostringstream out;
    writeLine(out, L"caf\u00e9");
    writeLine(out, L"");
    EXPECT_EQ(out.str(), "caf\xc3\xa9\n\n");
}

TEST(LengthPrefixedText, RoundTripsAndCountsUtf8Bytes) {
    std::stringstream stream;
    writeString(L"\u00e9t\u00e9", stream);
    writeString(L"", stream);
    // The prefix is a four-byte count with the low byte first, and it counts UTF-8 bytes, not
    // characters. It is 5 for this three-character text, whose two accented letters take two bytes
    // each. The empty text is just a zero prefix.
    EXPECT_EQ(stream.str(), "\x05\0\0\0\xc3\xa9t\xc3\xa9\0\0\0\0"s);
    // The second argument is the length limit, and 0 means no limit, as the readDataFromStream
    // test shows.
    EXPECT_EQ(readString(stream, 0), L"\u00e9t\u00e9");
    EXPECT_EQ(readString(stream, 0), L"");
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(readString(stream, 0), L""); // the end of the stream reads as length 0
}

TEST(LengthPrefixedText, RefusesRecordsLongerThanTheLimit) {
    const std::string record = "\x0a\0\0\0"
                               "0123456789"s;
    std::istringstream limited(record);
    try {
        // The announced length of 10 exceeds the limit of 5, so the record is refused.
        readDataFromStream(limited, 5);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "readDataFromStream: Data longer than maxLength");
    }
    std::istringstream unlimited(record);
    EXPECT_EQ(readDataFromStream(unlimited, 0), "0123456789");
    std::istringstream exact(record);
    // A length equal to the limit is accepted.
    EXPECT_EQ(readDataFromStream(exact, 10), "0123456789");
}

TEST(LengthPrefixedText, AShortStreamGivesItsBytesAndFailsWithoutReservingTheAnnouncedLength) {
    // The second record announces the largest 32-bit length. Reading must return what the stream
    // holds and set failbit, without first reserving that much memory.
    for (const std::string& record : {"\x0a\0\0\0abc"s, "\xff\xff\xff\xffxyz"s}) {
        std::istringstream in(record);
        EXPECT_EQ(readDataFromStream(in, 0), record.substr(4));
        EXPECT_TRUE(in.fail());
    }
    std::istringstream twoBytes("\x01\x00"s);
    // Two bytes cannot form the four-byte prefix, so the result is empty and the stream fails.
    EXPECT_EQ(readDataFromStream(twoBytes, 0), "");
    EXPECT_TRUE(twoBytes.fail());
}

TEST(ParseVersion, PacksThreeNumericPartsWithoutMasking) {
    struct Case {
        std::wstring text;
        uint32_t packed;
    };
    // The cases show that '.' and '-' both separate parts and an empty or non-numeric part counts
    // as 0. A leading space is accepted, text after the third part is ignored, and fewer than
    // three parts give 0. Parts are shifted into place without masking, so a patch of 300 spills
    // into the minor byte.
    for (const auto& c : std::initializer_list<Case>{
             {L"2.4.6", 0x020406},
             {L"1-0-9", 0x010009},
             {L"10.0.0", 0x0A0000},
             {L"2.4.6-beta", 0x020406},
             {L"1.2.3.4", 0x010203},
             {L"1..2", 0x010002},
             {L" 3.x.5", 0x030005},
             {L"v1.2.3", 0x000203},
             {L"10.0.300", 10u << 16 | 300u},
             {L"1.2", 0},
             {L"12", 0},
             {L"", 0},
         })
        EXPECT_EQ(parseVersion(c.text), c.packed) << toUtf8(c.text);
}

TEST(VersionToString, WritesMajorUnmaskedAndTheLowBytes) {
    struct Case {
        uint32_t packed;
        std::wstring text;
    };
    // Major is packed >> 16 without masking, while minor and patch take one byte each. So 10 << 16
    // | 300 is 0x0A012C, which gives 10, 1 and 44, since 300 is 256 plus 44.
    for (const auto& c : std::initializer_list<Case>{
             {0, L"0.0.0"},
             {0x020406, L"2.4.6"},
             {10u << 16 | 300u, L"10.1.44"},
             {0x01000000, L"256.0.0"},
         })
        EXPECT_EQ(versionToString(c.packed), c.text) << c.packed;
}

TEST(GetTimeMs, FollowsTheWallClock) {
    // std::time truncates to whole seconds, so the millisecond clock must read at or after this
    // value and within two seconds of it.
    int64_t before = static_cast<int64_t>(std::time(nullptr)) * 1000;
    int64_t now = getTimeMs();
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 2000);
}

TEST(PathEncoding, WidePathsConvertAsUtf8WhateverTheEnvironment) {
    // After this call, wide paths convert to narrow text as UTF-8 whatever the environment's
    // locale.
    usePathsInUtf8();
    fs::path path(std::wstring(L"/tmp/caf\u00e9/\u4e2d"));
    EXPECT_EQ(path.string(), "/tmp/caf\xc3\xa9/\xe4\xb8\xad");
    EXPECT_EQ(path.wstring(), L"/tmp/caf\u00e9/\u4e2d");
}
