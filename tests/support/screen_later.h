// Test support: what a screen row shows a while from now, taken while the
// program waits (a message that a pause puts away again).
#pragma once

#include <string>

#include "platform/machine/machine.h"
#include "support/vm.h"

namespace support {

class RowLater final : public machine::TimedDevice {
public:
    RowLater(int row, machine::Nanos delay) : row_(row), due_(machine::Now() + delay) {
        machine::AddTimedDevice(this);
    }
    ~RowLater() override { machine::RemoveTimedDevice(this); }
    RowLater(const RowLater&) = delete;
    RowLater& operator=(const RowLater&) = delete;

    machine::Nanos NextEvent() override { return due_; }
    void RunDue() override {
        if (due_ > machine::Now()) return;
        due_ = machine::Never;
        text_ = RowText(row_);
    }
    // A clock source: the snapshot never counts as activity that ends a wait.
    bool IsClockSource() const override { return true; }
    const std::string& Text() const { return text_; }

private:
    int row_;
    machine::Nanos due_;
    std::string text_;
};

}  // namespace support
