/*
 * Tests the relaxed parser and Node. A table of inputs is compared through a canonical rendering,
 * and a table of failing inputs is checked for the message and the Parser method that raised it.
 * Further tests cover the nesting bound, where the stream is left after a value, and Node's text
 * comparison and container promotion.
 */
#include "trelm/parser.h"
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <variant>

namespace {

using trelm::Node;

// Texts in double quotes, with quotes, backslashes and bytes outside printable ASCII as \xNN; object members sorted by
// key.
std::string render(Node node) {
    std::string out;
    if (node.isArray()) {
        out = "[";
        for (Node& child : node.asArray())
            out += (out.size() > 1 ? "," : "") + render(child);
        return out + "]";
    }
    if (node.isObject()) {
        std::vector<std::string> members;
        for (auto& [key, child] : node.asObject())
            members.push_back(key + ":" + render(child));
        // Sorting fixes the order, which an unordered_map leaves unspecified.
        std::sort(members.begin(), members.end());
        out = "{";
        for (const std::string& member : members)
            out += (out.size() > 1 ? "," : "") + member;
        return out + "}";
    }
    out = "\"";
    for (unsigned char c : node.asText()) {
        char hex[8];
        // Eight bytes fit "\x", two digits and the terminator.
        std::snprintf(hex, sizeof(hex), "\\x%02X", c);
        out += c >= 0x20 && c < 0x7F && c != '"' && c != '\\' ? std::string(1, char(c)) : std::string(hex);
    }
    return out + "\"";
}

struct ValueCase {
    std::string text;
    std::string value;
};

TEST(TrelmParse, ReadsValuesOfTheRelaxedSyntax) {
    const std::initializer_list<ValueCase> cases = {
        {"abc", "\"abc\""},
        {" \t\r\n word next", "\"word\""},
        {"[a b,,c,]", "[\"a\",\"b\",\"c\"]"},
        {"[ , a , , b ]", "[\"a\",\"b\"]"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"{ , }", "{}"},
        {"[[],{}]", "[[],{}]"},
        {"{a:1 b=2}", "{a:\"1\",b:\"2\"}"},
        {"{a:1,, b : 2,}", "{a:\"1\",b:\"2\"}"},
        {"{a:1, a:2}", "{a:\"1\"}"},
        {"{a:{b:[c {d=e}]}}", "{a:{b:[\"c\",{d:\"e\"}]}}"},
        {"[true false null 12.5e3 -0]", "[\"true\",\"false\",\"null\",\"12.5e3\",\"-0\"]"},
        {"'say \"hi\"'", R"("say \x22hi\x22")"},
        {"\"it's\"", "\"it's\""},
        {"'line\nbreak'", "\"line\\x0Abreak\""},
        {"{\"two words\": 'x'}", "{two words:\"x\"}"},
        {"a\\b", R"("a\x5Cb")"},
        {"gr\xC3\xBC\xC3\x9F"
         "e",
         "\"gr\\xC3\\xBC\\xC3\\x9Fe\""},
        {"[a/*]*/b]", "[\"a\",\"b\"]"},
        {"[a // ]\n b]", "[\"a\",\"b\"]"},
        {"/* a /* b */ c */ x", "\"x\""},
        {"/* a **/ x", "\"x\""},
        {"{a /* c */ : // c\n b}", "{a:\"b\"}"},
        {R"("\"\'\/\\\b\f\n\r\t\v")", R"("\x22'/\x5C\x08\x0C\x0A\x0D\x09\x0B")"},
        {R"("\x41\xff")", R"("A\xC3\xBF")"},
        {R"("\u00e9\u20AC")", R"("\xC3\xA9\xE2\x82\xAC")"},
        {R"("\uD83D")", R"("\xED\xA0\xBD")"},
        {R"("\u{41}\u{0000E9}\u{10FFFF}")", R"("A\xC3\xA9\xF4\x8F\xBF\xBF")"},
        {R"("a\0b")", R"("a\x00b")"},
        // A key directly followed by the end of its map has no value and is left out.
        {"{x:{a:}, y:1}", "{x:{},y:\"1\"}"},
    };
    for (const ValueCase& c : cases) {
        auto result = trelm::parse(c.text);
        // On failure the function that raised the error is shown.
        ASSERT_FALSE(result.isError()) << c.text << ": " << std::string(result.getError().location.function_name());
        EXPECT_EQ(render(result.getValue()), c.value) << c.text;
    }
}

struct ErrorCase {
    std::string text;
    std::wstring message;
    std::string raisedIn;
};

TEST(TrelmParse, FailsWithTheMessageOfTheStepThatFailed) {
    // Lists and maps far deeper than maxDepth must be stopped by the bound.
    const std::string deepLists(100000, '[');
    std::string deepMaps;
    for (int i = 0; i < 100000; ++i)
        deepMaps += "{a:";
    // Block comments nest by a counter, not the stack, so 100000 unclosed ones run to the end of
    // input instead of hitting the bound.
    std::string deepComments;
    for (int i = 0; i < 100000; ++i)
        deepComments += "/*";
    // Exactly maxDepth brackets pass the depth check, which refuses only once maxDepth are already
    // open, and then fail at the end of input. "'\x4" runs out of input inside the escape, while
    // "'\x4'" meets the closing quote where a digit belongs.
    const std::initializer_list<ErrorCase> cases = {
        {"", L"Unexpected end of file", "parseAtom"},
        {" \n// only a comment", L"Unexpected end of file", "parseAtom"},
        {"/* not closed", L"Unexpected end of file", "parseAtom"},
        {deepComments, L"Unexpected end of file", "parseAtom"},
        {"[a", L"Unexpected end of file", "parseAtom"},
        {"{a:", L"Unexpected end of file", "parseAtom"},
        {std::string(trelm::Parser::maxDepth, '['), L"Unexpected end of file", "parseAtom"},
        {"\"not closed", L"Unexpected end of file", "next"},
        {"'\\x4", L"Unexpected end of file", "next"},
        {"'ends in a backslash\\", L"Invalid escape sequence", "parseEscape"},
        {"'\\q'", L"Invalid escape sequence", "parseEscape"},
        {"'\\x4'", L"Expected hex digit", "parseHexEscape"},
        {"'\\u12G4'", L"Expected hex digit", "parseHexEscape"},
        {"'\\u{12'", L"Expected hex digit", "parseDelimitedHexEscape"},
        {"'\\u{12", L"Expected hex digit", "parseDelimitedHexEscape"},
        {"'\\u{1000000}'", L"Unicode escape sequence too long", "parseDelimitedHexEscape"},
        {"'\\u{}'", L"Internal error when parsing hex", "parseHex"},
        {"'\\u{110000}'", L"Unicode out of range.", "encodeUtf8"},
        {"]", L"Unexpected ']'", "go"},
        {"}", L"Unexpected '}'", "go"},
        {"[a}", L"Unexpected '}'", "go"},
        {"{a:]", L"Unexpected ']'", "go"},
        {"{]", L"Expected non-delimiter", "parseAtom"},
        {"{[", L"Expected non-delimiter", "parseAtom"},
        {":", L"Expected non-delimiter", "parseAtom"},
        {",a", L"Expected non-delimiter", "parseAtom"},
        {"[a:b]", L"Expected non-delimiter", "parseAtom"},
        {"{a:,b}", L"Expected non-delimiter", "parseAtom"},
        {"{a b}", L"Expected '=' or ':'", "expect"},
        {"{a}", L"Expected '=' or ':'", "expect"},
        {"/x", L"Unexpected character: '/'", "skipAir"},
        {"[a /x]", L"Unexpected character: '/'", "skipAir"},
        {deepLists, L"Nesting too deep", "go"},
        {deepMaps, L"Nesting too deep", "go"},
    };
    for (const ErrorCase& c : cases) {
        // Only the first 40 characters go into messages, keeping the deep inputs readable.
        const std::string shown = c.text.substr(0, 40);
        auto result = trelm::parse(c.text);
        ASSERT_TRUE(result.isError()) << shown;
        const Error& error = result.getError();
        // Each error carries one entry, the message under the Message key.
        ASSERT_EQ(error.infos.size(), 1u) << shown;
        EXPECT_EQ(error.infos[0].first, L"Message") << shown;
        EXPECT_EQ(error.infos[0].second, c.message) << shown;
        // The trailing '(' keeps parseHex from matching parseHexEscape.
        EXPECT_NE(std::string(error.location.function_name()).find("trelm::Parser::" + c.raisedIn + "("),
                  std::string::npos)
            << shown << " raised in " << error.location.function_name();
    }
}

TEST(TrelmParse, AcceptsNestingUpToTheBound) {
    const size_t depth = trelm::Parser::maxDepth;
    // maxDepth lists around one text, closed again, is the deepest accepted input.
    auto result = trelm::parse(std::string(depth, '[') + "x" + std::string(depth, ']'));
    ASSERT_FALSE(result.isError());
    Node* node = &result.getValue();
    // Each level must hold exactly one child, so the walk ends at the innermost text.
    for (size_t level = 0; level < depth; ++level) {
        ASSERT_TRUE(node->isArray()) << level;
        ASSERT_EQ(node->asArray().size(), 1u) << level;
        node = &node->asArray()[0];
    }
    EXPECT_TRUE(node->equals("x"));
}

TEST(TrelmParse, LeavesTheStreamAfterTheValue) {
    for (auto [text, rest] : std::initializer_list<std::pair<const char*, const char*>>{
             {"word next", " next"}, {"[a] b", " b"}, {"'q'rest", "rest"}, {"{a:b}}", "}"}}) {
        std::istringstream in(text);
        ASSERT_FALSE(trelm::parse(in).isError()) << text;
        std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(left, rest) << text;
    }
}

TEST(TrelmNode, ComparesOnlyTextsByAllTheirBytes) {
    auto reply = trelm::parse("{error_code: unknown_email, list: [unknown_email], e: ''}");
    ASSERT_FALSE(reply.isError());
    Node& node = reply.getValue();
    ASSERT_TRUE(node.isObject());
    EXPECT_TRUE(node["error_code"].equals("unknown_email"));
    // A prefix, a longer text, a null pointer, a list holding the text and the object itself are
    // all unequal; an empty quoted text equals "".
    EXPECT_FALSE(node["error_code"].equals("unknown_emai"));
    EXPECT_FALSE(node["error_code"].equals("unknown_email2"));
    EXPECT_FALSE(node["error_code"].equals(nullptr));
    EXPECT_FALSE(node["list"].equals("unknown_email"));
    EXPECT_TRUE(node["e"].equals(""));
    EXPECT_FALSE(node.equals(""));
}

TEST(TrelmNode, MakesContainersOfNullNodesAndRefusesOtherKinds) {
    Node list;
    EXPECT_TRUE(list.asArray().empty());
    EXPECT_TRUE(list.isArray());

    Node map;
    EXPECT_FALSE(map.isObject());
    // operator[] on a null node makes it an object and inserts the missing key as a null member,
    // which is neither container nor text.
    Node& missing = map["missing"];
    EXPECT_TRUE(map.isObject());
    EXPECT_EQ(map.asObject().size(), 1u);
    EXPECT_FALSE(missing.isArray() || missing.isObject() || missing.equals(""));

    Node text(std::string("t"));
    // Only a null node is promoted; a text, or a container of the other kind, throws.
    EXPECT_THROW(text.asArray(), std::bad_variant_access);
    EXPECT_THROW(text.asObject(), std::bad_variant_access);
    EXPECT_THROW(text["key"], std::bad_variant_access);
    EXPECT_THROW(list.asObject(), std::bad_variant_access);
    EXPECT_THROW(map.asArray(), std::bad_variant_access);
}

} // namespace
