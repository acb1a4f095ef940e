// The ZMODEM engine's way to the disk: eight file operations over the DOS byte
// files, each with I/O checking off. Every operation consumes the pending I/O
// error, so none ever stops the program and on return none is pending; the
// caller decides on the Boolean alone. The module keeps no state.
//
// A file variable is a dos::File (record size 1: positions and counts are in
// bytes), owned by the caller. After a failed OpenFile or CreateFile it is not
// open; the other operations then return False (or do nothing) harmlessly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/files.h"

namespace FileAccess {

// Opens an existing file for reading and writing (DOS access mode 2, whatever
// FileMode holds), at position 0. A read-only file is not opened.
bool OpenFile(dos::File& file, std::string_view name);
// Opens an existing file for reading only (DOS access mode 0), at position 0:
// the sender's way, so that a read-only file can be sent.
bool OpenFileForReading(dos::File& file, std::string_view name);
// Creates the file with the normal attribute, or truncates an existing one, for
// reading and writing.
bool CreateFile(dos::File& file, std::string_view name);
// Closes the file; the outcome is discarded.
void CloseFile(dos::File& file);
// Moves to a byte offset from the start.
bool SeekFile(dos::File& file, int32_t position);
// True only when all `count` bytes were written (a full disk gives False).
bool WriteBlock(dos::File& file, const void* buffer, uint16_t count);
// Reads up to `count` bytes; `actual` gets how many came (fewer near the end of
// the file, 0 at the end: still True). Only a DOS error gives False.
bool ReadBlock(dos::File& file, void* buffer, uint16_t count, uint16_t& actual);
// The first ordinary file (archive mask: read-only files too, never hidden or
// system files, directories or the label) that matches the pattern, with its
// name as the directory gives it (no path), its size and its packed date-time.
// On False the three outputs are left as they were.
bool FindFile(std::string_view pattern, std::string& name, int32_t& size, uint32_t& time);
// Gives the open file a packed date-time, which the directory keeps from the
// close on, so it is called just before CloseFile. The outcome is ignored.
void SetFileTime(dos::File& file, uint32_t time);

}  // namespace FileAccess
