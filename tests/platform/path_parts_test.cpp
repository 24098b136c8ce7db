/*
 * Checks the helpers that split a path into parts by reading its text alone, with no look at the
 * file system. Each test walks a table of inputs and expected answers, where std::nullopt marks a
 * path that has no such part. Redundant slashes and "." components are dropped before a part is
 * taken, while ".." is kept as written and is never read as a name.
 */
#include "platform/path_parts.hpp"

#include <gtest/gtest.h>

TEST(PathParts, ParentAndFinalNameReadFromTheText)
{
    struct Case {
        char const* path;
        std::optional<std::string> parent;
        std::optional<std::string> name;
    };
    // "/a//b/./ready/." gives "/a/b" and "ready", and a bare name has an empty parent. "/" and ""
    // have neither part, while "a/.." keeps "a" as parent but has no name.
    Case const cases[] = {
        { "/a/b/ready", "/a/b", "ready" },
        { "/a/b/ready/", "/a/b", "ready" },
        { "/a//b/./ready/.", "/a/b", "ready" },
        { "/ready", "/", "ready" },
        { "/", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { "ready", "", "ready" },
        { "./ready", ".", "ready" },
        { "a/..", "a", std::nullopt },
        { ".", "", std::nullopt },
    };
    for (auto const& entry : cases) {
        auto const parent = platform::parent_folder(entry.path);
        // Presence is compared on its own first, so a parent missing on either side fails visibly
        // instead of being skipped by the check below.
        EXPECT_EQ(parent.has_value(), entry.parent.has_value()) << entry.path;
        if (parent && entry.parent) {
            EXPECT_EQ(parent->native(), *entry.parent) << entry.path;
        }
        EXPECT_EQ(platform::final_name(entry.path), entry.name) << entry.path;
    }
}

TEST(PathParts, ExtensionIsWhatFollowsTheLastDot)
{
    struct Case {
        char const* name;
        std::optional<std::string> extension;
    };
    // A single leading dot marks a hidden name, not an extension: ".exe" has none while "..exe"
    // has "exe". A name ending in a dot has an empty extension, which is distinct from none.
    Case const cases[] = {
        { "zarvo2.exe", "exe" },
        { "zarvo2.exe.bak", "bak" },
        { "zarvo2", std::nullopt },
        { ".exe", std::nullopt },
        { "..exe", "exe" },
        { "zarvo2.", "" },
        { "..", std::nullopt },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(platform::name_extension(entry.name), entry.extension) << entry.name;
}

TEST(PathParts, EntryPathDropsWhatFollowsTheLastName)
{
    struct Case {
        char const* path;
        std::optional<std::string> entry;
    };
    // Trailing slashes and "." after the last name are dropped, while an inner "." stays as
    // written. A path made only of "/" and ".", or ending in "..", names no entry of its own.
    Case const cases[] = {
        { "/a/link", "/a/link" },
        { "/a/link/", "/a/link" },
        { "/a/link/.", "/a/link" },
        { "/a/link//././/", "/a/link" },
        { "link/", "link" },
        { "./a", "./a" },
        { "a/./b", "a/./b" },
        { "/", std::nullopt },
        { "/.", std::nullopt },
        { ".", std::nullopt },
        { "./", std::nullopt },
        { "a/..", std::nullopt },
        { "a/../", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& entry : cases) {
        auto const path = platform::entry_path(entry.path);
        // The optional Path becomes an optional string so both sides have one type, and nullopt
        // matches nullopt.
        EXPECT_EQ(path ? std::optional(path->native()) : std::nullopt, entry.entry) << entry.path;
    }
}
