// Test support: a fresh host directory as drive C: (the start directory), with
// the run-time reset, removed again at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/dos/drives.h"
#include "platform/runtime/runtime.h"

namespace setup_test {

class TempDrive {
public:
    TempDrive() {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("tesmor-config-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(root_);
        runtime::Init();
        dos::ResetDrives(root_.string());
    }
    ~TempDrive() {
        // Later tests find C: where a fresh start would put it.
        dos::ResetDrives(std::filesystem::current_path().string());
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path MakeDir(const std::string& relative) const {
        std::filesystem::create_directories(root_ / relative);
        return root_ / relative;
    }

private:
    std::filesystem::path root_;
};

inline std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace setup_test
