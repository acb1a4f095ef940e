// Test support for the terminal core: a virtual PC with a scripted far end on
// COM1, drive C: on a fresh host directory, and keys typed whenever the program
// waits for one that nobody has typed yet.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "app/capture.h"
#include "app/terminal_core.h"
#include "config/setup_record.h"
#include "platform/bios/serial.h"
#include "platform/console/console.h"
#include "platform/devices/com.h"
#include "platform/devices/keyboard.h"
#include "platform/dos/drives.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "screen/ansi_terminal.h"
#include "serial/async_port.h"
#include "support/scripted_line.h"
#include "support/vm.h"

namespace app_test {

constexpr uint8_t Esc = 27;
constexpr uint8_t Bs = 8;

inline void PushKey(uint8_t c) { keyboard::Push(c, 0); }
inline void PushEsc() { keyboard::Push(Esc, keyboard::scan::Esc); }

class TerminalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        support::BootVirtualPc();
        runtime::Init();
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("tesmor-app-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(root_);
        dos::ResetDrives(root_.string());
        com::DetachAll();
        bios::InstallSerialService();
        far = support::AttachScripted(1);
        AsyncPort::AsyncInit();
        AnsiTerminal::AnsiInit();
        console::SetBellHook([this] { ++bells; });
        machine::SetIdleHandler([this] { return NextStep(); });
        Setup::SetDefaults(setup);
        Capture::ResetCapture(capture);
    }

    void TearDown() override {
        machine::SetIdleHandler(nullptr);
        console::SetBellHook(nullptr);
        AsyncPort::ShutdownPort();
        com::DetachAll();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Steps run one at a time, each when the program waits with nothing to do.
    void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void Type(std::string text) {
        Then([text] { keyboard::PushText(text); });
    }
    void Alt(char letter) {
        Then([letter] { keyboard::PushAlt(letter); });
    }
    void Exit() {
        Then([] {
            keyboard::PushAlt('X');
            keyboard::PushText("y");
        });
    }
    bool StepsDone() const { return steps_.empty(); }
    void Receive(std::string bytes) {
        Then([this, bytes] { far->Queue(bytes); });
    }
    // Opens the line with the record as the test left it, runs the terminal
    // through the scripted steps and leaves it with ALT X, Y.
    void Run() {
        ASSERT_TRUE(TerminalCore::OpenSerialPort(setup, capture));
        Exit();
        TerminalCore::TerminalLoop(setup, capture);
        EXPECT_TRUE(StepsDone());
    }

    std::filesystem::path HostPath(const std::string& name) const { return root_ / name; }
    bool HostFileExists(const std::string& name) const {
        return std::filesystem::exists(root_ / name);
    }
    std::string ReadHostFile(const std::string& name) const {
        std::ifstream in(root_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteHostFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(root_ / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    support::ScriptedLine* far = nullptr;
    Setup::SetupRecord setup;
    Capture::CaptureBuffer capture;
    int bells = 0;

private:
    bool NextStep() {
        if (steps_.empty()) return false;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        return true;
    }

    std::filesystem::path root_;
    std::deque<std::function<void()>> steps_;
};

}  // namespace app_test
