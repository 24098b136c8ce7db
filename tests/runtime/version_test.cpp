/*
 * Checks the strict version parser and the build ordering built on it. parse_version accepts only
 * three dot-separated runs of ASCII decimal digits, each fitting in 32 unsigned bits.
 * compare_build_versions is a less-than for sorting builds newest first, with text that does not
 * parse placed after every version.
 */
#include "runtime/version.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using runtime::compare_build_versions;
using runtime::parse_version;
using runtime::VersionTriple;

TEST(Version, ParsesExactlyThreeDecimalParts)
{
    struct Case {
        std::string text;
        std::optional<VersionTriple> expected;
    };
    // Leading zeros are allowed and do not count against the range: 00000000004294967295 still
    // parses to the largest 32-bit value, while 4294967296, one past it, fails. Signs, spaces,
    // empty or extra parts, letters and non-ASCII bytes all fail.
    std::vector<Case> const cases = {
        { "0.1.196", VersionTriple { 0, 1, 196 } },
        { "0.0.0", VersionTriple { 0, 0, 0 } },
        { "01.02.03", VersionTriple { 1, 2, 3 } },
        { "4294967295.0.4294967295", VersionTriple { 4294967295u, 0, 4294967295u } },
        { "00000000004294967295.1.2", VersionTriple { 4294967295u, 1, 2 } },
        { "4294967296.0.0", std::nullopt },
        { "99999999999999999999999.0.0", std::nullopt },
        { "1.2", std::nullopt },
        { "1.2.3.4", std::nullopt },
        { "1..3", std::nullopt },
        { ".1.2", std::nullopt },
        { "1.2.3.", std::nullopt },
        { "", std::nullopt },
        { " 1.2.3", std::nullopt },
        { "1.2.3 ", std::nullopt },
        { "1. 2.3", std::nullopt },
        { "+1.2.3", std::nullopt },
        { "-1.2.3", std::nullopt },
        { "v1.2.3", std::nullopt },
        { "1.2.3a", std::nullopt },
        { "1.2.3-beta", std::nullopt },
        { "1.2.\xD9\xA3", std::nullopt },
    };
    for (auto const& test : cases)
        EXPECT_EQ(parse_version(test.text), test.expected) << '"' << test.text << '"';
}

TEST(Version, BuildOrderIsNumericNewestFirstWithNonVersionsLast)
{
    EXPECT_TRUE(compare_build_versions("1.10.0", "1.9.0"));
    EXPECT_FALSE(compare_build_versions("1.9.0", "1.10.0"));
    EXPECT_TRUE(compare_build_versions("2.0.0", "1.99.99"));
    // 01.2.3 and 1.2.3 parse to the same triple, so neither comes before the other.
    EXPECT_FALSE(compare_build_versions("01.2.3", "1.2.3"));
    EXPECT_FALSE(compare_build_versions("1.2.3", "01.2.3"));
    EXPECT_TRUE(compare_build_versions("0.0.0", "junk"));
    EXPECT_FALSE(compare_build_versions("junk", "0.0.0"));
    EXPECT_FALSE(compare_build_versions("junk", "other junk"));

    std::vector<std::string> texts { "junk", "0.1.9", "1.2.3", "0.2.0", "01.2.3", "x", "0.1.10" };
    // Traced: 1.2.3 and 01.2.3 tie and keep their input order, 0.1.10 comes before 0.1.9 by
    // number, and junk and x, neither parsed, tie and stay in input order at the end.
    std::stable_sort(texts.begin(), texts.end(), compare_build_versions);
    EXPECT_EQ(texts, (std::vector<std::string> { "1.2.3", "01.2.3", "0.2.0", "0.1.10", "0.1.9", "junk", "x" }));
}
