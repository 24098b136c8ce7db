#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>

namespace ui {

enum class FontWeight { regular, bold };

struct FontFace {
    float size;
    FontWeight weight;
};

// Every face, in points, in which the window draws text, and only those: each
// one is rasterised into the atlas at every start, and the atlas is uploaded
// before the first frame.
inline constexpr std::array<FontFace, 8> FONT_FACES { {
    { 13, FontWeight::regular },
    { 14, FontWeight::regular },
    { 15, FontWeight::regular },
    { 16, FontWeight::regular },
    { 23, FontWeight::regular },
    { 27, FontWeight::regular },
    { 16, FontWeight::bold },
    { 20, FontWeight::bold },
} };
// The size of text that sets none of its own (combo boxes, hover texts).
inline constexpr float DEFAULT_FONT_SIZE = 14;

// The launcher's one typeface, DejaVu Sans, compiled into the program, in the
// faces of FONT_FACES. Dear ImGui draws a font only at the size it was
// rasterised at, hence one atlas font per face.
class Fonts {
public:
    // Adds every face to `atlas`, regular DEFAULT_FONT_SIZE first so that it
    // becomes the default font of an otherwise empty atlas. The caller builds
    // the atlas afterwards as usual (or lets the renderer back end do it); the
    // font data stays owned by the program, never the atlas.
    static Fonts add_to(ImFontAtlas& atlas);
    // The launcher's fonts as add_to put them into `atlas`, found by name; a
    // face not found there yields nullptr, which Dear ImGui reads as its
    // current font.
    static Fonts find_in(ImFontAtlas const& atlas);

    // The font of the given weight whose size is nearest to `size`.
    [[nodiscard]] ImFont* get(float size, FontWeight weight) const;
    [[nodiscard]] ImFont* regular(float size) const { return get(size, FontWeight::regular); }
    [[nodiscard]] ImFont* bold(float size) const { return get(size, FontWeight::bold); }
    // True when every face is present.
    [[nodiscard]] bool complete() const;

private:
    // In the order of FONT_FACES.
    std::array<ImFont*, FONT_FACES.size()> m_faces {};
};

// Fills `atlas` with the launcher's fonts only and builds it: from the image
// of the same atlas that the build made, or, should that not fit, by
// rasterising the fonts.
Fonts build_font_atlas(ImFontAtlas& atlas);
// The same, always rasterising the fonts (what the build does to make that
// image).
Fonts rasterise_font_atlas(ImFontAtlas& atlas);
// Clears `atlas` and adds the launcher's fonts, unbuilt.
Fonts add_launcher_fonts(ImFontAtlas& atlas);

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
