#pragma once

// Reads back what the last rendered Dear ImGui frame drew: the texts, told
// apart by their glyphs' places in the font atlas, and the pictures. Header
// only, like headless_imgui.hpp.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace test_support {

// One line of glyphs drawn in one go: its characters without the spaces
// (which draw nothing), its colour, font and the box its glyphs cover. A
// wrapped text gives one per line.
struct PaintedText {
    std::string glyphs;
    ImU32 colour = 0;
    ImFont const* font = nullptr;
    ImRect box;
    ImDrawList const* list = nullptr;
    // The top of the line the glyphs sit on.
    float line_top = 0;

    [[nodiscard]] float size() const { return font->FontSize; }
    [[nodiscard]] bool bold() const { return std::string(font->GetDebugName()).find("Bold") != std::string::npos; }
};

// A textured quad that is not text.
struct DrawnImage {
    ImTextureID texture = nullptr;
    ImRect box;
    ImRect uv;
};

// `text` without its spaces, as PaintedText::glyphs holds it.
inline std::string without_spaces(std::string_view text)
{
    std::string result;
    for (char const c : text)
        if (c != ' ')
            result += c;
    return result;
}

namespace detail {

struct Glyph {
    ImFont const* font;
    unsigned int codepoint;
    // How far below the top of its line the glyph's box begins.
    float top;
};

using UvKey = std::tuple<float, float, float, float>;

inline std::map<UvKey, Glyph> glyphs_by_uv()
{
    std::map<UvKey, Glyph> glyphs;
    for (ImFont const* font : ImGui::GetIO().Fonts->Fonts)
        for (ImFontGlyph const& glyph : font->Glyphs)
            if (glyph.Visible)
                glyphs.emplace(
                    UvKey { glyph.U0, glyph.V0, glyph.U1, glyph.V1 }, Glyph { font, glyph.Codepoint, glyph.Y0 });
    return glyphs;
}

}

inline std::vector<PaintedText> painted_texts()
{
    std::map<detail::UvKey, detail::Glyph> const glyphs = detail::glyphs_by_uv();
    std::vector<PaintedText> texts;
    ImDrawData const* data = ImGui::GetDrawData();
    for (int list_index = 0; data != nullptr && list_index < data->CmdListsCount; ++list_index) {
        ImDrawList const* list = data->CmdLists[list_index];
        ImVector<ImDrawVert> const& vertices = list->VtxBuffer;
        bool in_run = false;
        for (int index = 0; index + 3 < vertices.Size;) {
            ImDrawVert const& first = vertices[index];
            ImDrawVert const& third = vertices[index + 2];
            auto const found = glyphs.find({ first.uv.x, first.uv.y, third.uv.x, third.uv.y });
            if (found == glyphs.end()) {
                in_run = false;
                ++index;
                continue;
            }
            detail::Glyph const& glyph = found->second;
            float const line_top = first.pos.y - glyph.top;
            bool const continues = in_run && texts.back().font == glyph.font && texts.back().colour == first.col
                && texts.back().line_top == line_top;
            if (!continues)
                texts.push_back(
                    PaintedText { {}, first.col, glyph.font, ImRect(first.pos, third.pos), list, line_top });
            char utf8[5];
            texts.back().glyphs += ImTextCharToUtf8(utf8, glyph.codepoint);
            texts.back().box.Add(ImRect(first.pos, third.pos));
            in_run = true;
            index += 4;
        }
    }
    return texts;
}

// The first text whose glyphs are `text` without its spaces, or nullptr.
inline std::optional<PaintedText> find_text(std::vector<PaintedText> const& texts, std::string_view text)
{
    for (PaintedText const& painted : texts)
        if (painted.glyphs == without_spaces(text))
            return painted;
    return std::nullopt;
}

inline std::vector<DrawnImage> drawn_images()
{
    std::vector<DrawnImage> images;
    ImDrawData const* data = ImGui::GetDrawData();
    ImTextureID const font_texture = ImGui::GetIO().Fonts->TexID;
    for (int list_index = 0; data != nullptr && list_index < data->CmdListsCount; ++list_index) {
        ImDrawList const* list = data->CmdLists[list_index];
        for (ImDrawCmd const& command : list->CmdBuffer) {
            if (command.TextureId == font_texture || command.UserCallback != nullptr || command.ElemCount == 0)
                continue;
            DrawnImage image { command.TextureId, ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX),
                ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX) };
            for (unsigned int element = 0; element < command.ElemCount; ++element) {
                auto const index = list->IdxBuffer[static_cast<int>(command.IdxOffset + element)];
                ImDrawVert const& vertex = list->VtxBuffer[static_cast<int>(command.VtxOffset + index)];
                image.box.Add(vertex.pos);
                image.uv.Add(vertex.uv);
            }
            images.push_back(image);
        }
    }
    return images;
}

}
