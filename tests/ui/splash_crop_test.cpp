#include "ui/splash_crop.hpp"

#include <gtest/gtest.h>

namespace {

// The splash picture sits between the 52-point header and the 144-point
// bottom bar of the window.
ImVec2 splash_area(float window_width, float window_height)
{
    return ImVec2(window_width, window_height - 52 - 144);
}

TEST(CoverUvRect, CropsTheBuiltInPictureToTheSplashAreaOfEachWindowSize)
{
    struct Case {
        ImVec2 window;
        ImVec2 uv_min;
        ImVec2 uv_max;
    };
    Case const cases[] = {
        { { 920, 584 }, { 0, 0.1251f }, { 1, 0.8749f } }, // default size: wider than the picture
        { { 660, 465 }, { 0, 0.1377f }, { 1, 0.8623f } }, // smallest size
        { { 1920, 1276 }, { 0, 0 }, { 1, 1 } }, // the picture's own aspect ratio
        { { 700, 1000 }, { 0.2551f, 0 }, { 0.7449f, 1 } }, // taller than the picture
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << " x " << c.window.y);
        ui::UvRect const uv = ui::cover_uv_rect(splash_area(c.window.x, c.window.y), ImVec2(1920, 1080));
        EXPECT_NEAR(uv.min.x, c.uv_min.x, 1e-4);
        EXPECT_NEAR(uv.min.y, c.uv_min.y, 1e-4);
        EXPECT_NEAR(uv.max.x, c.uv_max.x, 1e-4);
        EXPECT_NEAR(uv.max.y, c.uv_max.y, 1e-4);
    }
}

TEST(CoverUvRect, CutsEquallyOnBothSidesWhateverThePictureSize)
{
    // A square picture in a 2:1 area and in a 1:2 area.
    ui::UvRect const wide = ui::cover_uv_rect(ImVec2(400, 200), ImVec2(1000, 1000));
    EXPECT_FLOAT_EQ(wide.min.x, 0);
    EXPECT_FLOAT_EQ(wide.max.x, 1);
    EXPECT_FLOAT_EQ(wide.min.y, 0.25f);
    EXPECT_FLOAT_EQ(wide.max.y, 0.75f);

    ui::UvRect const tall = ui::cover_uv_rect(ImVec2(200, 400), ImVec2(1000, 1000));
    EXPECT_FLOAT_EQ(tall.min.x, 0.25f);
    EXPECT_FLOAT_EQ(tall.max.x, 0.75f);
    EXPECT_FLOAT_EQ(tall.min.y, 0);
    EXPECT_FLOAT_EQ(tall.max.y, 1);
}

}
