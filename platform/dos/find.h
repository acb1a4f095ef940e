// Find first / find next over a host directory with DOS attribute masks.
//
// Attributes of a host entry: archive = a regular file, directory = a
// directory, read-only = a regular file not writable by us, hidden = a name
// starting with '.', system = anything else (devices, sockets, FIFOs). Normal
// files (no hidden, system or directory bit) always match; hidden, system and
// directory entries only when the mask has their bit. A mask of exactly 08h
// finds the drive's volume label alone, in any directory; a wider mask with 08h
// also finds it in the root directory. Sub-directories list "." and ".." first,
// the rest follows in name order. Names are given as the host has them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrVolumeId = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;
constexpr uint8_t AttrAnyFile = 0x3F;

struct SearchRec {
    uint8_t attr = 0;
    uint32_t time = 0;  // DOS packed local time
    int32_t size = 0;
    std::string name;

    // The entries still to come.
    struct Entry {
        uint8_t attr;
        uint32_t time;
        int32_t size;
        std::string name;
    };
    std::vector<Entry> pending;
    size_t next = 0;
};

// 0 found (the record holds the entry), 18 no more files, 3 path not found.
// Both set DosError().
uint16_t FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec);
uint16_t FindNext(SearchRec& rec);

// DOS wildcard matching, without regard to case: the name and the pattern are
// split at their last '.', and each half is matched on its own; '*' matches any
// run of characters, '?' one character or nothing at the end of its half. So
// "*.*" matches every name, also one without a dot, and "*." only those.
bool MatchPattern(std::string_view pattern, std::string_view name);

}  // namespace dos
