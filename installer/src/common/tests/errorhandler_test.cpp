/*
 * Checks that ErrorHandler writes every report to the log at warning level, whether or not a
 * listener is registered. It also checks that a listener registered with then receives only the
 * reports made after it was registered.
 */
#include "common/errorhandler.h"
#include "util/log.h"
#include <gtest/gtest.h>
#include <vector>

TEST(ErrorHandler, LogsEveryReportAsWarningThenEmitsIt) {
    setLogLevel(LogLevel::Info);
    deleteLogFile();
    ErrorHandler hub;
    Error first(L"Could not load plugin information.");
    first.cause = std::make_unique<Error>(Error(L"Download failed"));
    hub.report(Severity::Fatal, first); // no listener yet: still logged

    std::vector<std::pair<Severity, std::wstring>> received;
    // The token is kept alive until after the second report.
    auto token = boost::make_shared<int>(0);
    hub.then(token, [&](Severity severity, const Error& error) { received.emplace_back(severity, error.toString()); });
    Error second(L"Could not remove Alpha.");
    hub.report(Severity::Error, second);

    const std::wstring log = readLog();
    for (const Error* error : {&first, &second})
        EXPECT_NE(log.find(L":WARN] " + error->toString()), std::wstring::npos) << error->toString();
    // The fatal report made before registration is not replayed to the listener.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, Severity::Error);
    EXPECT_EQ(received[0].second, second.toString());
}
