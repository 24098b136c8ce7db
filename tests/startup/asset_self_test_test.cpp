/*
 * Tests the start-up check of embedded assets: every splash picture must decode as JPEG and be at
 * least 1000 wide and 400 high, and the release notes must contain the launcher version. Pictures
 * of any size are made on the fly with TurboJPEG. check() wraps them as splash images and passes
 * them with the notes to check_embedded_assets, and outcome() turns the result into "ok" or the
 * error chain text for plain string comparison.
 */
#include "startup/asset_self_test.hpp"

#include "ui/jpeg_picture.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <stdexcept>
#include <vector>

namespace {

// A grey JPEG picture of the given size.
std::vector<unsigned char> jpeg_of_size(int width, int height)
{
    // The handle is destroyed before the result is looked at, so the failure path only has to free
    // the output buffer. A pitch of 0 lets the library use width times one byte per grey pixel,
    // which matches the pixel vector.
    tjhandle const compressor = tjInitCompress();
    std::vector<unsigned char> const pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 128);
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    int const failed = tjCompress2(compressor, pixels.data(), width, 0, height, TJPF_GRAY, &encoded, &size, TJSAMP_GRAY,
        50, 0);
    tjDestroy(compressor);
    if (failed) {
        tjFree(encoded);
        throw std::runtime_error("could not encode a test picture");
    }
    std::vector<unsigned char> bytes(encoded, encoded + size);
    tjFree(encoded);
    return bytes;
}

// Contains the same version string the launcher prints for --version, so these notes pass the
// version check and only the pictures decide.
std::string const NOTES = "0.1.196\n- Faster start\n";

platform::Status check(std::vector<std::vector<unsigned char>> const& pictures, std::string_view notes = NOTES)
{
    std::vector<ui::SplashImage> images;
    for (auto const& picture : pictures)
        images.push_back({ "picture", picture });
    return startup::check_embedded_assets(images, notes);
}

std::string outcome(platform::Status const& result)
{
    return result ? "ok" : result.error().chain_text();
}

TEST(EmbeddedAssetSelfTest, BuiltInAssetsPass)
{
    auto const result = startup::check_embedded_assets();
    EXPECT_TRUE(result) << result.error().chain_text();
}

TEST(EmbeddedAssetSelfTest, PicturesMustBeAtLeast1000By400)
{
    auto const large = jpeg_of_size(1920, 1080);
    struct Case {
        int width;
        int height;
        std::string expected;
    };
    // Each size is tried both after and before a valid 1920x1080 picture, so every picture is
    // checked whatever its place. 400x1000 fails even though it is large in one direction, since
    // width and height are each held to their own minimum.
    std::vector<Case> const cases = {
        { 1000, 400, "ok" },
        { 999, 1080, "Invalid splash dimensions" },
        { 1920, 399, "Invalid splash dimensions" },
        { 400, 1000, "Invalid splash dimensions" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
        auto const picture = jpeg_of_size(test.width, test.height);
        EXPECT_EQ(outcome(check({ large, picture })), test.expected);
        EXPECT_EQ(outcome(check({ picture, large })), test.expected);
    }
}

TEST(EmbeddedAssetSelfTest, FirstFailureDecides)
{
    auto const large = jpeg_of_size(1000, 400);
    auto const small = jpeg_of_size(100, 100);
    // The first half of a valid file, which the decoder rejects.
    std::vector<unsigned char> const broken(large.begin(), large.begin() + static_cast<long>(large.size() / 2));

    // A picture that does not decode gives the decoder's own error; the
    // small picture after it is never looked at.
    auto const undecodable = check({ broken, small });
    ASSERT_FALSE(undecodable);
    auto const decoder_error = ui::decode_jpeg(broken);
    ASSERT_FALSE(decoder_error);
    EXPECT_EQ(undecodable.error().messages(), decoder_error.error().messages());

    // Dimensions are checked per picture as it is reached: the small picture fails before the
    // broken one is decoded.
    EXPECT_EQ(outcome(check({ small, broken })), "Invalid splash dimensions");
    EXPECT_EQ(outcome(check({ small, large }, "no version here")), "Invalid splash dimensions");
    // The notes are looked at only after all pictures pass, so bad notes beside a small picture
    // report the dimensions.
    EXPECT_EQ(outcome(check({ large, large }, "no version here")), "Missing launcher release notes");
}

TEST(EmbeddedAssetSelfTest, VersionMayStandAnywhereInTheNotes)
{
    auto const picture = jpeg_of_size(1000, 400);
    // The version may sit inside a longer number: "10.1.1967" contains "0.1.196" from its second
    // character. "0.1.19" is too short and "0.1.1 96" is split by a space.
    EXPECT_EQ(outcome(check({ picture }, "Version 10.1.1967 changes")), "ok");
    EXPECT_EQ(outcome(check({ picture }, "0.1.19")), "Missing launcher release notes");
    EXPECT_EQ(outcome(check({ picture }, "0.1.1 96")), "Missing launcher release notes");
    EXPECT_EQ(outcome(check({ picture }, "")), "Missing launcher release notes");
}

}
