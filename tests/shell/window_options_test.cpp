/*
 * Checks how the window options choose GPU back ends: the parsing of a comma-separated override
 * list, how the default set-up follows the override environment variable, the bit values and
 * display names of back ends and renderers, and the premultiplied colour helper. Each case pairs a
 * plain input with the exact value expected back, and the input is echoed on failure.
 */
#include "shell/shell_app.hpp"
#include "shell/window_options.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>

namespace {

using shell::GpuBackends;
using test_support::ScopedEnvironmentVariable;

TEST(GpuBackends, OverrideListNamesBackEnds)
{
    struct Case {
        char const* text;
        std::uint32_t bits;
    };
    // Names are trimmed and matched without regard to case, as " GL , Vulkan " shows, but only the
    // listed spellings count: "opengl" and "vk" add nothing. Empty and unknown entries are skipped
    // rather than failing the list, so "vulkan,,bogus" still gives VULKAN.
    Case const cases[] = {
        { "vulkan", GpuBackends::VULKAN },
        { "gl", GpuBackends::OPENGL },
        { "vulkan,gl", GpuBackends::VULKAN | GpuBackends::OPENGL },
        { " GL , Vulkan ", GpuBackends::VULKAN | GpuBackends::OPENGL },
        { "dx12", GpuBackends::DIRECT3D12 },
        { "metal,dx12", GpuBackends::METAL | GpuBackends::DIRECT3D12 },
        { "", 0 },
        { "opengl,vk", 0 },
        { "vulkan,,bogus", GpuBackends::VULKAN },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(shell::parse_gpu_backends(entry.text).bits, entry.bits) << '"' << entry.text << '"';
}

// The variable is read each time options are built, not once per process. Unset gives ALL, while a
// variable that is set but empty gives no back ends at all rather than the default.
TEST(GpuBackends, DefaultSetUpFollowsTheOverrideVariable)
{
    {
        ScopedEnvironmentVariable unset(shell::GPU_BACKEND_VARIABLE, std::nullopt);
        EXPECT_EQ(shell::default_gpu_setup().backends.bits, GpuBackends::ALL);
        EXPECT_EQ(shell::WindowOptions {}.gpu_setup.backends.bits, GpuBackends::ALL);
    }
    {
        ScopedEnvironmentVariable only_gl(shell::GPU_BACKEND_VARIABLE, "gl");
        EXPECT_EQ(shell::WindowOptions {}.gpu_setup.backends.bits, GpuBackends::OPENGL);
    }
    {
        ScopedEnvironmentVariable empty(shell::GPU_BACKEND_VARIABLE, "");
        EXPECT_EQ(shell::WindowOptions {}.gpu_setup.backends.bits, 0u);
    }
}

TEST(GpuBackends, BitsAndNames)
{
    EXPECT_EQ(GpuBackends::VULKAN, 2u);
    EXPECT_EQ(GpuBackends::METAL, 4u);
    EXPECT_EQ(GpuBackends::DIRECT3D12, 8u);
    EXPECT_EQ(GpuBackends::OPENGL, 16u);
    // 18 is 16 + 2, the OPENGL and VULKAN bits, named Vulkan first with a comma between; an empty
    // set is named "none" rather than an empty string.
    EXPECT_EQ(shell::gpu_backend_names(GpuBackends { 18 }), "Vulkan, OpenGL");
    EXPECT_EQ(shell::gpu_backend_names(GpuBackends { 0 }), "none");
    EXPECT_EQ(shell::renderer_name(shell::RendererKind::GpuLayer), "gpu");
    EXPECT_EQ(shell::renderer_name(shell::RendererKind::DirectGl), "gl");
}

TEST(PremultipliedColor, BlendsInLinearLight)
{
    auto const colour = shell::premultiplied_color(12, 12, 12, 180);
    EXPECT_FLOAT_EQ(colour[0], 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour[1], 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour[2], 9.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour[3], 180.0f / 255.0f);

    // Full alpha leaves the channels as given, and zero alpha gives zero in colour and alpha
    // alike.
    auto const opaque = shell::premultiplied_color(43, 23, 61, 255);
    EXPECT_FLOAT_EQ(opaque[0], 43.0f / 255.0f);
    EXPECT_FLOAT_EQ(opaque[2], 61.0f / 255.0f);
    auto const clear = shell::premultiplied_color(250, 240, 232, 0);
    EXPECT_FLOAT_EQ(clear[0], 0.0f);
    EXPECT_FLOAT_EQ(clear[3], 0.0f);
}

}
