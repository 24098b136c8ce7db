#include "ui/panel_drawing.hpp"

#include <cfloat>

namespace ui {

namespace {

constexpr float HOVER_TEXT_WIDTH = 420;
constexpr float HOVERED_SHADE = 0.12f;
constexpr float HELD_SHADE = 0.22f;

}

void paint_text(ImDrawList& list, ImFont* font, ImVec2 position, TextAnchor anchor, ImU32 colour,
    std::string_view text)
{
    if (font == nullptr)
        font = ImGui::GetFont();
    char const* const begin = text.data();
    char const* const end = text.data() + text.size();
    ImVec2 const size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, begin, end);
    switch (anchor) {
    case TextAnchor::left_top:
        break;
    case TextAnchor::left_centre:
        position.y -= size.y * 0.5f;
        break;
    case TextAnchor::left_bottom:
        position.y -= size.y;
        break;
    case TextAnchor::right_top:
        position.x -= size.x;
        break;
    }
    list.AddText(font, font->FontSize, position, colour, begin, end);
}

ImU32 mix_colours(ImU32 colour, ImU32 other, float amount)
{
    ImVec4 const from = ImGui::ColorConvertU32ToFloat4(colour);
    ImVec4 const to = ImGui::ColorConvertU32ToFloat4(other);
    auto mix = [amount](float a, float b) { return a + (b - a) * amount; };
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(mix(from.x, to.x), mix(from.y, to.y), mix(from.z, to.z), mix(from.w, to.w)));
}

bool panel_button(char const* label, ImVec2 size, ButtonLook const& look)
{
    ImGui::PushFont(look.font != nullptr ? look.font : ImGui::GetFont());
    ImGui::PushStyleColor(ImGuiCol_Text, look.text);
    ImGui::PushStyleColor(ImGuiCol_Button, look.fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, mix_colours(look.fill, look.text, HOVERED_SHADE));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, mix_colours(look.fill, look.text, HELD_SHADE));
    ImGui::PushStyleColor(ImGuiCol_Border, look.stroke.value_or(0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, look.stroke ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, look.rounding.value_or(ImGui::GetStyle().FrameRounding));
    bool const pressed = ImGui::Button(label, size);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return pressed;
}

ChildArea::ChildArea(char const* id, ImVec2 min, ImVec2 max)
{
    ImGui::SetCursorScreenPos(min);
    ImGuiWindowFlags const flags
        = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
    m_visible = ImGui::BeginChild(id, ImVec2(max.x - min.x, max.y - min.y), false, flags);
}

ChildArea::~ChildArea()
{
    ImGui::EndChild();
}

void hover_text(std::string_view text)
{
    if (!ImGui::IsItemHovered())
        return;
    ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::INK);
    ImGui::PushStyleColor(ImGuiCol_Border, palette::DUSK);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(HOVER_TEXT_WIDTH);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    ImGui::PopStyleColor(2);
}

}
