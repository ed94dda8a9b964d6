/*
 * Tests Error, a chain of located messages and key-value infos, through its printing, copying,
 * moving and conversion from exceptions, along with shortSourcePath and Result. Chain builds a
 * three-level error whose locations sit on separate lines, so each printed header can be told
 * apart by line. header and place rebuild, for one location, the texts that toString and describe
 * are expected to produce.
 */
#include "util/error.h"
#include "util/stringutil.h"
#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <stdexcept>

namespace {

// The header line of an error made at location, as the error prints it.
std::wstring header(const SourceLocation& location) {
    return L"[ " + fromUtf8(shortSourcePath(location.file_name())) + L":" + std::to_wstring(location.line()) + L" ]\n";
}

// The location as describe lists it, without brackets or newline.
std::wstring place(const SourceLocation& location) {
    return fromUtf8(shortSourcePath(location.file_name())) + L":" + std::to_wstring(location.line());
}

// outer (with one more info) <- middle <- inner
struct Chain {
    SourceLocation outerAt, middleAt, innerAt;
    Error error;

    Chain() {
        // Each call is on its own line, so the three levels report different line numbers.
        outerAt = SourceLocation::current();
        middleAt = SourceLocation::current();
        innerAt = SourceLocation::current();
        error = Error(L"outer", {{L"File", L"/a/b"}}, outerAt);
        error.cause = std::make_unique<Error>(L"middle", middleAt);
        error.cause->cause = std::make_unique<Error>(L"inner", std::vector<Error::Info>{{L"Code", L"5"}}, innerAt);
    }
};

namespace inner {
// A type outside the std and boost hierarchies whose name must still appear in the description.
struct CustomThrowable {};
} // namespace inner

using ErrorDetail = boost::error_info<struct ErrorDetailTag, std::string>;
// Derives from both boost::exception and std::exception, so both what() and attached boost info
// can reach the description.
struct BoostFailure : virtual boost::exception, virtual std::exception {
    const char* what() const noexcept override { return "boost failure"; }
};

} // namespace

TEST(ShortSourcePath, KeepsThePathFromTheFolderAboveSrc) {
    struct Case {
        std::string path, shortPath;
    };
    // The cases turn separators into '/' and cut the path to start at the folder above the last
    // src or generated folder. The path stays whole when there is no such folder or that folder
    // sits at the root.
    for (const auto& c : std::initializer_list<Case>{
             {"./../sdk/src/common/util/fileutil.cpp", "sdk/src/common/util/fileutil.cpp"},
             {"/work/tree/installer/src/common/plugin.cpp", "installer/src/common/plugin.cpp"},
             {"/build/x/generated/version.cpp", "x/generated/version.cpp"},
             {"/a/src/b/src/c.cpp", "b/src/c.cpp"},
             {"C:\\work\\sdk\\src\\x.cpp", "sdk/src/x.cpp"},
             {"C:\\x.cpp", "C:/x.cpp"},
             {"/usr/include/c++/12/bits/vector.tcc", "/usr/include/c++/12/bits/vector.tcc"},
             {"/src/x.cpp", "/src/x.cpp"},
             {"sdk/src/x.cpp", "sdk/src/x.cpp"},
             {"/a/src/x.cpp", "/a/src/x.cpp"},
             {"", ""},
         })
        EXPECT_EQ(shortSourcePath(c.path), c.shortPath) << c.path;
    // __FILE__ as the compiler spells it must shorten to the tree path.
    EXPECT_EQ(shortSourcePath(__FILE__), "sdk/src/common/util/tests/error_test.cpp");
}

TEST(Error, RecordsTheCallersSite) {
    Error plain;
    // The default location argument captures the caller's line, one above each check.
    EXPECT_EQ(plain.location.line(), __LINE__ - 1);
    Error withMessage(L"m");
    EXPECT_EQ(withMessage.location.line(), __LINE__ - 1);
    Error withInfos(L"m", {{L"k", L"v"}});
    EXPECT_EQ(withInfos.location.line(), __LINE__ - 1);
    EXPECT_STREQ(withInfos.location.file_name(), __FILE__);
    EXPECT_NE(std::string(withInfos.location.function_name()).find("RecordsTheCallersSite"), std::string::npos);
}

TEST(Error, KeepsTheMessageFirstAndTheOtherInfosInOrder) {
    Error error(L"Could not copy", {{L"From", L"a"}, {L"To", L"b"}, {L"From", L"c"}});
    // The message becomes a leading Message info, and repeated keys are kept in their order.
    EXPECT_EQ(error.infos, (std::vector<Error::Info>{
                               {L"Message", L"Could not copy"}, {L"From", L"a"}, {L"To", L"b"}, {L"From", L"c"}}));
    EXPECT_TRUE(Error().infos.empty());
    EXPECT_FALSE(Error(L"x").cause);
}

