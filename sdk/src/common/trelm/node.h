#pragma once

#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace trelm {

// A value of the account server's reply text. Every scalar is text: numbers, true, false and null
// stay the characters they were written with. A default-made node is null; the parser never
// makes one.
class Node {
public:
    using Array = std::vector<Node>;
    using Object = std::unordered_map<std::string, Node>;

    Node() = default;
    explicit Node(std::string text) : value(std::move(text)) {}
    explicit Node(Array array) : value(std::move(array)) {}
    explicit Node(Object object) : value(std::move(object)) {}

    bool isArray() const { return std::holds_alternative<Array>(value); }
    bool isObject() const { return std::holds_alternative<Object>(value); }
    // True for a text of exactly these bytes.
    bool equals(const char* text) const;

    // A null node first becomes an empty container; any other kind throws std::bad_variant_access.
    Array& asArray();
    Object& asObject();
    const std::string& asText() const { return std::get<std::string>(value); }
    // The member under the key, inserted as null when missing.
    Node& operator[](const std::string& key) { return asObject()[key]; }

private:
    std::variant<std::monostate, std::string, Array, Object> value;
};

} // namespace trelm
