/*
 * Decides frame by frame whether the window loop should draw, and hashes a frame's draw data so
 * that unchanged output can end the drawing after input. Input sets two counters: frames that must
 * be drawn and a larger budget of frames that may be drawn while the fingerprint keeps changing. A
 * repaint request sets only the due flag. Fingerprint feeds raw bytes through FNV-1a.
 */
#include "shell/redraw_schedule.hpp"

#include <cstring>

namespace shell {

namespace {

// 64-bit FNV-1a.
class Fingerprint {
public:
    void add(void const* data, size_t size)
    {
        auto const* bytes = static_cast<unsigned char const*>(data);
        for (size_t index = 0; index < size; ++index) {
            // Each byte is XORed in, then the hash is multiplied.
            m_hash ^= bytes[index];
            m_hash *= 0x100000001b3ull;
        }
    }

    template<typename T>
    void add_value(T const& value)
    {
        add(&value, sizeof value);
    }

    [[nodiscard]] std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

}

void RedrawSchedule::on_input()
{
    m_frame_due = true;
    // Each input restarts both counts, even in the middle of earlier ones.
    m_required_frames = FRAMES_AFTER_INPUT;
    m_frame_budget = MAX_FRAMES_AFTER_INPUT;
}

void RedrawSchedule::on_repaint_request()
{
    m_frame_due = true;
}

// After input, frame 1 leaves 1 required and 29 in the budget, so it is due; frame 2 leaves 0 and
// 28 and is due only if the fingerprint changed. The first fingerprint ever always counts as
// changed.
void RedrawSchedule::frame_drawn(std::uint64_t fingerprint)
{
    bool const changed = m_last_fingerprint != fingerprint;
    m_last_fingerprint = fingerprint;
    if (m_required_frames > 0)
        --m_required_frames;
    if (m_frame_budget > 0)
        --m_frame_budget;
    m_frame_due = m_required_frames > 0 || (m_frame_budget > 0 && changed);
    // Emptying the budget makes a later repaint request draw exactly one frame.
    if (!m_frame_due)
        m_frame_budget = 0;
}

// Values are hashed as raw bytes, pointers included, so equal output gives the same fingerprint
// only while its texture and callback pointers are the same.
std::uint64_t draw_fingerprint(ImDrawData const& draw_data)
{
    Fingerprint fingerprint;
    fingerprint.add_value(draw_data.DisplaySize.x);
    fingerprint.add_value(draw_data.DisplaySize.y);
    for (int list = 0; list < draw_data.CmdListsCount; ++list) {
        ImDrawList const& draw_list = *draw_data.CmdLists[list];
        fingerprint.add(draw_list.VtxBuffer.Data, static_cast<size_t>(draw_list.VtxBuffer.size_in_bytes()));
        fingerprint.add(draw_list.IdxBuffer.Data, static_cast<size_t>(draw_list.IdxBuffer.size_in_bytes()));
        for (ImDrawCmd const& command : draw_list.CmdBuffer) {
            fingerprint.add_value(command.ClipRect);
            fingerprint.add_value(command.TextureId);
            fingerprint.add_value(command.VtxOffset);
            fingerprint.add_value(command.IdxOffset);
            fingerprint.add_value(command.ElemCount);
            fingerprint.add_value(command.UserCallback);
        }
    }
    return fingerprint.value();
}

}
