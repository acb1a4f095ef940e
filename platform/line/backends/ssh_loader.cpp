// ssh: lines through the SSH module (ssh_module.h), loaded on first use.
// Two places are looked at, both fixed by where the program itself is: its
// own directory (a build tree) and the library directory it was installed
// with. Never the current directory, nor a search path from the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/line/backends/backends.h"
#include "platform/line/backends/ssh_module.h"

namespace line::detail {
namespace {

constexpr const char* OwnPath = "/proc/self/exe";
// Never unloaded once loaded: its code runs every SSH line, and libssh's
// crypto keeps state of its own for the whole run.
const SshModule* module_ = nullptr;

// The directory of the running program, with symbolic links resolved.
std::string OwnDirectory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink(OwnPath, path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string text(path, static_cast<size_t>(length));
    const size_t slash = text.rfind('/');
    if (text.front() != '/' || slash == std::string::npos) return {};
    return text.substr(0, slash == 0 ? 1 : slash);
}

// dlerror() names the file first; the message names it once.
std::string Problem(const std::string& path, const char* reason) {
    std::string why = reason != nullptr ? reason : "unknown error";
    const std::string prefix = path + ": ";
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    return "cannot load the SSH module " + path + ": " + why;
}

const SshModule* Load(std::string& error) {
    if (module_ != nullptr) return module_;
    const std::string own = OwnDirectory();
    if (own.empty()) {
        error = std::string("cannot load the SSH module: ") + OwnPath + " gives no directory";
        return nullptr;
    }
    // The first place that holds one is the one loaded: a build tree's
    // broken module is reported, not passed over for an installed one of
    // another build. With none, the installed place is the one named.
    // `own` has its links resolved, so its ".." are exactly its parents.
    const std::vector<std::string> places = {
        own + "/" + SshModuleName,
        std::filesystem::path(own + "/" + TESMOR_MODULE_DIR_FROM_BINARY + "/" + SshModuleName).lexically_normal()};
    std::string path = places.back();
    for (const std::string& place : places) {
        if (::access(place.c_str(), F_OK) == 0) {
            path = place;
            break;
        }
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = Problem(path, ::dlerror());
        return nullptr;
    }
    using Entry = const SshModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, SshModuleEntry));
    if (entry == nullptr) {
        error = Problem(path, ::dlerror());
        ::dlclose(handle);
        return nullptr;
    }
    const SshModule* found = entry();
    if (found == nullptr || found->version == nullptr || std::strcmp(found->version, SshModuleVersion) != 0) {
        error = "cannot load the SSH module " + path + ": built for tesmor " +
                (found != nullptr && found->version != nullptr ? found->version : "?") + ", this is tesmor " +
                SshModuleVersion;
        ::dlclose(handle);
        return nullptr;
    }
    module_ = found;
    return module_;
}

}  // namespace

std::unique_ptr<Backend> CreateSsh(const std::string& user, const Endpoint& endpoint, std::string& error) {
    const SshModule* module = Load(error);
    if (module == nullptr) return nullptr;
    return module->create(user, endpoint, error);
}

// Without the module loaded there is no SSH line to tell.
void SshAreaChanged() {
    if (module_ != nullptr) module_->areaChanged();
}

}  // namespace line::detail
