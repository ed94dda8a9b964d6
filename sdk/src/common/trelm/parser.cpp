/*
 * Parses one value of the relaxed reply syntax from a stream without recursion. go skips
 * whitespace and comments, then opens a container onto the stack, closes the top one, or reads a
 * scalar, attaching each finished node to the container below. It returns as soon as a node
 * finishes with the stack empty. Keys of open objects wait on their own stack until their value is
 * attached, and expectKey tells whether the top object wants a key or a value next. Every helper's
 * error ends the whole parse.
 */
#include "trelm/parser.h"

#include <sstream>
#include <string_view>

namespace trelm {

namespace {

const int endOfInput = std::char_traits<char>::eof();

// End of input counts as a delimiter, so a bare text at the end of the stream ends there; quotes
// are delimiters too, so a bare text stops before one.
bool isDelimiter(int c) {
    constexpr std::string_view delimiters = "\t\n\r \"',/:=[]{}";
    return c == endOfInput || delimiters.find(char(c)) != std::string_view::npos;
}

// The escapes of one character after the backslash, and the character each stands for.
constexpr std::string_view simpleEscapes = "\"'/\\bfnrtv0";
// The explicit length keeps the trailing NUL, which a view built from the pointer alone would stop
// before; both views hold 11 characters at matching positions.
constexpr std::string_view simpleEscapeValues("\"'/\\\b\f\n\r\t\v\0", 11);

bool isHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint32_t hexValue(char c) {
    if (c <= '9')
        return uint32_t(c - '0');
    // Expects a hex digit; OR-ing 0x20 lowers A to F, so 'B' gives 'b' - 'a' + 10 = 11.
    return uint32_t((c | 0x20) - 'a' + 10);
}

} // namespace

Result<Node> Parser::go() {
    stack.clear();
    keys.clear();
    bool expectKey = false;
    for (;;) {
        // Commas count as whitespace inside lists and before a key, but not between a key's
        // separator and its value, so "{a:,b}" fails.
        const bool commaIsAir = !stack.empty() && (stack.back().isArray() || expectKey);
        if (auto air = skipAir(commaIsAir); air.isError())
            return std::move(air.getError());
        // On '}' no key is read, which lets an empty map or a trailing comma close the object.
        if (expectKey && in.peek() != '}') {
            if (auto key = parseKey(); key.isError())
                return std::move(key.getError());
            expectKey = false;
        }
        const int c = in.peek();
        // A closing bracket must match the innermost open container, so "{a:]" fails here.
        if (c == ']' && (stack.empty() || !stack.back().isArray()))
            return Error(L"Unexpected ']'");
        if (c == '}' && (stack.empty() || !stack.back().isObject()))
            return Error(L"Unexpected '}'");
        // The stack holds one entry per open container, so with 512 already open a further bracket
        // is refused before anything is pushed.
        if ((c == '[' || c == '{') && stack.size() >= maxDepth)
            return Error(L"Nesting too deep");
        if (c == '[' || c == '{') {
            open(c, expectKey);
            continue;
        }
        auto complete = c == ']' || c == '}' ? Result<Node>(close(c, expectKey)) : parseText();
        // A node that finishes with the stack empty is the whole value; returning at once leaves
        // everything after it unread.
        if (complete.isError() || stack.empty())
            return complete;
        attach(std::move(complete.getValue()), expectKey);
    }
}

Result<> Parser::parseKey() {
    auto key = parseAtom();
    if (key.isError())
        return std::move(key.getError());
    keys.push_back(std::move(key.getValue()));
    if (auto air = skipAir(false); air.isError())
        return air;
    if (auto separator = expect('=', ':'); separator.isError())
        return separator;
    return skipAir(false);
}

// Consumes the bracket; a new object wants a key first, a new list a value.
void Parser::open(int bracket, bool& expectKey) {
    in.get();
    expectKey = bracket == '{';
    stack.push_back(expectKey ? Node(Node::Object()) : Node(Node::Array()));
}

Node Parser::close(int bracket, bool expectKey) {
    in.get();
    // A key directly followed by the end of its map has no value: it is dropped, so that it is
    // not taken for the key under which the map itself belongs.
    if (bracket == '}' && !expectKey)
        keys.pop_back();
    Node node = std::move(stack.back());
    stack.pop_back();
    return node;
}

Result<Node> Parser::parseText() {
    auto atom = parseAtom();
    if (atom.isError())
        return std::move(atom.getError());
    return Node(std::move(atom.getValue()));
}

// In an object the key read for this value is on top of keys; it is popped whether or not the
// member was new, and the object then wants its next key.
void Parser::attach(Node node, bool& expectKey) {
    if (stack.back().isArray()) {
        stack.back().asArray().push_back(std::move(node));
        expectKey = false;
        return;
    }
    // The first value of a repeated key wins.
    stack.back().asObject().try_emplace(std::move(keys.back()), std::move(node));
    keys.pop_back();
    expectKey = true;
}

// Skips whitespace and line or block comments; a '/' that starts neither is consumed and reported.
Result<> Parser::skipAir(bool commaIsAir) {
    for (;;) {
        const int c = in.peek();
        if ((c == ',' && commaIsAir) || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            in.get();
            continue;
        }
        if (c != '/')
            return {};
        in.get();
        if (in.peek() == '/')
            skipLine();
        else if (in.peek() == '*')
            skipBlockComment();
        else
            return Error(L"Unexpected character: '/'");
    }
}

void Parser::skipLine() {
    for (int c = in.get(); c != '\n' && c != endOfInput; c = in.get()) {
    }
}

// From the "*" of its opening "/*". Comments nest; the end of input ends them all.
void Parser::skipBlockComment() {
    in.get();
    for (int depth = 1; depth > 0;) {
        const int c = in.get();
        if (c == endOfInput)
            return;
        if (c == '/' && in.peek() == '*') {
            in.get();
            ++depth;
        } else if (c == '*' && in.peek() == '/') {
            in.get();
            --depth;
        }
    }
}

// A bare text runs up to the next delimiter, which stays in the stream for the caller.
Result<std::string> Parser::parseAtom() {
    const int c = in.peek();
    if (c == endOfInput)
        return Error(L"Unexpected end of file");
    if (c == '"' || c == '\'')
        return parseQuoted();
    if (isDelimiter(c))
        return Error(L"Expected non-delimiter");
    std::string text;
    while (!isDelimiter(in.peek()))
        text += char(in.get());
    return text;
}

Result<std::string> Parser::parseQuoted() {
    // Only the quote that opened the text closes it; the other quote and raw line breaks are kept
    // as they are.
    const char quote = char(in.get());
    std::string text;
    for (;;) {
        auto c = next();
        if (c.isError())
            return std::move(c.getError());
        if (c.getValue() == quote)
            return text;
        if (c.getValue() != '\\') {
            text += c.getValue();
            continue;
        }
        auto escape = parseEscape();
        if (escape.isError())
            return escape;
        text += escape.getValue();
    }
}

Result<std::string> Parser::parseEscape() {
    const int c = in.peek();
    // End of input matches no escape and falls through to "Invalid escape sequence".
    const size_t simple = c == endOfInput ? std::string_view::npos : simpleEscapes.find(char(c));
    if (simple != std::string_view::npos) {
        in.get();
        return std::string(1, simpleEscapeValues[simple]);
    }
    if (c == 'x') {
        in.get();
        return parseHexEscape(2);
    }
    if (c != 'u')
        return Error(L"Invalid escape sequence");
    in.get();
    if (in.peek() == '{')
        return parseDelimitedHexEscape();
    return parseHexEscape(4);
}

Result<std::string> Parser::parseHexEscape(int digits) {
    std::string text;
    for (int i = 0; i < digits; ++i) {
        auto c = next();
        if (c.isError())
            return std::move(c.getError());
        if (!isHexDigit(c.getValue()))
            return Error(L"Expected hex digit");
        text += c.getValue();
    }
    auto codePoint = parseHex(text.data(), text.size());
    if (codePoint.isError())
        return std::move(codePoint.getError());
    return encodeUtf8(codePoint.getValue());
}

Result<std::string> Parser::parseDelimitedHexEscape() {
    if (auto brace = expect('{'); brace.isError())
        return std::move(brace.getError());
    std::string text;
    // End of input is no hex digit, so an unclosed brace fails here; the length check comes before
    // appending, so a seventh digit is refused.
    for (int c = in.peek(); c != '}'; c = in.peek()) {
        if (!isHexDigit(c))
            return Error(L"Expected hex digit");
        if (text.size() == 6)
            return Error(L"Unicode escape sequence too long");
        text += char(in.get());
    }
    in.get();
    auto codePoint = parseHex(text.data(), text.size());
    if (codePoint.isError())
        return std::move(codePoint.getError());
    return encodeUtf8(codePoint.getValue());
}

Result<uint32_t> Parser::parseHex(const char* text, size_t length) {
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        // Checking the bound before each step keeps the result within 32 bits: 0x0FFFFFFF * 16 +
        // 15 is 0xFFFFFFFF.
        if (!isHexDigit(text[i]) || value > 0x0FFFFFFFu)
            return Error(L"Internal error when parsing hex");
        value = value * 16 + hexValue(text[i]);
    }
    if (length == 0)
        return Error(L"Internal error when parsing hex");
    return uint32_t(value);
}

