#pragma once

#include "ui/assets.hpp"
#include "ui/fonts.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class NoteLineKind { blank, bullet, heading };

// One line of the release notes as the changelog view shows it.
struct NoteLine {
    NoteLineKind kind = NoteLineKind::blank;
    // The label: "•  " and the rest of a bullet line, a heading line whole,
    // nothing for a blank line.
    std::string label;

    friend bool operator==(NoteLine const&, NoteLine const&) = default;
};

// Splits notes at line feeds, also dropping a carriage return just before
// one. A line feed at the very end ends the last line and starts none.
std::vector<std::string_view> split_note_lines(std::string_view notes);

// An empty line is blank, a line that begins "- " a bullet, and any other
// line, spaces and all, a heading.
NoteLine classify_note_line(std::string_view line);

// The changelog page: a vertical scroll area that fills the current region,
// with its scroll bar only while the notes are taller than the region. While
// they are, the area is an item that can take the keyboard focus; with it,
// the arrow keys scroll it by a line, Page Up and Page Down by a page, and
// Home and End to the top and the end.
void draw_changelog_view(Fonts const& fonts, std::string_view notes = RELEASE_NOTES);

// One item per line of `notes` in the current window: 10 points of space for
// a blank line, bullets at 14 points, headings in bold at 16 points, wrapped
// at the width of the window.
void draw_release_notes(Fonts const& fonts, std::string_view notes);

}
