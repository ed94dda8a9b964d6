/*
 * Holds text in a std::string. Each const char* entry point treats null as "", so equals(nullptr)
 * is true only for an empty string.
 */
#pragma once

#include <string>

// UTF-8 text as the font manager hands out names.
class SkString {
public:
    SkString() = default;
    explicit SkString(const char* text) : text(text ? text : "") {}
    explicit SkString(std::string value) : text(std::move(value)) {}

    const char* c_str() const { return text.c_str(); }
    size_t size() const { return text.size(); }
    bool isEmpty() const { return text.empty(); }
    bool equals(const char* other) const { return text == (other ? other : ""); }
    void set(const char* value) { text = value ? value : ""; }

    friend bool operator==(const SkString&, const SkString&) = default;

private:
    std::string text;
};