TEST(ErrorToString, PrintsHeaderInfosAndCauses) {
    struct Case {
        const char* name;
        Error error;
        std::wstring text;
    };
    const auto here = SourceLocation::current();
    const Chain chain;
    Error twoMessages(L"first", {{L"Message", L"second"}, {L"message", L"lower"}}, here);
    // Expected layout: the bracketed header, each Message value on its own line and other keys as
    // indented "key: value" lines. Each cause follows after a blank line and " Caused by:". A
    // lower-case "message" key is an ordinary info, and a default location prints as "[ :0 ]".
    for (const auto& c : std::initializer_list<Case>{
             {"no infos", Error(here), header(here)},
             {"made without a location", Error(SourceLocation()), L"[ :0 ]\n"},
             {"second message and a lower-case key", twoMessages, header(here) + L"first\nsecond\n  message: lower\n"},
             {"three levels", chain.error,
              header(chain.outerAt) + L"outer\n  File: /a/b\n\n Caused by:" + header(chain.middleAt) +
                  L"middle\n\n Caused by:" + header(chain.innerAt) + L"inner\n  Code: 5\n"},
         }) {
        EXPECT_EQ(c.error.toString(), c.text) << c.name;
        // The free toString must agree with the member one.
        EXPECT_EQ(toString(c.error), c.text) << c.name;
    }
}

TEST(ErrorDescribe, JoinsMessagesAndListsDetailsPerLevel) {
    const Chain chain;
    ErrorText text = chain.error.describe();
    // Messages from all levels join with newlines. Details list each level's place and non-message
    // infos, separated by "Caused by:", and end with the version text 2.4.6.
    EXPECT_EQ(text.message, L"outer\nmiddle\ninner");
    EXPECT_EQ(text.details, L"- " + place(chain.outerAt) + L"\n  File: /a/b" + L"\n\nCaused by:\n- " +
                                place(chain.middleAt) + L"\n\nCaused by:\n- " + place(chain.innerAt) + L"\n  Code: 5" +
                                L"\n\n2.4.6");
    // fullText is the version line followed by the printed chain.
    EXPECT_EQ(text.fullText, L"2.4.6\n" + chain.error.toString());
}

TEST(ErrorDescribe, JoinsEveryMessageInfoAndSkipsLowerCaseKeys) {
    const auto here = SourceLocation::current();
    ErrorText text = Error(L"first", {{L"message", L"lower"}, {L"Message", L"second"}}, here).describe();
    EXPECT_EQ(text.message, L"first\nsecond");
    // The Message infos are joined wherever they stand among other keys.
    EXPECT_EQ(text.details, L"- " + place(here) + L"\n  message: lower\n\n2.4.6");

    ErrorText empty = Error(here).describe();
    EXPECT_EQ(empty.message, L"");
    // An error without a message still yields its place and the version.
    EXPECT_EQ(empty.details, L"- " + place(here) + L"\n\n2.4.6");
}

TEST(ErrorCopy, DuplicatesTheWholeChain) {
    auto source = std::make_unique<Chain>();
    Error copy = source->error;
    Error assigned(L"old");
    assigned = source->error;
    const std::wstring text = source->error.toString();
    // Destroying the source shows that copy and assigned own their causes.
    source.reset();
    EXPECT_EQ(copy.toString(), text);
    EXPECT_EQ(assigned.toString(), text);

    // Editing the copy's innermost info must leave the assigned error untouched, so the two chains
    // share nothing.
    copy.cause->cause->infos[0].second = L"changed";
    EXPECT_EQ(assigned.toString(), text);
}

TEST(ErrorCopy, AssigningAnErrorWithoutCauseDropsTheTargetsCause) {
    Chain chain;
    Error plain(L"plain");
    chain.error = plain;
    // Copy assignment replaces the cause too, rather than keeping the target's.
    EXPECT_FALSE(chain.error.cause);
    EXPECT_EQ(chain.error.toString(), plain.toString());
}

TEST(ErrorMove, TakesTheChainAndEmptiesTheSource) {
    Chain chain;
    const std::wstring text = chain.error.toString();
    Error moved = std::move(chain.error);
    EXPECT_EQ(moved.toString(), text);
    // A moved-from error is left with no infos and no cause.
    EXPECT_TRUE(chain.error.infos.empty());
    EXPECT_FALSE(chain.error.cause);

    Error target(L"target");
    target.cause = std::make_unique<Error>(L"old cause");
    // Move assignment releases the target's old cause.
    target = std::move(moved);
    EXPECT_EQ(target.toString(), text);
    EXPECT_TRUE(moved.infos.empty());
    EXPECT_FALSE(moved.cause);
}

