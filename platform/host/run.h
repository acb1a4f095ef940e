// The process's top level: the command line, start-up, the program's run with
// every way it can end, and what is left on the user's terminal afterwards.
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

// The whole process: parse the options (help, version and bad options end here),
// boot the machine, take the terminal, run the program, give the terminal back,
// leave the program's last screen on it and report a fatal error.
int Main(int argc, char** argv, void (*programMain)());

}  // namespace host
