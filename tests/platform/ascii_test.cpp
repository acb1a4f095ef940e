#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace {

// Only a..z change; the bytes around them and the upper half stay, so a DOS
// name with a code page 437 letter is matched exactly.
TEST(AsciiTest, OnlyLettersHaveACase) {
    const struct {
        char in, out;
    } cases[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'`', '`'}, {'{', '{'},
                 {'@', '@'}, {'[', '['}, {'5', '5'}, {'\x84', '\x84'}, {'\xE4', '\xE4'}};
    for (const auto& c : cases) EXPECT_EQ(ascii::Upper(c.in), c.out) << static_cast<int>(c.in);
}

TEST(AsciiTest, ComparisonsIgnoreCaseOnly) {
    EXPECT_TRUE(ascii::EqualNoCase("Tesmor.cfg", "TESMOR.CFG"));
    EXPECT_FALSE(ascii::EqualNoCase("TESMOR.CF", "TESMOR.CFG"));
    EXPECT_FALSE(ascii::EqualNoCase("a[", "A{"));
    EXPECT_TRUE(ascii::StartsWithNoCase("TCP:host:23", "tcp:"));
    EXPECT_TRUE(ascii::StartsWithNoCase("tcp:", "tcp:"));
    EXPECT_FALSE(ascii::StartsWithNoCase("tc", "tcp:"));
    EXPECT_FALSE(ascii::StartsWithNoCase("telnet:x", "tcp:"));
}

}  // namespace
