#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>

namespace shell {

// Decides when the window loop draws. Idle, nothing is drawn. Input needs a
// few frames: a press, a release, a popup or a hover text shows a frame or
// two after the event itself, so after input the loop draws at least two
// frames and then goes on while the drawn output still changes, up to a limit.
// A repaint request draws one frame.
class RedrawSchedule {
public:
    static constexpr int FRAMES_AFTER_INPUT = 2;
    static constexpr int MAX_FRAMES_AFTER_INPUT = 30;

    void on_input();
    void on_repaint_request();
    [[nodiscard]] bool frame_due() const { return m_frame_due; }
    // A frame was drawn whose output has this fingerprint.
    void frame_drawn(std::uint64_t fingerprint);

private:
    // The first frame is always due.
    bool m_frame_due = true;
    int m_required_frames = 0;
    int m_frame_budget = 0;
    std::optional<std::uint64_t> m_last_fingerprint;
};

// A hash of everything a frame's draw data would put on screen.
std::uint64_t draw_fingerprint(ImDrawData const& draw_data);

}
