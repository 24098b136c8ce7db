/*
 * Checks the release notes text against its block layout and the splash images against their JPEG
 * frame headers. NotesReader walks the notes line by line, and each read asserts the kind it
 * expects. A test therefore reads the notes top to bottom as a series of heading, blank and bullet
 * calls. frame_header walks JPEG segments until it finds a start-of-frame.
 */
#include "ui/assets.hpp"
#include "ui/changelog_view.hpp"

#include "runtime/version.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ui::NoteLineKind;

// Reads the release notes block by block; each read checks its block's form.
class NotesReader {
public:
    explicit NotesReader(std::string_view notes)
        : m_lines(ui::split_note_lines(notes))
    {
    }

    bool at_end() const { return m_next == m_lines.size(); }

    std::string heading()
    {
        EXPECT_EQ(kind(), NoteLineKind::heading) << where();
        // The line is returned even when it is not a heading, so that later checks can print it.
        return std::string(take());
    }
    void blank()
    {
        // The notes must therefore end with an empty line, because a trailing line feed alone ends
        // the last line without adding one.
        EXPECT_FALSE(at_end()) << "the notes end before a blank line";
        EXPECT_EQ(kind(), NoteLineKind::blank) << where();
        take();
    }
    void bullets()
    {
        // At least one bullet is expected, and the loop then takes every bullet that follows.
        EXPECT_EQ(kind(), NoteLineKind::bullet) << where();
        while (kind() == NoteLineKind::bullet)
            take();
    }

private:
    NoteLineKind kind() const
    {
        // Reading past the end counts as blank, which stops the bullets loop at the end.
        return at_end() ? NoteLineKind::blank : ui::classify_note_line(m_lines[m_next]).kind;
    }
    std::string_view take()
    {
        return at_end() ? std::string_view {} : m_lines[m_next++];
    }
    std::string where() const { return "at line " + std::to_string(m_next + 1); }

    std::vector<std::string_view> m_lines;
    std::size_t m_next = 0;
};

TEST(ReleaseNotes, FollowTheSectionsAndEntriesForm)
{
    std::string_view const notes = ui::RELEASE_NOTES;
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), '\n');
    EXPECT_EQ(notes.find('\r'), std::string_view::npos);
    EXPECT_GT(notes.size(), 1200u);
    EXPECT_LT(notes.size(), 2000u);

    NotesReader reader(notes);
    EXPECT_EQ(reader.heading(), "Launcher " + std::string(ui::LAUNCHER_VERSION));
    reader.blank();
    reader.bullets();
    reader.blank();

    std::string const previous = reader.heading();
    ASSERT_TRUE(previous.starts_with("Launcher "));
    // Nine characters skip "Launcher " and leave the version text.
    auto const previous_version = runtime::parse_version(std::string_view(previous).substr(9));
    ASSERT_TRUE(previous_version) << previous;
    EXPECT_LT(*previous_version, *runtime::parse_version(ui::LAUNCHER_VERSION));
    reader.blank();
    reader.bullets();
    reader.blank();

    // The game section: its heading, then at once one plain note line.
    reader.heading();
    // The plain note line classifies as a heading, being neither empty nor a "- " bullet.
    reader.heading();
    reader.blank();

    // Titles like "March 14, 2026 | The Tide Update": a month name, a day without a leading zero,
    // a four-digit year, then " | " and a title that starts with a non-space.
    std::regex const dated(
        R"(^(January|February|March|April|May|June|July|August|September|October|November|December) ([1-9][0-9]?), ([0-9]{4}) \| \S.*$)");
    std::array<std::string, 12> const months { "January", "February", "March", "April", "May", "June", "July",
        "August", "September", "October", "November", "December" };
    // Year 9999 starts above any real date, so the first entry passes.
    std::tuple<int, int, int> newer { 9999, 0, 0 };
    int entries = 0;
    while (!reader.at_end()) {
        std::string const title = reader.heading();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(title, match, dated)) << title;
        int const month = static_cast<int>(std::find(months.begin(), months.end(), match[1].str()) - months.begin());
        // Tuples compare year, then month, then day. "March 14, 2026" gives (2026, 2, 14), which
        // sorts below (2026, 3, 2) from "April 2, 2026", so entries run newest first and no two
        // share a date.
        std::tuple<int, int, int> const date { std::stoi(match[3]), month, std::stoi(match[2]) };
        EXPECT_LT(date, newer) << title << " is not older than the entry above it";
        newer = date;
        reader.bullets();
        reader.blank();
        ++entries;
    }
    EXPECT_GE(entries, 1);
}

// The frame header of a JPEG file, found by walking its segments.
struct FrameHeader {
    std::uint8_t marker = 0;
    int precision = 0;
    int height = 0;
    int width = 0;
    std::vector<std::uint8_t> sampling;
};

FrameHeader frame_header(std::span<unsigned char const> jpeg)
{
    FrameHeader header;
    std::size_t at = 2;
    // Without the start-of-image marker FF D8, the header stays all zero, which fails the marker
    // check in the test.
    if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8)
        return header;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
        std::uint8_t const marker = jpeg[at + 1];
        // Each segment is FF, a marker byte and a big-endian length that counts its own two bytes.
        // A segment at 2 with length 16 puts the next one at 2 + 2 + 16 = 20.
        std::size_t const length = static_cast<std::size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        // C4, C8 and CC lie in the C0 to CF range, but the JPEG standard does not use them as
        // frame headers.
        bool const start_of_frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (start_of_frame && at + 2 + length <= jpeg.size()) {
            auto const segment = jpeg.subspan(at + 4, length - 2);
            header.marker = marker;
            // Frame header layout: the precision, then height and width as 16-bit big-endian
            // values, then a component count. Three bytes follow per component, and the middle one
            // holds the horizontal and vertical sampling factors.
            header.precision = segment[0];
            header.height = segment[1] << 8 | segment[2];
            header.width = segment[3] << 8 | segment[4];
            for (int component = 0; component < segment[5]; ++component)
                header.sampling.push_back(segment[6 + 3 * component + 1]);
            return header;
        }
        // Start of scan: entropy-coded data follows, and it is not laid out as segments.
        if (marker == 0xda)
            break;
        at += 2 + length;
    }
    return header;
}

TEST(SplashImages, AreBaselineFullHdJpegsWithQuarterResolutionChroma)
{
    EXPECT_EQ(ui::SPLASH_IMAGES[0].title, "Underwater Village");
    EXPECT_EQ(ui::SPLASH_IMAGES[1].title, "A Quenna in the Deep");
    for (auto const& image : ui::SPLASH_IMAGES) {
        SCOPED_TRACE(std::string(image.title));
        FrameHeader const header = frame_header(image.jpeg);
        EXPECT_EQ(header.marker, 0xc0) << "not a baseline frame";
        EXPECT_EQ(header.precision, 8);
        EXPECT_EQ(header.width, 1920);
        EXPECT_EQ(header.height, 1080);
        // Luma sampled 2 x 2, both chroma components 1 x 1: YCbCr 4:2:0.
        EXPECT_EQ(header.sampling, (std::vector<std::uint8_t> { 0x22, 0x11, 0x11 }));
        EXPECT_LT(image.jpeg.size(), 400'000u);
    }
}

}
