/*
 * Checks that decode_jpeg turns each embedded splash picture into opaque 1920 by 1080 RGBA, and
 * that empty, non-JPEG or half-cut data comes back as an error with text.
 */
#include "ui/assets.hpp"
#include "ui/jpeg_picture.hpp"

#include <gtest/gtest.h>


#include <vector>

namespace {

TEST(JpegPicture, EmbeddedSplashPicturesDecodeToFullHdRgba)
{
    for (auto const& image : ui::SPLASH_IMAGES) {
        SCOPED_TRACE(std::string(image.title));
        auto picture = ui::decode_jpeg(image.jpeg);
        ASSERT_TRUE(picture) << picture.error().chain_text();
        EXPECT_EQ(picture->width, 1920);
        EXPECT_EQ(picture->height, 1080);
        ASSERT_EQ(picture->pixels.size(), 1920u * 1080u * 4u);
        // Starts at byte 3, the alpha of the first pixel, and steps 997 pixels at a time. That is
        // about 2080 samples of 8,294,400 bytes, rather than every pixel.
        for (std::size_t alpha = 3; alpha < picture->pixels.size(); alpha += 4 * 997)
            EXPECT_EQ(picture->pixels[alpha], 255);
    }
}

TEST(JpegPicture, BrokenDataFailsWithTheDecodersText)
{
    std::vector<unsigned char> const not_a_picture { 'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g' };
    auto empty = ui::decode_jpeg({});
    auto garbage = ui::decode_jpeg(not_a_picture);
    ASSERT_FALSE(empty);
    ASSERT_FALSE(garbage);
    // The error's chain text must carry the decoder's own explanation, not an empty message.
    EXPECT_FALSE(garbage.error().chain_text().empty());

    // The first half of a real picture is not a picture.
    auto const& whole = ui::SPLASH_IMAGES[0].jpeg;
    // first() keeps the first half of the bytes, so the decoder sees a real header but no end to
    // the picture.
    auto truncated = ui::decode_jpeg(whole.first(whole.size() / 2));
    EXPECT_FALSE(truncated);
}

}
