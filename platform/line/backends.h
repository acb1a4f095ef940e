// The backend factories behind line::Create, one file each.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/line.h"
#include "platform/line/net.h"

namespace line::detail {

std::unique_ptr<Backend> CreateNone();
std::unique_ptr<Backend> CreateLoopback();
std::unique_ptr<Backend> CreateExec(const std::string& command, std::string& error);
std::unique_ptr<Backend> CreatePty(std::string& error);
std::unique_ptr<Backend> CreateTty(const std::string& path, std::string& error);
// Where UUCP lock files go (/var/lock). Tests point it at a private folder,
// since pty numbers are reused between processes running side by side.
void SetLockDirectory(const std::string& directory);
// The host serial speed a tty line runs at for a UART rate: the nearest
// standard one by ratio (115200 / 1047 = 110.03 is 110).
uint32_t NearestStandardSpeed(uint32_t bitsPerSecond);
// Raw mode in the UART's line format: speed, data bits, parity (mark and space
// through CMSPAR), stop bits; local line, receiver on, no hang-up on close.
void MakeRawMode(struct termios& mode, const LineSettings& settings);
std::unique_ptr<Backend> CreateTcp(const Endpoint& endpoint, bool telnet, std::string& error);
std::unique_ptr<Backend> CreateListen(uint16_t port, std::string& error);

struct ModemOptions {
    bool answer = false;  // listen for calls
    uint16_t listenPort = 0;
};
std::unique_ptr<Backend> CreateModem(const ModemOptions& options, std::string& error);

}  // namespace line::detail
