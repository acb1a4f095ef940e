#include "platform/host/run.h"

#include <exception>

#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"

namespace host {
namespace {

// DOS hands a program's exit code to its parent in one byte.
constexpr unsigned ExitCodeMask = 0xFF;
constexpr int FailureExitCode = 1;

}  // namespace

RunOutcome RunProgram(void (*programMain)()) {
    std::string internal;
    auto guarded = [&internal](auto&& step) {
        try {
            step();
        } catch (const runtime::Halted&) {
            // The run-time has recorded the code and whether it was an error.
        } catch (const machine::Stuck& stuck) {
            internal = std::string("tesmor: stuck: ") + stuck.what;
        } catch (const std::exception& error) {
            internal = std::string("tesmor: internal error: ") + error.what();
        } catch (...) {
            internal = "tesmor: internal error: an unknown exception";
        }
    };
    guarded(programMain);
    runtime::Halted end;
    guarded([&end] { end = runtime::RunExitProcs(); });

    RunOutcome outcome;
    if (!internal.empty()) {
        outcome.exitCode = ExitInternal;
        outcome.report = internal;
        return outcome;
    }
    outcome.exitCode = static_cast<int>(end.code & ExitCodeMask);
    if (end.fatal) {
        outcome.report = runtime::FormatRuntimeError(end.code);
        // An error whose number has a zero low byte must still not look like success.
        if (outcome.exitCode == 0) outcome.exitCode = FailureExitCode;
    }
    return outcome;
}

}  // namespace host
