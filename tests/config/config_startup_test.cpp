// The configuration file as start-up meets it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/terminal_core.h"
#include "config/config_file.h"
#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "serial/async_port.h"
#include "setup_screens.h"
#include "support/scripted_line.h"
#include "temp_drive.h"

namespace {

using setup_test::Cells;
using setup_test::KeyScript;

// The machine is booted before the drive and the serial driver are set up, and the scripted line
// is attached to port 1 only after AsyncInit. SetUp leaves the setup record alone, since filling
// it is StartUp's part.
class ConfigStartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        drive = std::make_unique<setup_test::TempDrive>();
        AsyncPort::AsyncInit();
        support::AttachScripted(1);
        Capture::ResetCapture(capture);
    }
    void TearDown() override { AsyncPort::ShutdownPort(); }
    std::unique_ptr<setup_test::TempDrive> drive;
    Setup::SetupRecord setup;
    Capture::CaptureBuffer capture;
};

TEST_F(ConfigStartUpTest, MissingFileSaysSoAndRunsTheMenu) {
    int bells = 0;
    // The hook holds a reference to the local count, so it has to be cleared before the test
    // returns.
    console::SetBellHook([&] { ++bells; });
    KeyScript script;
    script.Type("y").Then([&] {
        EXPECT_EQ(bells, 2);
        EXPECT_EQ(Cells(3, 3, 48), "                            Tesmor Modem Setup");
        setup_test::PushEsc();
    });
    TerminalCore::StartUp(setup, capture);
    console::SetBellHook(nullptr);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Cells(5, 1, 22), "Config File NOT Found!");
    EXPECT_EQ(setup.BaudRate, 1200) << "the defaults stay";
    EXPECT_TRUE(AsyncPort::PortOpen) << "leaving the menu opens the port through the terminal";
}

TEST_F(ConfigStartUpTest, SavedFileIsLoadedFromTheStartDirectory) {
    Setup::SetupRecord saved;
    Setup::SetDefaults(saved);
    saved.BaudRate = 57600;
    // The file is saved under FilesPath, so the root is given here to put it where StartUp looks.
    // The record is separate from the fixture's, so 57600 can reach setup only through the file.
    saved.FilesPath = "C:\\";
    ConfigFile::SaveConfig(saved);
    keyboard::PushText("Y");
    TerminalCore::StartUp(setup, capture);
    EXPECT_EQ(Cells(5, 1, 18), "Loading Load Setup");
    EXPECT_EQ(setup.BaudRate, 57600);
}

TEST_F(ConfigStartUpTest, LetterInANumberEndsTheRunWith106) {
    // The second line has the letter O between 2 and 0, so it cannot be read as a number, while
    // the first line can.
    setup_test::WriteHostFile(drive->Root() / "Tesmor.CFG", "1\r\n12O0\r\n");
    keyboard::PushText("y");
    try {
        TerminalCore::StartUp(setup, capture);
        // Getting here means StartUp returned without throwing, and the checks in the catch block
        // would then be skipped unnoticed.
        ADD_FAILURE() << "start-up went on";
    } catch (const runtime::Halted& halted) {
        EXPECT_EQ(halted.code, 106);
        EXPECT_TRUE(halted.fatal);
    }
}

}  // namespace
