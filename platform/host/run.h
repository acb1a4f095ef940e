// The program's run with every way it can end: its exit code and the report
// for the user.
#pragma once

#include <string>

namespace host {

// Exit code for an internal failure of Tesmor itself (EX_SOFTWARE).
constexpr int ExitInternal = 70;

struct RunOutcome {
    int exitCode = 0;
    std::string report;  // one line for standard error; empty when there is nothing to say
};

// Runs the program to its end, whatever way it ends (a normal return, Halt, a
// fatal run-time error, a wait that can never end, an internal error), then the
// exit procedures. The terminal is left to the caller.
RunOutcome RunProgram(void (*programMain)());

}  // namespace host
