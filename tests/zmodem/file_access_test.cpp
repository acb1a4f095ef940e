#include "zmodem/file_access.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "tests/platform/dos/dos_fixture.h"
#include "zmodem/file_dates.h"
#include "support/file_size_limit.h"

namespace {

using dos_test::ReadHost;

// I/O checking stays on, as in the program: an error that escaped an operation
// would end the test with a run-time halt.
class FileAccessTest : public dos_test::DosTest {};

TEST_F(FileAccessTest, BlocksWrittenSeekedAndReadBack) {
    std::array<uint8_t, 300> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
    dos::File file;
    ASSERT_TRUE(FileAccess::CreateFile(file, "RECV.BIN"));
    EXPECT_TRUE(FileAccess::WriteBlock(file, out.data(), out.size()));
    EXPECT_TRUE(FileAccess::SeekFile(file, 100));

    std::array<uint8_t, 150> in{};
    uint16_t actual = 0;
    EXPECT_TRUE(FileAccess::ReadBlock(file, in.data(), in.size(), actual));
    EXPECT_EQ(actual, 150);
    EXPECT_EQ(in[0], out[100]);
    EXPECT_EQ(in[149], out[249]);
    EXPECT_TRUE(FileAccess::ReadBlock(file, in.data(), in.size(), actual));  // near the end: short, no error
    EXPECT_EQ(actual, 50);
    EXPECT_EQ(in[49], out[299]);
    EXPECT_TRUE(FileAccess::ReadBlock(file, in.data(), in.size(), actual));  // at the end
    EXPECT_EQ(actual, 0);
    FileAccess::CloseFile(file);
    EXPECT_EQ(runtime::IoResult(), 0);

    // Opened again for reading and writing, at position 0, whatever FileMode
    // was left at by other code; FileMode itself is left alone.
    dos::SetFileMode(dos::FileModeRead);
    ASSERT_TRUE(FileAccess::OpenFile(file, "recv.bin"));
    EXPECT_EQ(dos::FileMode(), dos::FileModeRead);
    const uint8_t marker = 0xAA;
    EXPECT_TRUE(FileAccess::WriteBlock(file, &marker, 1));
    EXPECT_TRUE(FileAccess::SeekFile(file, 0));
    EXPECT_TRUE(FileAccess::ReadBlock(file, in.data(), 2, actual));
    EXPECT_EQ(actual, 2);
    EXPECT_EQ(in[0], marker);
    EXPECT_EQ(in[1], out[1]);
    FileAccess::CloseFile(file);
    EXPECT_EQ(ReadHost(Host("RECV.BIN")).size(), 300u);
    EXPECT_EQ(runtime::IoResult(), 0);
}

TEST_F(FileAccessTest, CreateFileEmptiesAnExistingFile) {
    MakeFile("old.bin", "what was there before");
    dos::File file;
    ASSERT_TRUE(FileAccess::CreateFile(file, "OLD.BIN"));
    FileAccess::CloseFile(file);
    EXPECT_EQ(ReadHost(Host("old.bin")), "");
}

// Every failure is False with nothing left pending, and a file whose opening
// failed is refused by the rest without harm.
TEST_F(FileAccessTest, FailuresAreFalseAndLeaveNoErrorPending) {
    MakeFile("ro.txt", "read only");
    ::chmod(Host("ro.txt").c_str(), 0444);
    MakeFile("open.bin", "12345");
    std::array<uint8_t, 8> buffer{};
    uint16_t actual = 99;

    dos::File file;
    EXPECT_FALSE(FileAccess::OpenFile(file, "missing.bin"));
    EXPECT_EQ(runtime::IoResult(), 0);
    EXPECT_FALSE(FileAccess::OpenFile(file, "ro.txt"));  // not even to send it: DOS opens it for writing
    EXPECT_EQ(runtime::IoResult(), 0);
    EXPECT_FALSE(FileAccess::CreateFile(file, "nodir\\new.bin"));
    EXPECT_EQ(runtime::IoResult(), 0);
    EXPECT_FALSE(FileAccess::CreateFile(file, "ro.txt"));
    EXPECT_EQ(runtime::IoResult(), 0);
    EXPECT_EQ(ReadHost(Host("ro.txt")), "read only");

    EXPECT_FALSE(FileAccess::ReadBlock(file, buffer.data(), buffer.size(), actual));
    EXPECT_EQ(actual, 0);
    EXPECT_FALSE(FileAccess::WriteBlock(file, buffer.data(), buffer.size()));
    EXPECT_FALSE(FileAccess::SeekFile(file, 0));
    FileAccess::SetFileTime(file, dos::PackTime({1993, 6, 15, 20, 30, 10}));
    FileAccess::CloseFile(file);
    EXPECT_EQ(runtime::IoResult(), 0);

    ASSERT_TRUE(FileAccess::OpenFile(file, "open.bin"));
    EXPECT_FALSE(FileAccess::SeekFile(file, -1));
    EXPECT_EQ(runtime::IoResult(), 0);
    FileAccess::CloseFile(file);
    FileAccess::CloseFile(file);  // closing twice is an error, and discarded
    EXPECT_EQ(runtime::IoResult(), 0);
}

// An error that earlier unchecked code left pending is not charged to the next
// operation: the open works, says so, and the file is usable.
TEST_F(FileAccessTest, AnOlderPendingErrorDoesNotFailTheNextCall) {
    MakeFile("data.bin", "abc");
    {
        runtime::IoCheckOff unchecked;
        dos::File stray;
        dos::Assign(stray, "missing.bin");
        dos::Reset(stray);
    }
    dos::File file;
    ASSERT_TRUE(FileAccess::OpenFile(file, "data.bin"));
    std::array<uint8_t, 8> buffer{};
    uint16_t actual = 0;
    EXPECT_TRUE(FileAccess::ReadBlock(file, buffer.data(), buffer.size(), actual));
    EXPECT_EQ(actual, 3);
    FileAccess::CloseFile(file);
    EXPECT_EQ(runtime::IoResult(), 0);
}

// A host file size limit cuts the write short, as a full disk does.
TEST_F(FileAccessTest, WriteBlockOnAFullDiskIsFalse) {
    support::FileSizeLimit limit(100);
    ASSERT_TRUE(limit.Set());

    std::array<uint8_t, 64> bytes{};
    dos::File file;
    const bool created = FileAccess::CreateFile(file, "full.bin");
    const bool first = FileAccess::WriteBlock(file, bytes.data(), bytes.size());
    const bool second = FileAccess::WriteBlock(file, bytes.data(), bytes.size());
    FileAccess::CloseFile(file);
    const uint16_t pending = runtime::IoResult();
    limit.Lift();

    EXPECT_TRUE(created);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(pending, 0);
}

TEST_F(FileAccessTest, FindFileMatchesOrdinaryFilesOnly) {
    MakeDir("SUB");
    MakeFile(".hidden", "h");
    MakeFile("b.dat", "bbbbb");
    MakeFile("a.dat", "aaa");
    MakeFile("ro.txt", "read only");
    ::chmod(Host("ro.txt").c_str(), 0444);

    struct Hit {
        const char* pattern;
        const char* name;
        int32_t size;
    };
    const Hit hits[] = {
        {"*.dat", "a.dat", 3},      // the first in directory order
        {"C:\\B.DAT", "b.dat", 5},  // no path in the name, given as the directory has it
        {"ro.txt", "ro.txt", 9},    // read-only files are found
        {"*.*", "a.dat", 3},        // neither the hidden file nor the directory
    };
    for (const Hit& hit : hits) {
        std::string name;
        int32_t size = -1;
        uint32_t time = 0;
        EXPECT_TRUE(FileAccess::FindFile(hit.pattern, name, size, time)) << hit.pattern;
        EXPECT_EQ(name, hit.name) << hit.pattern;
        EXPECT_EQ(size, hit.size) << hit.pattern;
        EXPECT_NE(time, 0u) << hit.pattern;
    }

    for (const char* miss : {"SUB", ".hidden", "none.*", "nodir\\*.*", ""}) {
        std::string name = "KEPT";
        int32_t size = 1234;
        uint32_t time = 5678;
        EXPECT_FALSE(FileAccess::FindFile(miss, name, size, time)) << miss;
        EXPECT_EQ(name, "KEPT") << miss;
        EXPECT_EQ(size, 1234) << miss;
        EXPECT_EQ(time, 5678u) << miss;
    }
    EXPECT_EQ(runtime::IoResult(), 0);
}

// How the engine will use the two modules together: the receiver stamps a file
// with the sender's octal date just before closing it, and a later send of the
// file finds that date and gives the same octal text back.
TEST_F(FileAccessTest, AStampedDateIsWhatASenderFinds) {
    const std::string sent = "05407430522";  // 1993-06-15 20:30:10
    ASSERT_TRUE(FileDates::OctalTimeFits(sent));
    const std::array<uint8_t, 4> data{1, 2, 3, 4};
    dos::File file;
    ASSERT_TRUE(FileAccess::CreateFile(file, "STAMPED.BIN"));
    EXPECT_TRUE(FileAccess::WriteBlock(file, data.data(), 2));
    FileAccess::SetFileTime(file, FileDates::OctalToPackedTime(sent));
    EXPECT_TRUE(FileAccess::WriteBlock(file, data.data() + 2, 2));  // writing on after it does not undo it
    FileAccess::CloseFile(file);
    EXPECT_EQ(runtime::IoResult(), 0);

    std::string name;
    int32_t size = 0;
    uint32_t time = 0;
    ASSERT_TRUE(FileAccess::FindFile("stamped.bin", name, size, time));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(time, dos::PackTime({1993, 6, 15, 20, 30, 10}));
    EXPECT_EQ(FileDates::PackedTimeToOctal(time), sent);
}

}  // namespace

namespace {

// The sender's open: a read-only file is opened and read; writing is refused.
TEST_F(FileAccessTest, AFileOpenedForReadingIsReadEvenWhenReadOnly) {
    MakeFile("ro.txt", "read only");
    ::chmod(Host("ro.txt").c_str(), 0444);
    dos::File file;
    ASSERT_TRUE(FileAccess::OpenFileForReading(file, "RO.TXT"));
    std::array<uint8_t, 16> in{};
    uint16_t actual = 0;
    EXPECT_TRUE(FileAccess::ReadBlock(file, in.data(), in.size(), actual));
    EXPECT_EQ(std::string(in.begin(), in.begin() + actual), "read only");
    EXPECT_FALSE(FileAccess::WriteBlock(file, in.data(), 1));
    FileAccess::CloseFile(file);
    EXPECT_EQ(ReadHost(Host("ro.txt")), "read only");
    EXPECT_FALSE(FileAccess::OpenFileForReading(file, "missing.txt"));
    EXPECT_EQ(runtime::IoResult(), 0);
}

}  // namespace
