// Shared between the DOS services' own sources.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"

namespace dos {

// Entry to a DOS service: an instruction boundary (interrupts come in on the
// program's stack), then the service runs on its own stack.
class ServiceCall {
public:
    ServiceCall() : entered_((machine::Boundary(), true)) {}

private:
    bool entered_;
    runtime::SystemStack stack_;
};

// A DOS path resolved against the drive map.
struct ResolvedPath {
    char drive = 0;
    std::vector<std::string> parts;  // host names below the drive's root
    std::string host;                // the host path
    std::string parent;              // host path of the directory that holds it
    bool exists = false;             // the last component was found
    bool isDirectory = false;
    bool isRegular = false;
};

// Every directory on the way must exist; the last component need not. A name
// with a wildcard is never looked up (it does not exist). 0, 3 or 15.
uint16_t ResolvePath(std::string_view dosPath, ResolvedPath& out);
// Splits "X:\DIR\NAME" into the directory part ("X:\DIR\") and the name.
void SplitDosPath(std::string_view dosPath, std::string& directory, std::string& name);
bool HasWildcard(std::string_view name);
std::string JoinHost(const std::string& directory, const std::string& name);

// The host directory of a drive's current directory ("" when not mapped).
std::string CurrentHostDirectory(char drive);

// A DOS file with no write access for us, or with no write permission bit at all
// (so that the read-only attribute means the same to the superuser).
bool IsReadOnly(const std::string& hostPath);

enum class Access { Open, Create, Read, Write, Close, Other };
// errno to a DOS error number; ENOENT is 2 or 3 depending on whether the
// directory `parent` exists.
uint16_t FromErrno(int error, Access access, const std::string& parent);

// Device names that stand for devices in any directory.
enum class DeviceKind : uint8_t { None, Printer, Null };
DeviceKind DeviceName(std::string_view dosName);

// Packed DOS time of a host modification time.
uint32_t PackHostTime(int64_t seconds);
int64_t HostTimeOfPacked(uint32_t packed);

void SetDosError(uint16_t code);

// Waits up to `graceMs` for a child process to end, then ends it (SIGTERM, then
// SIGKILL after as long again) and reaps it. Sleeps in poll(); for the end of
// the run, when the machine need not go on. Returns its wait status.
int EndProcess(int pid, int graceMs);

// The default printer file LPT1.PRN lives in the start directory.
void SetPrinterStartDirectory(const std::string& directory);

void ResetFiles();
void ResetPrinter();
void ResetExec();
void ResetSpeaker();

}  // namespace dos
