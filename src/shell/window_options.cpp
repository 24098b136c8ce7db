/*
 * Parses and names the GPU back-end sets used by window options. One table pairs each back-end bit
 * with the lower-case word accepted in lists and the name shown in messages, so parsing and naming
 * go through the same entries in the same order. default_gpu_setup reads the override variable and
 * hands its text to the parser.
 */
#include "shell/window_options.hpp"

#include "platform/environment.hpp"

#include <array>

namespace shell {

namespace {

// One table row: the GpuBackends bit, the word parsed from lists, and the name printed in
// messages.
struct BackendName {
    std::uint32_t bit;
    std::string_view name;
    std::string_view display_name;
};

constexpr std::array<BackendName, 4> BACKEND_NAMES { {
    { GpuBackends::VULKAN, "vulkan", "Vulkan" },
    { GpuBackends::METAL, "metal", "Metal" },
    { GpuBackends::DIRECT3D12, "dx12", "Direct3D 12" },
    { GpuBackends::OPENGL, "gl", "OpenGL" },
} };

// Strips only spaces and tabs from both ends, so "  gl \t" becomes "gl"; all-blank or empty text
// gives an empty view.
std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Only ASCII A to Z are folded to lower case, so "VULKAN" matches "vulkan" but other bytes must
// match exactly.
bool equals_ignoring_case(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (size_t index = 0; index < left.size(); ++index) {
        auto lower = [](char character) {
            return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
        };
        if (lower(left[index]) != lower(right[index]))
            return false;
    }
    return true;
}

}

std::string_view renderer_name(RendererKind renderer)
{
    switch (renderer) {
    case RendererKind::GpuLayer:
        return "gpu";
    case RendererKind::DirectGl:
        return "gl";
    }
    // Reached only for a value outside the two listed kinds.
    return "unknown";
}

GpuBackends parse_gpu_backends(std::string_view text)
{
    // Starts with no bits set, so text naming nothing known gives an empty set.
    GpuBackends backends;
    while (!text.empty()) {
        auto const comma = text.find(',');
        // Without a comma, substr takes the rest of the text as the last name; an empty piece
        // between commas matches no table word.
        auto const name = trimmed(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view {} : text.substr(comma + 1);
        for (auto const& known : BACKEND_NAMES) {
            // Each matching row ORs in its bit: "Vulkan, gl,foo" gives 2 | 16 = 18, and "foo" adds
            // nothing.
            if (equals_ignoring_case(name, known.name))
                backends.bits |= known.bit;
        }
    }
    return backends;
}

std::string gpu_backend_names(GpuBackends backends)
{
    std::string names;
    // Names follow table order, not the order of the bits.
    for (auto const& known : BACKEND_NAMES) {
        if (!backends.contains(known.bit))
            continue;
        if (!names.empty())
            names += ", ";
        names += known.display_name;
    }
    // An empty set prints as "none" rather than an empty string.
    return names.empty() ? std::string("none") : names;
}

GpuSetup default_gpu_setup()
{
    GpuSetup setup;
    // When the variable is set, its list replaces ALL outright, even when the list names no known
    // back end.
    if (auto const value = platform::environment_variable(GPU_BACKEND_VARIABLE))
        setup.backends = parse_gpu_backends(*value);
    return setup;
}

}
