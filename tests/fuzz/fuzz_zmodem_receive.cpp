// The receiver given any file information a sender could offer: no crash, the
// transfer ends, and nothing is written outside the download directory,
// whatever the name holds (drives, directories, dots, device names).
//
// The first byte says whether the sender asks to resume; the rest is the
// file information, sent in a sound ZFILE frame, followed by a little data, a
// ZEOF and the end of the batch.
// Smoke run: fuzz_zmodem_receive -runs=2000
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_zmodem.h"
#include "platform/dos/dos.h"
#include "zmodem/zmodem_peer.h"
#include "zmodem/zmodem_receive.h"

namespace fs = std::filesystem;
using namespace zmodem_peer;

namespace {

constexpr uint8_t ResumeBit = 0x01;
constexpr uint8_t Resume = 3;
constexpr uint8_t Binary = 1;
constexpr size_t InfoRoom = 1024;
const char* const DownloadDir = "C:\\A\\B\\DL";

fs::path& Root() {
    static fs::path root;
    return root;
}

// C: on a private directory with the download directory two levels down, so a
// name that climbs out would land where it can be seen.
void Prepare() {
    if (Root().empty()) {
        std::string pattern = (fs::temp_directory_path() / "tesmor-fuzz-recv-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fuzz_zmodem::Fail("no temporary directory");
        Root() = pattern;
        fs::create_directories(Root() / "a" / "b" / "dl");
    }
    for (const auto& entry : fs::directory_iterator(Root() / "a" / "b" / "dl")) fs::remove_all(entry.path());
    dos::Init(Root().string());
}

void CheckNothingOutside() {
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
        const fs::path relative = fs::relative(entry.path(), Root());
        const std::string text = relative.string();
        if (text == "a" || text == "a/b" || text == "a/b/dl") continue;
        if (text.rfind("a/b/dl/", 0) == 0 && relative.parent_path() == "a/b/dl" && entry.is_regular_file()) continue;
        std::fprintf(stderr, "fuzz_zmodem_receive: written outside: %s\n", text.c_str());
        fuzz_zmodem::Fail("a file outside the download directory");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > InfoRoom + 1) return 0;
    Prepare();
    const uint8_t option = (data[0] & ResumeBit) ? Resume : Binary;
    const Bytes info(data + 1, data + size);
    const Bytes stream = BinHeader(FormBin32, FILE_, {0, 0, 0, option}) + Subpacket(FormBin32, info, EndW) +
                         BinHeader(FormBin32, DATA, Pos(0)) + Subpacket(FormBin32, Text("fuzz data"), EndE) +
                         BinHeader(FormBin32, EOF_, Pos(9)) + HexHeader(FIN, Pos(0)) + Text("OO");
    fuzz_zmodem::StartLine(stream.data(), stream.size());
    try {
        ZmodemEngine::ZmodemReceive(DownloadDir, 1, fuzz_zmodem::LineBaud);
    } catch (const machine::Stuck& stuck) {
        std::fprintf(stderr, "fuzz_zmodem_receive: %s\n", stuck.what);
        fuzz_zmodem::Fail("a wait nothing could end");
    }
    CheckNothingOutside();
    return 0;
}
