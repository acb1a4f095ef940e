#include "app/bbs_replies.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/async_port.h"

namespace BbsReplies {
namespace {

constexpr size_t KindCount = 3;  // the kinds of AnsiBbs::ReplyKind

struct Slot {
    std::string text;
    uint64_t asked = 0;  // when it was asked for, so replies keep their order
    bool waiting = false;
};

Slot slots_[KindCount];
uint64_t asked_ = 0;
// The reply going to the ring now; once started it goes whole.
std::string current_;
size_t sent_ = 0;
// Slots waiting: Pump runs between every two received characters, nearly
// always with nothing to send.
size_t waiting_ = 0;

// The waiting reply asked for first, or nullptr.
Slot* Oldest() {
    Slot* oldest = nullptr;
    for (Slot& slot : slots_) {
        if (slot.waiting && (oldest == nullptr || slot.asked < oldest->asked)) oldest = &slot;
    }
    return oldest;
}

// Sends what may go now.
void Send() {
    for (;;) {
        while (sent_ < current_.size() && AsyncPort::TransmitRoom() > 0) {
            AsyncPort::SendByte(static_cast<uint8_t>(current_[sent_++]));
        }
        if (sent_ < current_.size()) return;
        // The next reply waits until the line has taken the last one.
        if (!AsyncPort::TransmitEmpty()) return;
        Slot* next = Oldest();
        if (next == nullptr) return;
        current_ = std::move(next->text);
        next->text.clear();
        next->waiting = false;
        --waiting_;
        sent_ = 0;
    }
}

}  // namespace

void Offer(AnsiBbs::ReplyKind kind, std::string_view reply) {
    const auto index = static_cast<size_t>(kind);
    if (index >= KindCount) return;
    Slot& slot = slots_[index];
    slot.text.assign(reply);
    slot.asked = ++asked_;
    if (!slot.waiting) ++waiting_;
    slot.waiting = true;
    Pump();
}

void Pump() {
    if ((sent_ == current_.size() && waiting_ == 0) || !AsyncPort::PortOpen) return;
    Send();
}

void Forget() {
    for (Slot& slot : slots_) {
        slot.text.clear();
        slot.waiting = false;
    }
    waiting_ = 0;
    current_.clear();
    sent_ = 0;
}

}  // namespace BbsReplies
