#include "platform/line/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/machine/machine.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LineTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine::Reset(machine::ClockKind::Virtual);
        path_ = ::testing::TempDir() + "tesmor-trace-test.txt";
    }
    void TearDown() override {
        line::trace::Close();
        std::remove(path_.c_str());
    }
    std::string path_;
};

TEST_F(LineTraceTest, LinesCarryTimePortDirectionHexAndText) {
    std::string error;
    ASSERT_TRUE(line::trace::Open(path_, error)) << error;
    line::trace::Byte(1, line::trace::Direction::Received, 'A');
    machine::WaitUntil(1500 * machine::Microsecond);
    line::trace::Byte(2, line::trace::Direction::Sent, 0x0D);
    line::trace::Byte(2, line::trace::Direction::Sent, 0xFF);
    machine::WaitUntil(2 * machine::Second + 5 * machine::Microsecond);
    line::trace::ModemLines(1, "DCD on");
    line::trace::Note(3, "dial host\r\n:23");
    line::trace::Close();

    const std::string text = ReadFile(path_);
    EXPECT_EQ(text,
              "0.000000 COM1 < 41 A\n"
              "0.001500 COM2 > 0d .\n"
              "0.001500 COM2 > ff .\n"
              "2.000005 COM1 DCD on\n"
              "2.000005 COM3 # dial host..:23\n");
}

TEST_F(LineTraceTest, NothingIsWrittenWhenClosed) {
    line::trace::Byte(1, line::trace::Direction::Received, 'A');  // no trace open: harmless
    EXPECT_FALSE(line::trace::IsOpen());
    std::string error;
    EXPECT_FALSE(line::trace::Open("/nonexistent-dir/trace.txt", error));
    EXPECT_NE(error.find("cannot open trace file /nonexistent-dir/trace.txt"), std::string::npos) << error;
    EXPECT_FALSE(line::trace::IsOpen());
}

}  // namespace
