// DOS files: text files and files of bytes, after the classic Pascal run-time.
//
// Every operation here is an I/O operation: its failure is reported through
// runtime::ReportIoError, so it is fatal at once while I/O checking is on and
// otherwise waits in IoResult() (see platform/runtime/runtime.h). Operations do
// not stop because an older error is pending; the first error is the one kept.
// Names are DOS paths (platform/dos/drives.h). "LPT1" and "PRN" name the printer
// and "NUL" the null device, in any directory; closing a file on the printer
// ends the print job (platform/dos/printer.h).
//
// Only regular files are opened: a directory or a host device under a drive is
// "file access denied" (5), so nothing can hang on a FIFO.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum class FileState : uint8_t { Unassigned, Closed, Input, Output, InOut };
enum class FileDevice : uint8_t { Disk, Printer, Null };

// What both kinds of file record hold.
struct FileCore {
    std::string name;  // the DOS name as assigned
    FileState state = FileState::Unassigned;
    FileDevice device = FileDevice::Disk;
    int handle = -1;     // host descriptor while open
    bool timeSet = false;  // a date set with SetFTime, stamped again at Close
    uint32_t time = 0;
};

// A text file: reading goes through a buffer; lines end at CR LF, LF or CR, and
// a ^Z (26) ends the text as it does on DOS. Writing is buffered and writes the
// bytes as given; WriteLn writes CR LF.
struct TextFile {
    FileCore core;
    std::vector<uint8_t> buffer;
    size_t position = 0;        // next byte in the buffer
    size_t filled = 0;          // bytes in the buffer
    bool hostEnd = false;       // the host has no more to give
    bool lineEndTaken = false;  // ReadChar just took a line end as CR

    TextFile() = default;
    ~TextFile();  // flushes and closes what is still open, reporting nothing
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
};

// A file of bytes (record size 1): every position and count is in bytes.
struct File {
    FileCore core;

    File() = default;
    ~File();  // closes what is still open, reporting nothing
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// ---- Both kinds ---------------------------------------------------------------------

// Binds a name; a file still open is closed first.
void Assign(TextFile& file, std::string_view name);
void Assign(File& file, std::string_view name);

// Delete or rename the file named by the record (which should be closed).
// Rename refuses an existing target (5) and another drive (17). RenameReplacing
// puts the file in the place of an existing one in one step, so a reader sees
// either the old file or the new one whole; a read-only target stays (5).
void Erase(TextFile& file);
void Erase(File& file);
void Rename(TextFile& file, std::string_view newName);
void Rename(File& file, std::string_view newName);
void RenameReplacing(TextFile& file, std::string_view newName);
void RenameReplacing(File& file, std::string_view newName);

// The date of an open file as DOS packed local time. These are DOS calls: they
// set DosError() (6 for a file that is not open), not the pending I/O error.
// SetFTime stamps the file at once and again when it is closed, as DOS writes it
// to the directory at the close.
void GetFTime(const TextFile& file, uint32_t& packed);
void GetFTime(const File& file, uint32_t& packed);
void SetFTime(TextFile& file, uint32_t packed);
void SetFTime(File& file, uint32_t packed);

// Whether `name` would open for reading (an existing regular file, or NUL).
// Not an I/O operation: it reports nothing and leaves a pending error alone.
bool FileExists(std::string_view name);

// ---- Text files -----------------------------------------------------------------------

void Reset(TextFile& file);    // open an existing file for reading
void Rewrite(TextFile& file);  // create, or truncate an existing file
void Append(TextFile& file);   // open an existing file for writing at its end
void Close(TextFile& file);    // writes what is buffered; a failure is 101
void Flush(TextFile& file);

// Reading (104 when the file is open for output, 103 when it is not open):
// The characters up to the line end, at most `capacity` of them; the rest of a
// longer line and the line end stay unread. Empty at the end of the file.
void ReadText(TextFile& file, std::string& text, size_t capacity);
// ReadText, then ReadLn.
void ReadLine(TextFile& file, std::string& text, size_t capacity);
// Skips to after the next line end. After a ReadChar that gave the line end as
// CR, it skips nothing more.
void ReadLn(TextFile& file);
// A number: blanks, control characters and line ends are skipped, then the
// characters up to the next blank, control character or end of file are taken
// as an integer (see runtime::Val). Not a number: 106, value 0. At the end of
// the file: 0 with no error.
int32_t ReadInt(TextFile& file);
// One character; a line end gives CR (13) and is taken whole; the end of the
// file gives ^Z (26).
char ReadChar(TextFile& file);
bool Eof(TextFile& file);
bool Eoln(TextFile& file);

// Writing (105 when the file is open for input, 103 when it is not open):
void WriteText(TextFile& file, std::string_view text);
void WriteChar(TextFile& file, char c);
void WriteInt(TextFile& file, int32_t value);
void WriteLn(TextFile& file);  // CR LF
void WriteLn(TextFile& file, std::string_view text);

// DOS raw mode for a device (no translation): everything here is raw already,
// so this only checks that the file is open.
void SetRawMode(TextFile& file);

// ---- Files of bytes ---------------------------------------------------------------------

// The access mode Reset uses: 0 read, 1 write, 2 read and write (the default).
constexpr uint8_t FileModeRead = 0;
constexpr uint8_t FileModeWrite = 1;
constexpr uint8_t FileModeReadWrite = 2;
uint8_t FileMode();
void SetFileMode(uint8_t mode);

// Opens an existing file with FileMode (12 for a mode other than 0-2; a file
// with the read-only attribute cannot be opened for writing: 5).
void Reset(File& file);
// Creates the file, or truncates an existing one, for reading and writing.
void Rewrite(File& file);
void Close(File& file);
void Seek(File& file, int32_t position);
int32_t FilePos(File& file);
int32_t FileSize(File& file);
bool Eof(File& file);
// Without `moved`, moving fewer bytes than asked is an error (100 on reading,
// 101 on writing); with it, a short count is no error (end of file, disk full).
void BlockRead(File& file, void* buffer, uint16_t count, uint16_t* moved = nullptr);
void BlockWrite(File& file, const void* buffer, uint16_t count, uint16_t* moved = nullptr);
// Cuts the file at the current position.
void Truncate(File& file);

}  // namespace dos
