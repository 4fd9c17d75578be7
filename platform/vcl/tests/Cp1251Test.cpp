/*
 * Converts Cyrillic text with the number sign from UTF-8 to the single-byte code page and back
 * again.
 */
#include "platform/vcl/Cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1251, RoundTripAndReplacement) {
    EXPECT_EQ(platform::vcl::utf8ToCp1251("Импорт №1"), "\xC8\xEC\xEF\xEE\xF0\xF2 \xB9"
                                                        "1");
    EXPECT_EQ(platform::vcl::cp1251ToUtf8("\xC8\xEC\xEF\xEE\xF0\xF2 \xB9"
                                          "1"),
              "Импорт №1");
    // The three UTF-8 bytes of one character become a single '?'.
    EXPECT_EQ(platform::vcl::utf8ToCp1251("a\xE4\xB8\xAD"
                                          "b"),
              "a?b")
        << "CJK has no 1251 byte";
    EXPECT_EQ(platform::vcl::utf8ToCp1251("\xFF\xC3"), "??") << "malformed UTF-8";
}

} // namespace
