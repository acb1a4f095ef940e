#include "app/bbs_replies.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/terminal_fixture.h"
#include "screen/ansi_bbs.h"
#include "screen/ansi_terminal.h"

namespace {

class BbsRepliesTest : public app_test::TerminalFixture {
protected:
    void SetUp() override {
        TerminalFixture::SetUp();
        AnsiTerminal::SetEmulation(AnsiTerminal::Emulation::Bbs);
        AnsiTerminal::AnsiInit();
        AnsiBbs::SetReplySink(BbsReplies::Offer);
        BbsReplies::Forget();
    }
    void TearDown() override {
        AnsiBbs::SetReplySink(nullptr);
        AnsiTerminal::SetEmulation(AnsiTerminal::Emulation::Classic);
        TerminalFixture::TearDown();
    }
};

// A far end that asks for the cursor position at line rate, with a character
// after each request: every character arrives (receiving never waits for a
// reply), replies go whole and never more than the line carries, and the last
// one tells where the cursor was at the last request.
TEST_F(BbsRepliesTest, ARequestStreamAtLineRateLosesNothingAndGetsTheLatestAnswer) {
    constexpr int Requests = 600;
    std::string stream;
    for (int i = 0; i < Requests; ++i) stream += "\x1b[6nx";
    Receive(stream);
    Then([] {});  // let the line go quiet before leaving
    Run();

    int shown = 0;
    for (const char c : support::ScreenText()) shown += c == 'x' ? 1 : 0;
    EXPECT_EQ(shown, Requests);

    const std::string sent = far->SentText();
    const std::regex reply("\x1b\\[([0-9]+);([0-9]+)R");
    std::string rest = std::regex_replace(sent, reply, "");
    EXPECT_EQ(rest, "") << "not whole replies";
    const auto begin = std::sregex_iterator(sent.begin(), sent.end(), reply);
    const long replies = std::distance(begin, std::sregex_iterator());
    EXPECT_GT(replies, 1);
    EXPECT_LT(replies, Requests);  // a reply is longer than a request and its character
    std::smatch last;
    for (auto it = begin; it != std::sregex_iterator(); ++it) last = *it;
    // The terminal starts at row 3, column 1; the last request came after 599
    // characters: row 3 + 7, column 40.
    EXPECT_EQ(last[1].str(), "10");
    EXPECT_EQ(last[2].str(), "40");
}

// While the line cannot carry anything (CTS down), each kind keeps one
// waiting reply, the latest asked for; they go in the order asked once the
// line takes them, behind the reply already handed to the driver.
TEST_F(BbsRepliesTest, EachKindKeepsItsLatestReplyWhileTheLineIsHeld) {
    setup.CtsRts = 'Y';
    far->status.cts = false;
    Receive("\x1b[6na\x1b[5n\x1b[5n\x1b[cb\x1b[6nc\x1b[6n");
    Then([this] {
        EXPECT_EQ(far->SentText(), "");
        far->status.cts = true;
    });
    Then([] {});
    Run();
    EXPECT_EQ(far->SentText(), "\x1b[3;1R\x1b[0n\x1b[?1;0c\x1b[3;4R");
}

// A reply asked for while no line is open waits for one; one that Forget
// dropped never goes.
TEST_F(BbsRepliesTest, AReplyWaitsForAnOpenLineUnlessForgotten) {
    struct Case {
        bool forget;
        const char* sent;
    };
    for (const Case& c : {Case{false, "\x1b[0n"}, Case{true, ""}}) {
        SCOPED_TRACE(c.forget ? "forgotten" : "kept");
        AsyncPort::ShutdownPort();
        far->sent.clear();
        BbsReplies::Offer(AnsiBbs::ReplyKind::Status, "\x1b[0n");
        if (c.forget) BbsReplies::Forget();
        AsyncPort::InitBuffers(0, 0, 0, 0, 0);
        ASSERT_TRUE(AsyncPort::OpenPort(1, setup.BaudRate, 'N', 8, 1));
        BbsReplies::Pump();
        const size_t reply = std::string_view("\x1b[0n").size();
        machine::WaitFor([this, reply] { return far->sent.size() >= reply; }, machine::Now() + machine::Second);
        EXPECT_EQ(far->SentText(), c.sent);
    }
}

}  // namespace
