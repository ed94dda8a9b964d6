#pragma once

#include "trelm/node.h"
#include "util/error.h"
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace trelm {

// Reads one value of the reply text, a relaxed relative of JSON: texts quoted with " or ' or
// bare, optional commas, ":" or "=" after a key, line and nested block comments, and escapes with
// hexadecimal forms. Open containers live on an explicit stack; nothing after the value is read.
class Parser {
public:
    // Deeper input is refused, so that no node is too deep to destroy or copy on a thread's stack.
    static constexpr size_t maxDepth = 512;

    explicit Parser(std::istream& in) : in(in) {}

    Result<Node> go();

private:
    Result<> skipAir(bool commaIsAir);
    void skipLine();
    void skipBlockComment();
    Result<std::string> parseAtom();
    Result<std::string> parseQuoted();
    Result<std::string> parseEscape();
    Result<std::string> parseHexEscape(int digits);
    Result<std::string> parseDelimitedHexEscape();
    Result<uint32_t> parseHex(const char* text, size_t length);
    Result<std::string> encodeUtf8(uint32_t codePoint);
    Result<> expect(char c);
    Result<> expect(char a, char b);
    Result<char> next();
    Result<> parseKey();
    void open(int bracket, bool& expectKey);
    Node close(int bracket, bool expectKey);
    Result<Node> parseText();
    void attach(Node node, bool& expectKey);

    std::istream& in;
    std::vector<Node> stack;
    std::vector<std::string> keys;
};

Result<Node> parse(const std::string& text);
// Leaves the stream just after the last character of the value.
Result<Node> parse(std::istream& in);

} // namespace trelm
