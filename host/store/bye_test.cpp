#include "host/store/bye.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(DisconnectTarget, FiveSecondsOnExceptJustBeforeMidnight) {
    EXPECT_EQ(disconnectTarget(0), 5);
    EXPECT_EQ(disconnectTarget(34200), 34205);
    EXPECT_EQ(disconnectTarget(86393), 86398);
    // From 86394 on the target would reach 86399: it becomes 5, already past.
    EXPECT_EQ(disconnectTarget(86394), 5);
    EXPECT_EQ(disconnectTarget(86397), 5);
    EXPECT_EQ(disconnectTarget(86399), 5);
}

TEST(NoticeFromLine, ShortLinesTakeTheDefault) {
    EXPECT_EQ(noticeFromLine("\r\n"), "");
    EXPECT_EQ(noticeFromLine("123456789\r\n"), "");  // nine characters
    EXPECT_EQ(noticeFromLine("1234567890\r\n"), "1234567890\r\n");
}

TEST(NoticeFromLine, KeepsTheFirstSixtyBytes) {
    std::string typed58(58, 'a'), typed59(59, 'b'), typed70(70, 'c');
    // Shorter texts keep their line end (STATUS.DAT then has an empty eighth line).
    EXPECT_EQ(noticeFromLine(typed58 + "\r\n"), typed58 + "\r\n");
    // 59 characters would keep a CR without its LF: the CR is dropped.
    EXPECT_EQ(noticeFromLine(typed59 + "\r\n"), typed59);
    EXPECT_EQ(noticeFromLine(typed70 + "\r\n"), std::string(60, 'c'));
}

}  // namespace
}  // namespace host
