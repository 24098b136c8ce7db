#include "shell/redraw_schedule.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws while frames are due, with the given fingerprints one after another
// (the last one repeats), and counts the frames.
int frames_until_idle(shell::RedrawSchedule& schedule, std::vector<std::uint64_t> const& fingerprints)
{
    int frames = 0;
    while (schedule.frame_due() && frames < 1000) {
        size_t const index = std::min(static_cast<size_t>(frames), fingerprints.size() - 1);
        schedule.frame_drawn(fingerprints[index]);
        ++frames;
    }
    return frames;
}

TEST(RedrawSchedule, DrawsTheFirstFrameThenIdles)
{
    shell::RedrawSchedule schedule;
    EXPECT_EQ(frames_until_idle(schedule, { 1 }), 1);
    EXPECT_FALSE(schedule.frame_due());
}

TEST(RedrawSchedule, InputDrawsAtLeastTwoFramesThenUntilTheOutputStopsChanging)
{
    struct Case {
        std::vector<std::uint64_t> fingerprints;
        int frames;
    };
    Case const cases[] = {
        // Nothing changes: the press and the frame after it.
        { { 7, 7 }, 2 },
        // A hover text appears in the second frame and stays.
        { { 7, 8, 8 }, 3 },
        // Changes for a while, then settles.
        { { 7, 8, 9, 10, 11, 11 }, 6 },
        // Never settles: stops at the limit.
        { [] {
              std::vector<std::uint64_t> ever_changing;
              for (std::uint64_t value = 100; value < 200; ++value)
                  ever_changing.push_back(value);
              return ever_changing;
          }(),
            shell::RedrawSchedule::MAX_FRAMES_AFTER_INPUT },
    };
    for (auto const& entry : cases) {
        shell::RedrawSchedule schedule;
        schedule.frame_drawn(7);
        schedule.on_input();
        EXPECT_EQ(frames_until_idle(schedule, entry.fingerprints), entry.frames) << entry.fingerprints.size();
    }
}

TEST(RedrawSchedule, RepaintRequestDrawsOneFrame)
{
    shell::RedrawSchedule schedule;
    schedule.frame_drawn(1);
    schedule.on_repaint_request();
    EXPECT_EQ(frames_until_idle(schedule, { 2, 3, 4 }), 1);
}

}
