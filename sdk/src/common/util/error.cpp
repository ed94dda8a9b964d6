/*
 * Builds Error values, which hold key-value infos, an owned chain of causes and a source location,
 * and turns them into text. toString nests each cause's text recursively, while describe walks the
 * chain in a loop, gathering every level's message into one text and the other infos into details.
 * Copying duplicates the whole chain, and copy assignment goes through move assignment.
 * describeException rethrows a stored exception to sort it by type and appends any nested
 * exception recursively.
 */
#include "util/error.h"

#include "util/stringutil.h"
#include <algorithm>
#include <boost/core/demangle.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <cxxabi.h>
#include <typeinfo>

namespace {

// The version text of this build, shown with every error; nothing else reads it.
constexpr char versionText[] = "2.4.6";

std::wstring placeOf(const SourceLocation& location) {
    return fromUtf8(shortSourcePath(location.file_name())) + L":" + std::to_wstring(location.line());
}

template <class E> std::wstring withNestedException(std::wstring text, const E& exception) {
    // A nested exception is found only when the thrown type also derives from
    // std::nested_exception, as with std::throw_with_nested. Its nested_ptr is null if no
    // exception was active when it was made.
    auto* holder = dynamic_cast<const std::nested_exception*>(&exception);
    if (holder && holder->nested_ptr())
        text += L"(Caused by: " + describeException(holder->nested_ptr()) + L")";
    return text;
}

// Inside a catch-all clause: the thrown value's type, demangled when possible.
std::wstring describeUnknownException() {
    // This is the Itanium C++ ABI call, and it gives null when no exception is being handled.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return L"Unknown";
    return L"Unknown exception of type " + fromUtf8(boost::core::demangle(type->name()));
}

} // namespace

Error::Error(SourceLocation location) : location(location) {}

Error::Error(std::wstring message, SourceLocation location) : location(location) {
    infos.emplace_back(L"Message", std::move(message));
}

Error::Error(std::wstring message, const std::vector<Info>& infos, SourceLocation location) : location(location) {
    this->infos.reserve(infos.size() + 1);
    this->infos.emplace_back(L"Message", std::move(message));
    this->infos.insert(this->infos.end(), infos.begin(), infos.end());
}

Error::Error(const Error& other)
    : infos(other.infos), cause(other.cause ? std::make_unique<Error>(*other.cause) : nullptr),
      location(other.location) {}

Error::Error(Error&& other) noexcept
    : infos(std::move(other.infos)), cause(std::move(other.cause)), location(other.location) {
    // Clearing leaves the moved-from Error with an empty, defined list.
    other.infos.clear();
}

Error& Error::operator=(const Error& other) {
    Error copy(other);
    // The copy is made first, so a copy that throws leaves *this as it was, and self-assignment
    // works.
    return *this = std::move(copy);
}

Error& Error::operator=(Error&& other) noexcept {
    if (this == &other)
        return *this;
    // The source may live inside our own chain: keep that alive until everything is taken.
    std::unique_ptr<Error> previous = std::move(cause);
    infos = std::move(other.infos);
    other.infos.clear();
    cause = std::move(other.cause);
    location = other.location;
    return *this;
}

std::wstring Error::toString() const {
    std::wstring text = L"[ " + placeOf(location) + L" ]\n";
    for (const auto& [key, value] : infos)
        text += key == L"Message" ? value + L"\n" : L"  " + key + L": " + value + L"\n";
    if (cause)
        text += L"\n Caused by:" + cause->toString();
    return text;
}

ErrorText Error::describe() const {
    ErrorText text;
    // Each level adds its place and non-Message infos to the details, separated by "Caused by".
    // The messages of all levels are joined with newlines.
    for (const Error* level = this; level; level = level->cause.get()) {
        if (!text.details.empty())
            text.details += L"\n\nCaused by:\n";
        text.details += L"- " + placeOf(level->location);
        for (const auto& [key, value] : level->infos) {
            if (key != L"Message") {
                text.details += L"\n  " + key + L": " + value;
                continue;
            }
            if (!text.message.empty())
                text.message += L"\n";
            text.message += value;
        }
    }
    text.details += L"\n\n" + fromUtf8(versionText);
    text.fullText = fromUtf8(versionText) + L"\n" + toString();
    return text;
}

std::wstring toString(const Error& error) {
    return error.toString();
}

std::string shortSourcePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    // Example: "/build/proj/sdk/src/a.cpp" finds "/src/" and the slash before "sdk", giving
    // "sdk/src/a.cpp". "/src/a.cpp" has no folder before it and stays whole.
    size_t found = path.rfind("/src/");
    if (found == std::string::npos)
        found = path.rfind("/generated/");
    if (found == std::string::npos || found == 0)
        return path;
    size_t slash = path.rfind('/', found - 1);
    if (slash == std::string::npos || slash == 0)
        return path;
    return path.substr(slash + 1);
}

std::wstring describeException(std::exception_ptr exception) {
    if (!exception)
        return L"Unknown";
    try {
        // Catch order matters: a type deriving from both boost::exception and std::exception is
        // taken by the first clause.
        std::rethrow_exception(exception);
    } catch (const boost::exception& e) {
        return withNestedException(fromUtf8(boost::diagnostic_information(e)), e);
    } catch (const std::exception& e) {
        return withNestedException(fromUtf8(boost::diagnostic_information(e)), e);
    } catch (...) {
        return describeUnknownException();
    }
}

Error errorFromException(std::wstring message, std::exception_ptr exception, SourceLocation location) {
    // The exception's description becomes an "Exception" info right after the message.
    return Error(std::move(message), {{L"Exception", describeException(exception)}}, location);
}

Error errorFromCurrentException(std::wstring message, SourceLocation location) {
    return errorFromException(std::move(message), std::current_exception(), location);
}
