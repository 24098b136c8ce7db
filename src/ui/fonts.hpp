#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>

namespace ui {

enum class FontWeight { regular, bold };

// Every size, in points, at which the window draws text.
inline constexpr std::array<float, 7> FONT_SIZES { 13, 14, 15, 16, 20, 23, 27 };
// The size of text that sets none of its own (combo boxes, hover texts).
inline constexpr float DEFAULT_FONT_SIZE = 14;

// The launcher's one typeface, DejaVu Sans, compiled into the program, in a
// regular and a bold face at each of FONT_SIZES. Dear ImGui draws a font only
// at the size it was rasterised at, hence one atlas font per size and weight.
class Fonts {
public:
    // Adds both faces at every size to `atlas`, regular DEFAULT_FONT_SIZE first
    // so that it becomes the default font of an otherwise empty atlas. The
    // caller builds the atlas afterwards as usual (or lets the renderer back
    // end do it); the font data stays owned by the program, never the atlas.
    static Fonts add_to(ImFontAtlas& atlas);
    // The launcher's fonts as add_to put them into `atlas`, found by name; a
    // size or weight not found there yields nullptr, which Dear ImGui reads
    // as its current font.
    static Fonts find_in(ImFontAtlas const& atlas);

    // The font of the given weight whose size is nearest to `size`.
    [[nodiscard]] ImFont* get(float size, FontWeight weight) const;
    [[nodiscard]] ImFont* regular(float size) const { return get(size, FontWeight::regular); }
    [[nodiscard]] ImFont* bold(float size) const { return get(size, FontWeight::bold); }
    // True when every size of both weights is present.
    [[nodiscard]] bool complete() const;

private:
    std::array<ImFont*, FONT_SIZES.size()> m_regular {};
    std::array<ImFont*, FONT_SIZES.size()> m_bold {};
};

// The code points that the atlas fonts carry: Latin with its first extension,
// the punctuation and symbols that the window's texts use ("…", "•", "‹", "›",
// "▶") and the replacement character, which stands in for anything else.
ImWchar const* launcher_glyph_ranges();

// Pushes a font for the lifetime of the object.
class ScopedFont {
public:
    explicit ScopedFont(ImFont* font) { ImGui::PushFont(font); }
    ~ScopedFont() { ImGui::PopFont(); }
    ScopedFont(ScopedFont const&) = delete;
    ScopedFont& operator=(ScopedFont const&) = delete;
};

}
