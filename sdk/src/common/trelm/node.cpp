/*
 * Out-of-line Node accessors: a text comparison, and the promotion of a null node to an empty
 * container.
 */
#include "trelm/node.h"

namespace trelm {

bool Node::equals(const char* text) const {
    auto held = std::get_if<std::string>(&value);
    // A null pointer or a non-text node is never equal.
    return text && held && *held == text;
}

Node::Array& Node::asArray() {
    if (std::holds_alternative<std::monostate>(value))
        value = Array();
    return std::get<Array>(value);
}

Node::Object& Node::asObject() {
    if (std::holds_alternative<std::monostate>(value))
        value = Object();
    return std::get<Object>(value);
}

} // namespace trelm
