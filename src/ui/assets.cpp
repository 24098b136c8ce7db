/*
 * Binds the embedded asset bytes to the UI's named splash pictures and to the release-notes text.
 */
#include "ui/assets.hpp"

namespace assets {
extern std::span<unsigned char const> const underwater_village_jpeg;
extern std::span<unsigned char const> const quenna_in_the_deep_jpeg;
extern std::span<unsigned char const> const release_notes_text;
}

namespace ui {

std::array<SplashImage, 2> const SPLASH_IMAGES {
    SplashImage { "Underwater Village", assets::underwater_village_jpeg },
    SplashImage { "A Quenna in the Deep", assets::quenna_in_the_deep_jpeg },
};

// Views the embedded bytes as characters without copying, over their full length.
std::string_view const RELEASE_NOTES { reinterpret_cast<char const*>(assets::release_notes_text.data()),
    assets::release_notes_text.size() };

}
