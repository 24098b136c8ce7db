/*
 * Checks safe_entry_path, which turns an archive entry name into a relative path or refuses it.
 * Accepted names are split on both "/" and "\", lose their empty and "." parts and are joined with
 * "/". A refused name comes back as an error that quotes the whole name, with bytes that are not
 * UTF-8 shown as replacement characters. A part that is not UTF-8 gives a separate error without
 * the name, and the parts are judged left to right, so the first bad part picks the error.
 */
#include "runtime/archive_entry_path.hpp"

#include "support/case_names.hpp"

#include <gtest/gtest.h>

using runtime::safe_entry_path;

namespace {

// One accepted case: the raw entry name and the relative path expected from it.
struct AcceptedName {
    std::string name;
    std::string relative;
};

class AcceptedEntryName : public testing::TestWithParam<AcceptedName> { };

class UnsafeEntryName : public testing::TestWithParam<std::string> { };

}

// The path must match byte for byte, which also fixes "/" as the output separator:
// "data\\levels\\1.bin" must come out as "data/levels/1.bin".
TEST_P(AcceptedEntryName, GivesItsPlainNamesJoined)
{
    auto const result = safe_entry_path(GetParam().name);
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_EQ(result->native(), GetParam().relative);
}

// Worked case: "a\\/.\\\\b\\" splits into "a", "", ".", "", "b", "", and dropping the empty and
// "." parts leaves "a/b". A name that is nothing but "." or separators gives an empty path. Dots
// inside or at the start of a part, as in ".config" or "...x", are kept.
INSTANTIATE_TEST_SUITE_P(Names, AcceptedEntryName,
    testing::Values(AcceptedName { "game.exe", "game.exe" },
        AcceptedName { "data/levels/1.bin", "data/levels/1.bin" },
        AcceptedName { "data\\levels\\1.bin", "data/levels/1.bin" },
        AcceptedName { "./a/b", "a/b" },
        AcceptedName { "a//b/", "a/b" },
        AcceptedName { "a\\/.\\\\b\\", "a/b" },
        AcceptedName { "a/./b/.", "a/b" },
        AcceptedName { "", "" },
        AcceptedName { ".", "" },
        AcceptedName { "./", "" },
        AcceptedName { ".config/a..b", ".config/a..b" },
        AcceptedName { "...x/ y", "...x/ y" },
        AcceptedName { "\xC3\xA9t\xC3\xA9/\xE2\x9C\x93", "\xC3\xA9t\xC3\xA9/\xE2\x9C\x93" }),
    [](auto const& instance) { return test_support::case_name(instance.param.name); });

// The message quotes the name exactly as given, before any separator is rewritten or any part
// dropped.
TEST_P(UnsafeEntryName, IsRefusedWithTheWholeName)
{
    auto const result = safe_entry_path(GetParam());
    ASSERT_FALSE(result) << "accepted as " << result->native();
    EXPECT_EQ(result.error().messages(), std::vector<std::string> { "Unsafe archive entry: " + GetParam() });
}

// Refused: parent parts, rooted and drive-letter names, UNC and device prefixes, a colon in any
// part ("a/b:c", "1:x") and a part that ends in a dot or a space. "a/..." is refused because its
// last part ends in a dot, while the accepted "...x" does not end in one.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeEntryName,
    testing::Values("../x", "a/../b", "a\\..\\b", "a/..", "..", "/x", "\\x", "/", "C:/x", "C:x", "c:", "z:\\x",
        "//server/share/x", "\\\\server\\share\\x", "\\/server/share", "\\\\?\\C:\\x", "\\\\.\\COM1", "a/b:c",
        "1:x", "a:", "a/name.", "a/name./b", "a/name ", "a/name /b", "a/...", "a/ "),
    [](auto const& instance) { return test_support::case_name(instance.param); });

// The ".." part makes the name unsafe; the byte 0xFF only changes how the name is shown.
TEST(SafeEntryPath, ShowsANameThatIsNotUtf8WithReplacementCharacters)
{
    auto const result = safe_entry_path("../\xFF/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain_text(), "Unsafe archive entry: ../\xEF\xBF\xBD/x");

    // The drive prefix is refused even though the part after it is not UTF-8.
    auto const drive = safe_entry_path("C:\xFF");
    ASSERT_FALSE(drive);
    EXPECT_EQ(drive.error().chain_text(), "Unsafe archive entry: C:\xEF\xBF\xBD");
}

// Unlike the unsafe case, this message leaves the name out, and the rest of the name being
// acceptable does not help.
TEST(SafeEntryPath, RefusesANamePartThatIsNotUtf8)
{
    // Overlong and surrogate encodings are not UTF-8 either.
    for (std::string const name : { "a/\xFF", "\xC0\xAF", "a/b\xED\xA0\x80", "a/\xC3" }) {
        auto const result = safe_entry_path(name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().messages(), std::vector<std::string> { "Invalid archive entry name" }) << name;
    }
}

TEST(SafeEntryPath, TheFirstOffendingPartDecides)
{
    // The first part is not UTF-8, so this error wins over the ".." that follows it.
    auto const invalid_first = safe_entry_path("\xFF/../x");
    ASSERT_FALSE(invalid_first);
    EXPECT_EQ(invalid_first.error().message(), "Invalid archive entry name");

    // ".." comes before the bad byte, so the unsafe error is given and the bad byte is shown
    // replaced.
    auto const unsafe_first = safe_entry_path("a/../\xFF");
    ASSERT_FALSE(unsafe_first);
    EXPECT_EQ(unsafe_first.error().message(), "Unsafe archive entry: a/../\xEF\xBF\xBD");

    // The colon in the first part is found before the later part that is not UTF-8.
    auto const colon_first = safe_entry_path("a:b/\xFF");
    ASSERT_FALSE(colon_first);
    EXPECT_EQ(colon_first.error().message(), "Unsafe archive entry: a:b/\xEF\xBF\xBD");
}
