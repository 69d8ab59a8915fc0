/*
 * Checks parseCallerLine() against a table of lines, each with the CallerId it should give or
 * nullopt, and reportText() with and without a route. Accepted lines reach the limits, SSID 15 and
 * eight digipeaters; rejected ones go just past them.
 */
#include "platform/tnc2/caller_id.h"

#include <gtest/gtest.h>

namespace station::tnc2 {
namespace {

TEST(CallerLine, ParsesCallsignAndRoute) {
    struct Case {
        const char* line;
        std::optional<CallerId> expected;
    } cases[] = {
        {"JA1ABC", CallerId{"JA1ABC", {}}},
        {"  ja1abc-7  ", CallerId{"JA1ABC-7", {}}},
        {"JA1AB-15", CallerId{"JA1AB-15", {}}},
        {"A", CallerId{"A", {}}},
        {"JA1ABC-1 VIA DIGI1,DIGI2", CallerId{"JA1ABC-1", {"DIGI1", "DIGI2"}}},
        {"JA1ABC v digi1 digi2-3", CallerId{"JA1ABC", {"DIGI1", "DIGI2-3"}}},
        {"JA1ABC VIA A,B,C,D,E,F,G,H",
         CallerId{"JA1ABC", {"A", "B", "C", "D", "E", "F", "G", "H"}}},
        {"", std::nullopt},
        {"JA1ABCD", std::nullopt},    // seven characters
        {"JA1ABC-16", std::nullopt},  // SSID out of range
        {"JA1ABC-", std::nullopt},
        {"JA1ABC-1X", std::nullopt},
        {"JA/ABC", std::nullopt},
        {"JA1ABC VIA", std::nullopt},    // route missing
        {"JA1ABC HELLO", std::nullopt},  // not a route
        {"JA1ABC VIA DI/GI", std::nullopt},
        {"JA1ABC VIA A,B,C,D,E,F,G,H,I", std::nullopt},  // more than eight digipeaters
        {"\xff\x01\x02", std::nullopt},
    };
    // The line is printed on a mismatch, since all cases share this one check.
    for (const auto& c : cases) EXPECT_EQ(parseCallerLine(c.line), c.expected) << c.line;
}

TEST(CallerLine, ReportText) {
    EXPECT_EQ((CallerId{"JA1ABC-1", {}}).reportText(), "JA1ABC-1");
    // This is the same text as one of the lines parsed above, so a report can be read back as the
    // same caller.
    EXPECT_EQ((CallerId{"JA1ABC-1", {"DIGI1", "DIGI2"}}).reportText(), "JA1ABC-1 VIA DIGI1,DIGI2");
}

}  // namespace
}  // namespace station::tnc2
