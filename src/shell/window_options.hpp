#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// How a window draws.
enum class RendererKind {
    // Our GPU layer: one of its back ends draws, chosen from a back-end set.
    GpuLayer,
    // An OpenGL context of the window, used directly.
    DirectGl,
};

// One short lower-case word per renderer, for messages.
std::string_view renderer_name(RendererKind renderer);

// A set of the GPU layer's back ends, as bits.
struct GpuBackends {
    static constexpr std::uint32_t VULKAN = 2;
    static constexpr std::uint32_t METAL = 4;
    static constexpr std::uint32_t DIRECT3D12 = 8;
    static constexpr std::uint32_t OPENGL = 16;
    // Every back end the layer knows, on any system.
    static constexpr std::uint32_t ALL = VULKAN | METAL | DIRECT3D12 | OPENGL;
    // The back ends that exist on this system, in the order they are tried.
    static constexpr std::uint32_t AVAILABLE = VULKAN | OPENGL;

    std::uint32_t bits = 0;

    [[nodiscard]] bool contains(std::uint32_t backend) const { return (bits & backend) != 0; }
    friend bool operator==(GpuBackends, GpuBackends) = default;
};

// The environment variable that overrides the GPU layer's back-end set.
inline constexpr char const* GPU_BACKEND_VARIABLE = "ZARVO2_GPU_BACKEND";

// The back ends named in a comma-separated list ("vulkan", "metal", "dx12",
// "gl"; case and spaces around names do not matter). Unknown names are
// skipped, so a list of only unknown names is an empty set.
GpuBackends parse_gpu_backends(std::string_view text);

// The names of the back ends in a set, for messages: "Vulkan, OpenGL".
std::string gpu_backend_names(GpuBackends backends);

enum class PowerPreference {
    LowPower,
    HighPerformance,
};

// How the GPU layer sets up its device: it creates its own, from one of
// these back ends.
struct GpuSetup {
    GpuBackends backends { GpuBackends::ALL };
    PowerPreference power_preference = PowerPreference::HighPerformance;
};

// The default set-up: every back end, unless ZARVO2_GPU_BACKEND names others.
GpuSetup default_gpu_setup();

enum class HardwareAcceleration {
    Required,
    Preferred,
    Off,
};

struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(WindowSize, WindowSize) = default;
};

struct WindowPosition {
    int x = 0;
    int y = 0;
    friend bool operator==(WindowPosition, WindowPosition) = default;
};

// A window icon: 8-bit RGBA rows, top to bottom.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Everything about the window that is fixed when it opens. Sizes are in
// points of the GUI.
struct WindowOptions {
    RendererKind renderer = RendererKind::GpuLayer;
    // The application name titles the window when this is absent.
    std::optional<std::string> title;
    // The identifier desktops group the window by (the X11 window class).
    std::optional<std::string> app_id;
    std::optional<WindowIcon> icon;
    std::optional<WindowSize> inner_size;
    std::optional<WindowSize> min_inner_size;
    std::optional<WindowSize> max_inner_size;
    std::optional<WindowPosition> position;
    bool centered = false;
    bool resizable = true;
    bool vsync = true;
    HardwareAcceleration hardware_acceleration = HardwareAcceleration::Preferred;
    GpuSetup gpu_setup = default_gpu_setup();
};

}