Result<std::string> Parser::encodeUtf8(uint32_t codePoint) {
    std::string bytes;
    // Example: 0xE9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9; a lone surrogate such as 0xD83D is
    // written as three bytes like any other value below 0x10000.
    if (codePoint < 0x80) {
        bytes += char(codePoint);
    } else if (codePoint < 0x800) {
        bytes += char(0xC0 | (codePoint >> 6));
        bytes += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        bytes += char(0xE0 | (codePoint >> 12));
        bytes += char(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0x10FFFF) {
        bytes += char(0xF0 | (codePoint >> 18));
        bytes += char(0x80 | ((codePoint >> 12) & 0x3F));
        bytes += char(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += char(0x80 | (codePoint & 0x3F));
    } else {
        return Error(L"Unicode out of range.");
    }
    return bytes;
}

Result<> Parser::expect(char c) {
    if (in.peek() != std::char_traits<char>::to_int_type(c))
        return Error(std::wstring(L"Expected '") + wchar_t(c) + L"'");
    in.get();
    return {};
}

Result<> Parser::expect(char a, char b) {
    const int c = in.peek();
    if (c != std::char_traits<char>::to_int_type(a) && c != std::char_traits<char>::to_int_type(b))
        return Error(std::wstring(L"Expected '") + wchar_t(a) + L"' or '" + wchar_t(b) + L"'");
    in.get();
    return {};
}

Result<char> Parser::next() {
    const int c = in.get();
    if (c == endOfInput)
        return Error(L"Unexpected end of file");
    return char(c);
}

Result<Node> parse(const std::string& text) {
    std::istringstream in(text);
    return parse(in);
}

Result<Node> parse(std::istream& in) {
    Parser parser(in);
    return parser.go();
}

} // namespace trelm
