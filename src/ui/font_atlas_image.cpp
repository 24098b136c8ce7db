/*
 * Turns a built Dear ImGui font atlas into a flat byte image and back. save_font_atlas writes,
 * through Writer, a header, the atlas's own rectangles, each font's metrics and glyphs, and then
 * the alpha texture. load_font_atlas reads the same fields in the same order through Reader and
 * checks each one against the unbuilt atlas's configuration. It writes into the atlas only after
 * the whole image has been read and matched. Values are stored as their raw object bytes, so an
 * image reads back only under the same layout and byte order.
 */
#include "ui/font_atlas_image.hpp"

#include <imgui_internal.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <type_traits>

namespace ui {

namespace {

// Leads every image; load_font_atlas compares it before it trusts any other field.
constexpr std::array<char, 8> MAGIC { 'Z', 'V', '2', 'A', 'T', 'L', 'A', 'S' };

// Appends each value as its in-memory bytes, in host byte order, one after another with no
// separators or alignment.
class Writer {
public:
    template<typename Value>
    void put(Value value)
    {
        static_assert(std::is_trivially_copyable_v<Value>);
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof value);
    }

    void put_bytes(std::span<std::uint8_t const> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }

    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads what Writer wrote; every read past the end fails.
class Reader {
public:
    explicit Reader(std::span<std::uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    template<typename Value>
    std::optional<Value> get()
    {
        static_assert(std::is_trivially_copyable_v<Value>);
        auto const bytes = get_bytes(sizeof(Value));
        if (!bytes)
            return std::nullopt;
        Value value;
        std::memcpy(&value, bytes->data(), sizeof value);
        return value;
    }

    std::optional<std::span<std::uint8_t const>> get_bytes(std::size_t count)
    {
        // m_offset never passes the size, so the subtraction cannot wrap; asking for 4 bytes with
        // 3 left fails and leaves the offset where it was.
        if (m_bytes.size() - m_offset < count)
            return std::nullopt;
        auto const bytes = m_bytes.subspan(m_offset, count);
        m_offset += count;
        return bytes;
    }

    // Loading requires this after the pixels, so any trailing byte rejects the image.
    [[nodiscard]] bool at_end() const { return m_offset == m_bytes.size(); }

private:
    std::span<std::uint8_t const> m_bytes;
    std::size_t m_offset = 0;
};

// One 32-bit code point and ten floats, all 4 bytes wide, so no padding bytes are written between
// fields.
struct SavedGlyph {
    std::uint32_t codepoint;
    float advance_x, x0, y0, x1, y1, u0, v0, u1, v1;
};

struct SavedRect {
    std::uint16_t width, height, x, y;
};

}

std::vector<std::uint8_t> save_font_atlas(ImFontAtlas const& atlas)
{
    Writer writer;
    writer.put(MAGIC);
    // Stored so that load_font_atlas refuses an image made with any other Dear ImGui version.
    writer.put(std::int32_t { IMGUI_VERSION_NUM });
    writer.put(std::int32_t { atlas.TexWidth });
    writer.put(std::int32_t { atlas.TexHeight });
    writer.put(std::uint32_t(atlas.CustomRects.Size));
    for (ImFontAtlasCustomRect const& rect : atlas.CustomRects)
        writer.put(SavedRect { rect.Width, rect.Height, rect.X, rect.Y });
    writer.put(std::uint32_t(atlas.ConfigData.Size));
    for (ImFontConfig const& config : atlas.ConfigData) {
        ImFont const& font = *config.DstFont;
        // The whole fixed-size name array is written, including the bytes after its terminator,
        // and loading compares every one of them.
        writer.put(std::to_array(config.Name));
        writer.put(config.SizePixels);
        writer.put(font.Ascent);
        writer.put(font.Descent);
        writer.put(std::int32_t { font.MetricsTotalSurface });
        writer.put(std::uint32_t(font.Glyphs.Size));
        for (ImFontGlyph const& glyph : font.Glyphs) {
            writer.put(SavedGlyph { glyph.Codepoint, glyph.AdvanceX, glyph.X0, glyph.Y0, glyph.X1, glyph.Y1, glyph.U0,
                glyph.V0, glyph.U1, glyph.V1 });
        }
    }
    // One alpha byte per texel, so a 512 by 300 texture takes 153600 bytes.
    writer.put_bytes({ atlas.TexPixelsAlpha8, static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight });
    return writer.take();
}

bool load_font_atlas(ImFontAtlas& atlas, std::span<std::uint8_t const> image)
{
    // Refuses an atlas that is already built or already holds texture pixels, so nothing existing
    // is overwritten.
    if (atlas.IsBuilt() || atlas.TexPixelsAlpha8 || atlas.TexPixelsRGBA32)
        return false;
    Reader reader(image);
    auto const magic = reader.get<std::array<char, 8>>();
    auto const version = reader.get<std::int32_t>();
    auto const width = reader.get<std::int32_t>();
    auto const height = reader.get<std::int32_t>();
    // A truncated header leaves empty optionals, so it fails here along with a wrong magic,
    // version or size.
    if (magic != MAGIC || version != IMGUI_VERSION_NUM || !width || !height || *width <= 0 || *height <= 0
        || *width > 16384 || *height > 16384)
        return false;

    // The atlas's own rectangles are those that Dear ImGui registers first;
    // they sit where the saved build packed them.
    ImFontAtlasBuildInit(&atlas);
    auto const rect_count = reader.get<std::uint32_t>();
    // The saved build must have registered exactly as many own rectangles as ImFontAtlasBuildInit
    // just did.
    if (!rect_count || *rect_count != static_cast<std::uint32_t>(atlas.CustomRects.Size))
        return false;
    std::vector<SavedRect> rects;
    for (std::uint32_t index = 0; index < *rect_count; ++index) {
        auto const rect = reader.get<SavedRect>();
        ImFontAtlasCustomRect const& wanted = atlas.CustomRects[static_cast<int>(index)];
        // Each rectangle must keep its registered size and fit in the texture: a rectangle 108
        // wide at x 100 in a texture 200 wide ends at 208 and fails.
        if (!rect || rect->width != wanted.Width || rect->height != wanted.Height || rect->x + rect->width > *width
            || rect->y + rect->height > *height)
            return false;
        rects.push_back(*rect);
    }

    // Held aside until the pixels and the end of the image have been checked, so a bad image
    // leaves the fonts untouched.
    struct SavedFont {
        float ascent;
        float descent;
        int surface;
        std::vector<SavedGlyph> glyphs;
    };
    auto const font_count = reader.get<std::uint32_t>();
    if (!font_count || *font_count != static_cast<std::uint32_t>(atlas.ConfigData.Size))
        return false;
    std::vector<SavedFont> fonts;
    for (ImFontConfig const& config : atlas.ConfigData) {
        auto const name = reader.get<std::array<char, sizeof config.Name>>();
        auto const size = reader.get<float>();
        auto const ascent = reader.get<float>();
        auto const descent = reader.get<float>();
        auto const surface = reader.get<std::int32_t>();
        auto const glyph_count = reader.get<std::uint32_t>();
        // Fonts are matched to configurations by position, and each must carry the same name bytes
        // and size. A configuration merged into another font is refused.
        if (!name || std::memcmp(name->data(), config.Name, sizeof config.Name) != 0 || size != config.SizePixels
            || config.MergeMode || !ascent || !descent || !surface || !glyph_count || *glyph_count > 0x110000)
            return false;
        SavedFont font { *ascent, *descent, *surface, {} };
        for (std::uint32_t index = 0; index < *glyph_count; ++index) {
            auto const glyph = reader.get<SavedGlyph>();
            if (!glyph || glyph->codepoint > IM_UNICODE_CODEPOINT_MAX)
                return false;
            font.glyphs.push_back(*glyph);
        }
        fonts.push_back(std::move(font));
    }
    auto const pixels = reader.get_bytes(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height));
    if (!pixels || !reader.at_end())
        return false;

