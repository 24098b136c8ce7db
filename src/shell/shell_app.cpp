/*
 * Supplies the shell's small helpers and the defaults of ShellApp's optional hooks: a key lookup
 * in Storage, Frame construction, colour premultiplication in linear light, and do-nothing or
 * fixed-value defaults that an application overrides as it needs.
 */
#include "shell/shell_app.hpp"

#include <cmath>

namespace shell {

namespace {

float srgb_to_linear(float value)
{
    // This is the sRGB decoding curve on a 0..1 value, and linear_to_srgb below is its inverse.
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float value)
{
    return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

}

std::optional<std::string> Storage::get(std::string const& key) const
{
    auto const found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

Frame::Frame(RendererInfo renderer, std::string window_title)
    : m_renderer(std::move(renderer))
    , m_window_title(std::move(window_title))
{
}

std::array<float, 4> premultiplied_color(int red, int green, int blue, int alpha)
{
    float const coverage = static_cast<float>(alpha) / 255.0f;
    auto premultiply = [coverage](int component) {
        float const linear = srgb_to_linear(static_cast<float>(component) / 255.0f) * coverage;
        // Rounding to a whole 0..255 step keeps each component a multiple of 1/255.
        return std::round(linear_to_srgb(linear) * 255.0f) / 255.0f;
    };
    // Alpha itself is not converted and stays alpha/255.
    return { premultiply(red), premultiply(green), premultiply(blue), static_cast<float>(alpha) / 255.0f };
}

void ShellApp::save_state(Storage&) { }

void ShellApp::on_shutdown(GlContext*) { }

std::chrono::seconds ShellApp::autosave_interval() const
{
    return std::chrono::seconds(30);
}

std::array<float, 4> ShellApp::window_clear_color(ImGuiStyle const&) const
{
    // Worked through: 12/255 ≈ 0.047 decodes to about 0.00368 linear, times 180/255 ≈ 0.706 gives
    // 0.0026, which encodes to 8.56/255 and rounds to 9/255 ≈ 0.035; alpha stays ≈ 0.706.
    return premultiplied_color(12, 12, 12, 180);
}

bool ShellApp::keep_gui_memory() const
{
    return true;
}

void ShellApp::inspect_raw_input(GuiContext&, ImGuiIO&) { }

}
