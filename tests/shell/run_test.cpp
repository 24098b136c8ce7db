#include "shell/shell_app.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using test_support::ScopedEnvironmentVariable;

// Runs a body every frame and remembers what it saw.
class ScriptedApp : public shell::ShellApp {
public:
    using Body = std::function<void(shell::GuiContext&, shell::Frame&, int frame)>;
    explicit ScriptedApp(Body body)
        : m_body(std::move(body))
    {
    }

    void update_frame(shell::GuiContext& gui, shell::Frame& frame) override
    {
        ImGui::Begin("Scripted");
        ImGui::TextUnformatted("frame");
        ImGui::End();
        m_body(gui, frame, m_frames++);
    }

private:
    Body m_body;
    int m_frames = 0;
};

bool has_display()
{
    return std::getenv("DISPLAY") != nullptr;
}

struct Seen {
    int creator_calls = 0;
    int frames = 0;
    std::string title;
    std::string backend;
    ImVec2 display_size;
};

platform::Status run_for_frames(shell::WindowOptions options, Seen& seen, int frames)
{
    return shell::run_native("Scripted Window", std::move(options), [&](shell::CreationContext& creation) {
        ++seen.creator_calls;
        seen.backend = creation.renderer.backend;
        return std::make_unique<ScriptedApp>([&seen, frames](shell::GuiContext& gui, shell::Frame& frame, int index) {
            seen.frames = index + 1;
            seen.title = frame.window_title();
            seen.display_size = ImGui::GetIO().DisplaySize;
            if (index + 1 >= frames)
                frame.close();
            else
                gui.request_repaint();
        });
    });
}

TEST(RunNative, OpenGlRendererDrawsUntilTheAppCloses)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (tools/run-tests.sh starts one)";
    shell::WindowOptions options;
    options.renderer = shell::RendererKind::DirectGl;
    options.inner_size = shell::WindowSize { 920, 584 };
    Seen seen;
    auto status = run_for_frames(std::move(options), seen, 3);
    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_EQ(seen.creator_calls, 1);
    EXPECT_EQ(seen.frames, 3);
    EXPECT_EQ(seen.backend, "gl");
    EXPECT_EQ(seen.title, "Scripted Window");
    EXPECT_EQ(seen.display_size.x, 920.0f);
    EXPECT_EQ(seen.display_size.y, 584.0f);
}

TEST(RunNative, GpuLayerDrawsWithVulkan)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (tools/run-tests.sh starts one)";
    shell::WindowOptions options;
    options.renderer = shell::RendererKind::GpuLayer;
    options.gpu_setup.backends = shell::GpuBackends { shell::GpuBackends::VULKAN };
    options.title = "Own Title";
    Seen seen;
    auto status = run_for_frames(std::move(options), seen, 3);
    ASSERT_TRUE(status) << status.error().chain_text();
    EXPECT_EQ(seen.creator_calls, 1);
    EXPECT_EQ(seen.backend, "vulkan");
    EXPECT_EQ(seen.title, "Own Title");
}

}
