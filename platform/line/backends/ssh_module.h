// The SSH backend is a module of its own (tesmor-ssh.so, built from ssh.cpp
// and linked against libssh), loaded the first time an ssh: line is opened:
// a run without one never maps libssh and the crypto libraries it brings.
//
// The module's one entry point hands back the table below. The module calls
// back into the program for the services ssh.cpp uses (timers, the host
// sources, the resolver, trace, the user's terminal); the program exports
// exactly those (ssh_module.exports).
#pragma once

#include <memory>
#include <string>

#include "platform/line/backends/backends.h"

namespace line::detail {

struct SshModule {
    // SshModuleVersion as the module was built; any other is refused, as the
    // classes the two share may differ.
    const char* version;
    // Logs in before it returns (see CreateSsh in backends.h).
    std::unique_ptr<Backend> (*create)(const std::string& user, const Endpoint& endpoint, std::string& error);
    // The terminal area has changed: every SSH line tells its far end.
    void (*areaChanged)();
};

}  // namespace line::detail

// The entry point, by name for dlsym.
extern "C" const line::detail::SshModule* tesmor_ssh_module();
constexpr const char* SshModuleEntry = "tesmor_ssh_module";
// The module's file name, and the version both sides are built as (CMake
// defines TESMOR_VERSION for both).
constexpr const char* SshModuleName = "tesmor-ssh.so";
constexpr const char* SshModuleVersion = TESMOR_VERSION;
