/*
 * Checks UTF-8 validation on a table of byte strings, each marked valid or not, and checks the
 * lossy conversion that puts a replacement in place of ill-formed input while passing well-formed
 * text through unchanged.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

TEST(Text, Utf8Validity)
{
    struct Case {
        std::string text;
        bool valid;
    };
    std::vector<Case> const cases = {
        { "", true },
        { "plain", true },
        { "\xC3\xA9t\xC3\xA9", true },
        { "\xF0\x9F\x8E\xAE", true },
        { "\xE2\x80\xA6", true },
        { "\xC3", false },
        { "\xC0\xAF", false },
        { "\xED\xA0\x80", false },
        { "\xF4\x90\x80\x80", false },
        { "\xFF", false },
        { "ok\x80", false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(platform::is_valid_utf8(test.text), test.valid) << test.text;
}

TEST(Text, LossyConversionReplacesEachIllFormedSequence)
{
    // Plain ASCII comes back unchanged.
    EXPECT_EQ(platform::to_utf8_lossy("abc"), "abc");
    EXPECT_EQ(platform::to_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(platform::to_utf8_lossy("\xE2\x80x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(platform::to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}