    // What Dear ImGui's own builder leaves, in its order: the texture, the
    // fonts with their glyphs, then the shared finish (its own rectangles'
    // pixels, the lookup tables).
    atlas.TexID = nullptr;
    atlas.TexWidth = *width;
    atlas.TexHeight = *height;
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(*width), 1.0f / static_cast<float>(*height));
    // Allocated with Dear ImGui's allocator, which the atlas also uses to free its texture data.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels->size()));
    std::memcpy(atlas.TexPixelsAlpha8, pixels->data(), pixels->size());
    for (std::size_t index = 0; index < rects.size(); ++index) {
        ImFontAtlasCustomRect& rect = atlas.CustomRects[static_cast<int>(index)];
        rect.X = rects[index].x;
        rect.Y = rects[index].y;
    }
    for (int index = 0; index < atlas.ConfigData.Size; ++index) {
        ImFontConfig& config = atlas.ConfigData[index];
        SavedFont const& saved = fonts[static_cast<std::size_t>(index)];
        // Gives the font its saved ascent and descent before its glyphs are added.
        ImFontAtlasBuildSetupFont(&atlas, config.DstFont, &config, saved.ascent, saved.descent);
        // Saved glyphs already carry what the configuration adds to them.
        for (SavedGlyph const& glyph : saved.glyphs) {
            config.DstFont->AddGlyph(nullptr, static_cast<ImWchar>(glyph.codepoint), glyph.x0, glyph.y0, glyph.x1,
                glyph.y1, glyph.u0, glyph.v0, glyph.u1, glyph.v1, glyph.advance_x);
        }
        // Only a statistic, which the builder counts over its own padding.
        config.DstFont->MetricsTotalSurface = saved.surface;
    }
    // Must come after the rectangle positions are restored, since it draws the atlas's own
    // rectangles at those positions.
    ImFontAtlasBuildFinish(&atlas);
    return true;
}

}
