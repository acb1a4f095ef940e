// Any bytes as Tesmor.CFG: loading ends normally or with the invalid-numeric-format
// error, and never crashes or reads out of bounds (ASan and UBSan watch).
// Smoke run: fuzz_config -runs=20000
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config_file.h"
#include "config/setup_record.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint16_t InvalidNumericFormat = 106;

std::string& Directory() {
    static std::string dir = [] {
        char pattern[] = "/tmp/tesmor-fuzz-config-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        return std::string(made);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Directory() + "/Tesmor.CFG";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    pc::BootVirtual();
    dos::ResetDrives(Directory());
    Setup::SetupRecord setup;
    Setup::SetDefaults(setup);
    try {
        ConfigFile::LoadConfig(setup);
    } catch (const runtime::Halted& halted) {
        if (halted.code != InvalidNumericFormat) {
            std::fprintf(stderr, "fuzz_config: unexpected run-time error %u\n", halted.code);
            __builtin_trap();
        }
    }
    return 0;
}
