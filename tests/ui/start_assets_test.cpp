/*
 * Exercises ui::StartPreparation, which runs a work function once and gives every caller of wait()
 * the same result or the same exception. The work runs on its own thread after start(), or on the
 * waiting thread if wait() comes first. One test runs the real ui::prepare_start_assets to check
 * the font atlas and both splash pictures. The others use counting work functions to check when
 * and where the work runs, and that dropping an unwaited preparation stops the work and joins its
 * thread.
 */
#include "ui/start_assets.hpp"

#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(StartPreparation, MakesTheFontsReadyForUploadAndDecodesBothPicturesOnAThreadOfItsOwn)
{
    // Dear ImGui counts the atlas's allocations in the current GUI context:
    // none may exist while the thread runs.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    // Set by the work function, so the test can tell which thread ran it.
    std::atomic<std::thread::id> worker_thread;
    ui::StartPreparation prepared([&](std::stop_token stop) {
        worker_thread = std::this_thread::get_id();
        return ui::prepare_start_assets(std::move(stop));
    });

    prepared.start();
    ui::StartAssets& assets = prepared.wait();

    // Because start() came before wait(), the work ran on another thread.
    EXPECT_NE(worker_thread.load(), std::this_thread::get_id());
    ASSERT_TRUE(assets.font_atlas);
    EXPECT_TRUE(assets.font_atlas->IsBuilt());
    EXPECT_TRUE(ui::Fonts::find_in(*assets.font_atlas).complete());
    EXPECT_EQ(assets.font_atlas->Fonts[0], ui::Fonts::find_in(*assets.font_atlas).regular(ui::DEFAULT_FONT_SIZE))
        << "the default font";
    EXPECT_NE(assets.font_atlas->TexPixelsRGBA32, nullptr) << "converted for the renderers";
    for (auto const& picture : assets.splash_pictures) {
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 1920);
        EXPECT_EQ(picture->height, 1080);
    }
    // wait() returns a reference to one stored StartAssets, not a fresh copy.
    EXPECT_EQ(&prepared.wait(), &assets) << "waiting again gives the same assets";
}

TEST(StartPreparation, RunsTheWorkOnceAndThrowsWhatItThrewOnTheWaitingThread)
{
    std::atomic<int> runs { 0 };
    ui::StartPreparation prepared([&](std::stop_token) -> ui::StartAssets {
        ++runs;
        throw std::runtime_error("out of memory");
    });

    // There is no start() here. The first wait() runs the work itself and rethrows. The second
    // rethrows the stored exception without running the work again, so runs stays 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            prepared.wait();
            ADD_FAILURE() << "nothing thrown";
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), "out of memory");
        }
    }
    EXPECT_EQ(runs.load(), 1);
}

TEST(StartPreparation, RunsNothingUntilStartedAndOnTheWaitingThreadWhenNeverStarted)
{
    std::atomic<int> runs { 0 };
    std::atomic<std::thread::id> worker_thread;
    auto work = [&](std::stop_token) {
        ++runs;
        worker_thread = std::this_thread::get_id();
        return ui::StartAssets {};
    };
    {
        // This preparation is built but never started or waited for. The 20 ms pause gives a
        // wrongly started thread time to count a run.
        ui::StartPreparation never_used(work);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(runs.load(), 0);

    ui::StartPreparation waited(work);
    waited.wait();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(worker_thread.load(), std::this_thread::get_id());

    ui::StartPreparation started_twice(work);
    started_twice.start();
    // The second start() does not run the work again, so runs goes from 1 to 2, not 3.
    started_twice.start();
    started_twice.wait();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_NE(worker_thread.load(), std::this_thread::get_id());
}

TEST(StartPreparation, NotWaitedForItStopsTheWorkAndJoinsItsThread)
{
    std::atomic<bool> started { false };
    std::atomic<bool> stopped { false };
    std::atomic<bool> ended { false };
    {
        ui::StartPreparation prepared([&](std::stop_token stop) {
            started = true;
            // The 10 s limit keeps the test from hanging if no stop is ever requested. The 50 ms
            // pause after a stop means `ended` is true only if the destructor waited for the
            // thread.
            auto const give_up = std::chrono::steady_clock::now() + 10s;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(1ms);
            stopped = stop.stop_requested();
            std::this_thread::sleep_for(50ms);
            ended = true;
            return ui::StartAssets {};
        });
        prepared.start();
        while (!started)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(ended) << "the thread ended before its owner went away";
}

}
