#include "host/commands/dispatcher.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "host/session/login.h"
#include "tests/station/station_fixture.h"

namespace host {
namespace {

DispatchFacts remoteStation() {
    DispatchFacts f;
    f.registrationState = "1";
    return f;
}
DispatchFacts consoleSession() {
    DispatchFacts f = remoteStation();
    f.consoleSession = true;
    return f;
}
DispatchFacts remoteSysop() {
    DispatchFacts f = remoteStation();
    f.remoteSysop = true;
    return f;
}
DispatchFacts unregistered() {
    DispatchFacts f = remoteStation();
    f.askForNames = true;
    f.registrationState = "0";
    return f;
}
DispatchFacts specialClass(int c) {
    DispatchFacts f = remoteStation();
    f.specialUserClass = c;
    return f;
}

struct Case {
    const char* line;  // as received, without its CR LF
    DispatchFacts facts;
    Command expected;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << testing_support::escaped(c.line) << " -> command " << static_cast<int>(c.expected);
}

class ChooseCommand : public ::testing::TestWithParam<Case> {};

TEST_P(ChooseCommand, ReachesTheHandlerOfTheFirstTestThatHolds) {
    const Case& c = GetParam();
    EXPECT_EQ(chooseCommand(std::string(c.line) + "\r\n", c.facts), c.expected)
        << "line \"" << c.line << "\"";
}

// clang-format off
const Case kCases[] = {
    // Bye by the first letter, whatever follows, in any case.
    {"B", remoteStation(), Command::Bye},
    {"bye", remoteStation(), Command::Bye},
    {"Quit", remoteStation(), Command::Bye},
    {"dir", remoteStation(), Command::Bye},
    {"q", remoteSysop(), Command::Bye},
    {"D", unregistered(), Command::Bye},
    // The remote sysop: P is the password, everything else refused, but bye works.
    {"P", remoteSysop(), Command::Password},
    {"pass", remoteSysop(), Command::Password},
    {"H", remoteSysop(), Command::RemoteSysopRefusal},
    {"U", remoteSysop(), Command::RemoteSysopRefusal},
    {"", remoteSysop(), Command::RemoteSysopRefusal},
    // P without the remote-sysop state is no command of its own.
    {"P", remoteStation(), Command::Unknown},
    {"P", consoleSession(), Command::Unknown},
    // At the console the remote-sysop flag does not apply.
    {"H", [] { auto f = consoleSession(); f.remoteSysop = true; return f; }(), Command::HelpText},
    {"U", remoteStation(), Command::UserMenu},
    {"I", remoteStation(), Command::InfoText},
    {"H", remoteStation(), Command::HelpText},
    {"?", remoteStation(), Command::HelpText},
    // Personal settings not done: only U, I, H, ? and bye stay open.
    {"U", unregistered(), Command::UserMenu},
    {"i", unregistered(), Command::InfoText},
    {"h", unregistered(), Command::HelpText},
    {"?", unregistered(), Command::HelpText},
    {"Q", unregistered(), Command::Bye},
    {"B", unregistered(), Command::Bye},
    {"P", unregistered(), Command::RegistrationRefusal},
    {"R1", unregistered(), Command::RegistrationRefusal},
    {"L", unregistered(), Command::RegistrationRefusal},
    {"V", unregistered(), Command::RegistrationRefusal},
    {"", unregistered(), Command::RegistrationRefusal},
    // The registration state is read as a number; without askForNames it does not matter.
    {"L", [] { auto f = unregistered(); f.registrationState = " "; return f; }(), Command::RegistrationRefusal},
    {"L", [] { auto f = unregistered(); f.registrationState = "2"; return f; }(), Command::Log},
    {"L", [] { auto f = unregistered(); f.askForNames = false; return f; }(), Command::Log},
    // R forms: RN before R.
    {"RN", remoteStation(), Command::NewMessagesOption0},
    {"rn5", remoteStation(), Command::NewMessagesOption0},
    {"R N", remoteStation(), Command::Read},
    {"R12", remoteStation(), Command::Read},
    {"RH3", remoteStation(), Command::Read},
    // F forms: FN1, FN2, FN and FM before F.
    {"FN1", remoteStation(), Command::NewMessagesOption1},
    {"fn2", remoteStation(), Command::NewMessagesOption2},
    {"FN", remoteStation(), Command::NewMessagesOption1},
    {"FN3", remoteStation(), Command::NewMessagesOption1},
    {"FM", remoteStation(), Command::OwnMessages},
    {"F", remoteStation(), Command::List},
    {"F 20", remoteStation(), Command::List},
    {"F N1", remoteStation(), Command::List},
    // The TNC's prompt echoed in front of a line is dropped, in lower case only.
    {"cmd:f", remoteStation(), Command::List},
    {"cmd:B", remoteStation(), Command::Bye},
    {"CMD:F", remoteStation(), Command::BoardList},
    {"Cmd:f", remoteStation(), Command::BoardList},
    {"V", remoteStation(), Command::Version},
    {"K5", remoteStation(), Command::Kill},
    {"M", remoteStation(), Command::MessageText},
    {"L", remoteStation(), Command::Log},
    {"T", remoteStation(), Command::Page},
    {"N", remoteStation(), Command::NewMessagesAsk},
    // W forms: the three personal-mail groups before the plain W.
    {"W JA1ABC", remoteStation(), Command::PersonalMail},
    {"w 7k1xyz", remoteStation(), Command::PersonalMail},
    {"W 8J1AA", remoteStation(), Command::PersonalMail},
    {"WJA1ABC", remoteStation(), Command::Write},
    {"W  JA1ABC", remoteStation(), Command::Write},
    {"W K1ABC", remoteStation(), Command::Write},
    {"W", remoteStation(), Command::Write},
    // Restore at the console only.
    {"a5", consoleSession(), Command::Restore},
    {"a5", remoteStation(), Command::Unknown},
    // Board 0 for special users of class 1 and 2 only; 1-9 for all.
    {"0", specialClass(1), Command::SelectBoard},
    {"0", specialClass(2), Command::SelectBoard},
    {"0", specialClass(0), Command::Unknown},
    {"0", specialClass(3), Command::Unknown},
    {"1", remoteStation(), Command::SelectBoard},
    {"9", specialClass(3), Command::SelectBoard},
    {"C", remoteStation(), Command::BoardList},
    // Anything else, the empty line included.
    {"", remoteStation(), Command::Unknown},
    {"X", remoteStation(), Command::Unknown},
    {" B", remoteStation(), Command::Unknown},
    {"\x82\xa0", remoteStation(), Command::Unknown},  // a kanji
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, ChooseCommand, ::testing::ValuesIn(kCases));

TEST(ChooseCommand, ChatTextIsNoCommand) {
    DispatchFacts chat = remoteStation();
    chat.chatMode = true;
    EXPECT_EQ(chooseCommand("B\r\n", chat), Command::ChatText);
    EXPECT_EQ(chooseCommand("P\r\n",
                            [] {
                                auto f = remoteSysop();
                                f.chatMode = true;
                                return f;
                            }()),
              Command::ChatText);
}

TEST(PrepareCommandLine, DropsTheLowerCasePromptThenUpperCasesAsciiOnly) {
    EXPECT_EQ(prepareCommandLine("cmd:r12\r\n"), "R12\r\n");
    EXPECT_EQ(prepareCommandLine("CMD:r12\r\n"), "CMD:R12\r\n");
    EXPECT_EQ(prepareCommandLine("cmd:cmd:f\r\n"), "CMD:F\r\n");
    // Second bytes of a kanji in the letter range stay as they are.
    EXPECT_EQ(prepareCommandLine("w \x83\x61x\r\n"), "W \x83\x61X\r\n");
}

// --- through the station: what each refusal sends --------------------------------

class DispatchTest : public ::testing::Test {
  protected:
    testing_support::StationFixture station;