TEST(ErrorAssign, AcceptsAnErrorFromItsOwnChain) {
    Chain copied, moved;
    const std::wstring middle = copied.error.cause->toString();
    // The source lives inside the target's own chain, so assignment has to take its value before
    // the old chain is dropped, or it would read a destroyed object.
    copied.error = *copied.error.cause;
    EXPECT_EQ(copied.error.toString(), middle);
    moved.error = std::move(*moved.error.cause);
    EXPECT_EQ(moved.error.toString(), middle);
}

TEST(ErrorFromException, DescribesTheExceptionBeingHandled) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        std::vector<std::wstring> contains;
    };
    // Each case lists pieces the description must contain: the type name and what() for standard
    // exceptions, attached boost info, each level of a nested exception, and "Unknown exception of
    // type" for other thrown values.
    for (const auto& c : std::initializer_list<Case>{
             {"standard", [] { throw std::runtime_error("disk full"); }, {L"std::runtime_error", L"disk full"}},
             {"boost with info",
              [] { throw BoostFailure() << ErrorDetail("detail text"); },
              {L"boost failure", L"detail text", L"BoostFailure"}},
             {"nested",
              [] {
                  try {
                      throw std::logic_error("inner reason");
                  } catch (...) {
                      std::throw_with_nested(std::runtime_error("outer reason"));
                  }
              },
              {L"outer reason", L"(Caused by: ", L"inner reason"}},
             {"int", [] { throw 7; }, {L"Unknown exception of type int"}},
             {"custom type",
              [] { throw inner::CustomThrowable(); },
              {L"Unknown exception of type ", L"CustomThrowable"}},
         }) {
        Error error(L"none");
        const auto here = SourceLocation::current();
        try {
            c.thrower();
        } catch (...) {
            error = errorFromCurrentException(L"Task failed", here);
        }
        // Exactly two infos: the given message, and one Exception text describing the caught
        // object.
        ASSERT_EQ(error.infos.size(), 2u) << c.name;
        EXPECT_EQ(error.infos[0], Error::Info(L"Message", L"Task failed")) << c.name;
        EXPECT_EQ(error.infos[1].first, L"Exception") << c.name;
        for (const auto& piece : c.contains)
            EXPECT_NE(error.infos[1].second.find(piece), std::wstring::npos)
                << c.name << ": " << toUtf8(error.infos[1].second) << " lacks " << toUtf8(piece);
        // The error takes the location passed in.
        EXPECT_EQ(error.location.line(), here.line()) << c.name;
    }
}

TEST(ErrorFromException, ClosesTheNestedDescriptionAndNamesTheCallersSite) {
    std::exception_ptr captured;
    try {
        try {
            throw 3;
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (...) {
        captured = std::current_exception();
    }
    std::wstring text = describeException(captured);
    // A nested exception's cause is wrapped in "(Caused by: …)", closed at the end of the text.
    EXPECT_TRUE(endsWith(text, L"(Caused by: Unknown exception of type int)")) << toUtf8(text);
    // A null exception_ptr is described as "Unknown".
    EXPECT_EQ(describeException(nullptr), L"Unknown");

    Error error = errorFromException(L"Download failed", captured, SourceLocation::current());
    EXPECT_EQ(error.location.line(), __LINE__ - 1);
    // errorFromException stores the same description that describeException gives.
    EXPECT_EQ(error.infos[1].second, text);
}

TEST(Result, HoldsEitherTheValueOrTheError) {
    Result<uint32_t> value = 0x020406u;
    ASSERT_FALSE(value.isError());
    EXPECT_EQ(value.getValue(), 0x020406u);

    Result<std::string> failed = Error(L"no");
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.getError().infos[0].second, L"no");

    Result<std::vector<std::string>> copied = std::vector<std::string>{"a", "b"};
    Result<std::vector<std::string>> copy = copied;
    Result<std::vector<std::string>> moved = std::move(copied);
    EXPECT_EQ(copy.getValue(), moved.getValue());

    Result<std::string> replaced = std::string("text");
    // Assigning an error over a value switches the Result to the error.
    replaced = failed;
    ASSERT_TRUE(replaced.isError());
    EXPECT_EQ(replaced.getError().toString(), failed.getError().toString());
}

TEST(Result, WithoutValueHoldsSuccessOrTheError) {
    // A default Result<> is a success.
    Result<> success;
    EXPECT_FALSE(success.isError());

    Error failure(L"outer");
    failure.cause = std::make_unique<Error>(L"inner");
    Result<> failed = failure;
    Result<> copy = failed;
    ASSERT_TRUE(copy.isError());
    EXPECT_EQ(copy.getError().toString(), failure.toString());
    success = std::move(copy);
    // Move-assigning a failed Result turns a success into a failure.
    EXPECT_TRUE(success.isError());
}
