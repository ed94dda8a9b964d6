#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Where an Error was made: the language's record of the construction site, made once per site
// and kept for the whole run. Taken as a default argument, so it names the caller.
using SourceLocation = std::source_location;

// An error as the dialogs show it: the messages of the chain, the per-level details, and the
// whole text (the build's version and toString) for the clipboard and the report.
struct ErrorText {
    std::wstring message;
    std::wstring details;
    std::wstring fullText;
};

// Every failure of the system travels as an Error, never thrown. Its first info is
// ("Message", text); the cause chain is owned, and copies duplicate the whole chain.
class Error {
public:
    using Info = std::pair<std::wstring, std::wstring>;

    explicit Error(SourceLocation location = SourceLocation::current());
    explicit Error(std::wstring message, SourceLocation location = SourceLocation::current());
    Error(std::wstring message, const std::vector<Info>& infos, SourceLocation location = SourceLocation::current());
    Error(const Error& other);
    Error(Error&& other) noexcept;
    Error& operator=(const Error& other);
    Error& operator=(Error&& other) noexcept;
    ~Error() = default;

    std::wstring toString() const;
    ErrorText describe() const;

    std::vector<Info> infos;
    // Set from an Error made at the failing site (make_unique<Error>(Error(...))): an Error built
    // inside make_unique would name make_unique as its site.
    std::unique_ptr<Error> cause;
    SourceLocation location;
};

std::wstring toString(const Error& error);

// The path from "sdk/" or the like on: the part after the folder that holds the last "/src/"
// (else "/generated/"); the whole path when there is no such folder.
std::string shortSourcePath(std::string path);

// Boost's diagnostic text of a standard or Boost exception (with any nested one), else
// "Unknown exception of type " and the type's name. Never throws what it rethrows.
std::wstring describeException(std::exception_ptr exception);
Error errorFromException(std::wstring message, std::exception_ptr exception, SourceLocation location);
// Only inside a catch clause.
Error errorFromCurrentException(std::wstring message, SourceLocation location = SourceLocation::current());

// Either a value or an Error; fallible operations return it instead of throwing.
template <class T = void> class Result {
public:
    Result(T value) : storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : storage(std::in_place_index<1>, std::move(error)) {}

    bool isError() const { return storage.index() == 1; }
    T& getValue() { return std::get<0>(storage); }
    const T& getValue() const { return std::get<0>(storage); }
    Error& getError() { return std::get<1>(storage); }
    const Error& getError() const { return std::get<1>(storage); }

private:
    std::variant<T, Error> storage;
};

// Success, or an Error.
template <> class Result<void> {
public:
    Result() = default;
    Result(Error error) : error(std::move(error)) {}

    bool isError() const { return error.has_value(); }
    Error& getError() { return *error; }
    const Error& getError() const { return *error; }

private:
    std::optional<Error> error;
};