    Host& logIn() {
        station.setSetting(41, "0");
        Host& h = station.makeHost();
        station.platform.tnc.mode = testing_support::FakeTnc::Mode::Transparent;
        station.platform.tnc.carrier = true;
        h.connected = true;
        h.sessionActive = true;
        h.session.callsign = "JA1ABC";
        h.session.connectPath = station::leftField("JA1ABC", 22);
        login(h);
        station.platform.tnc.transparentOut.clear();
        return h;
    }
    std::vector<std::string> dispatch(Host& h, const std::string& line) {
        station.platform.tnc.transparentOut.clear();
        h.currentLine = line + "\r\n";
        dispatchCommand(h);
        return station.linesToStation();
    }
    std::vector<std::string> replyThenPrompt(const std::string& reply) const {
        return {reply, " ", "JA1ABC de JR1HST :at 0Z on 261220MSG123[]"};
    }
};

TEST_F(DispatchTest, HandlersSeeTheLineWithoutThePromptAndUpperCased) {
    Host& h = logIn();
    std::vector<std::string> lines = dispatch(h, "cmd:v");
    EXPECT_EQ(h.currentLine, "V\r\n");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "MSG187[Ver3.40]MSG81[JA1ABC]");
}

TEST_F(DispatchTest, UnknownCommandBeepsAndAnswers144) {
    Host& h = logIn();
    int beeps = station.platform.beeps;
    EXPECT_EQ(dispatch(h, "X"), replyThenPrompt("MSG144[]"));
    EXPECT_EQ(station.platform.beeps, beeps + 1);
    EXPECT_EQ(dispatch(h, ""), replyThenPrompt("MSG144[]"));
    // Board 0 is no command for an ordinary station: answered the same way, no tag.
    EXPECT_EQ(dispatch(h, "0"), replyThenPrompt("MSG144[]"));
    EXPECT_EQ(h.session.sessionTags, "");
}

TEST_F(DispatchTest, RemoteSysopIsRefusedWith142UntilThePassword) {
    Host& h = logIn();
    h.session.remoteSysop = true;
    EXPECT_EQ(dispatch(h, "H"), replyThenPrompt("MSG142[]"));
    EXPECT_EQ(dispatch(h, "v"), replyThenPrompt("MSG142[]"));
}

TEST_F(DispatchTest, UnfinishedPersonalSettingsAreRefusedWith143) {
    station.setSetting(51, "1");
    Host& h = logIn();
    h.session.sessionRegistrationState = "0";
    EXPECT_EQ(dispatch(h, "V"), replyThenPrompt("MSG143[]"));
    EXPECT_EQ(h.session.sessionTags, "");
}

TEST_F(DispatchTest, ChatTextIsLeftAlone) {
    Host& h = logIn();
    h.session.sessionMode = SessionMode::kChat;
    EXPECT_TRUE(dispatch(h, "cmd:hello").empty());
    EXPECT_EQ(h.currentLine, "cmd:hello\r\n");
}

TEST_F(DispatchTest, PerCommandFlagsStartClear) {
    Host& h = logIn();
    h.session.ownOnly = true;
    h.session.noOwnMessages = true;
    dispatch(h, "V");
    EXPECT_FALSE(h.session.ownOnly);
    EXPECT_FALSE(h.session.noOwnMessages);
}

}  // namespace
}  // namespace host
