/*
 * Checks, without opening a window, that the splash pictures decode and meet the minimum size and
 * that the release notes name the launcher version. The no-argument form runs these checks on the
 * built-in assets; the two-argument form takes them as parameters.
 */
#include "startup/asset_self_test.hpp"

#include "ui/jpeg_picture.hpp"

namespace startup {

platform::Status check_embedded_assets()
{
    return check_embedded_assets(ui::SPLASH_IMAGES, ui::RELEASE_NOTES);
}

platform::Status check_embedded_assets(std::span<ui::SplashImage const> images, std::string_view release_notes)
{
    for (auto const& image : images) {
        // One decoded picture at a time: each is released before the next decode.
        auto const picture = ui::decode_jpeg(image.jpeg);
        // The first picture that fails to decode stops the check with the decoder's own error.
        if (!picture)
            return platform::fail(picture.error());
        // The minimums are inclusive: a 1000 by 400 picture passes.
        if (picture->width < MIN_SPLASH_WIDTH || picture->height < MIN_SPLASH_HEIGHT)
            return platform::fail("Invalid splash dimensions");
    }
    // Any occurrence of the version string anywhere in the notes is enough.
    if (release_notes.find(ui::LAUNCHER_VERSION) == std::string_view::npos)
        return platform::fail("Missing launcher release notes");
    return {};
}

}
