// Paints the launcher's two splash pictures and writes them as JPEG files:
//
//   zarvo2-splash-art OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/underwater-village.jpg and OUTPUT_FOLDER/quenna-in-the-deep.jpg.
#include "scenes.hpp"

#include <cstdio>
#include <string>

namespace {

// Paints both splash pictures and writes each one as a JPEG into the folder given as the only
// argument. The second picture is still written when the first fails. The exit status is 2 for a
// wrong argument count, 1 if either write reported an error, and 0 otherwise.
constexpr int QUALITY = 85;

bool save(splash_art::Layer const& picture, std::string const& path)
{
    // write_jpeg reports success with an empty string; any other text is the message printed next
    // to the path.
    std::string const error = splash_art::write_jpeg(picture, path, QUALITY);
    if (!error.empty()) {
        std::fprintf(stderr, "zarvo2-splash-art: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarvo2-splash-art OUTPUT_FOLDER\n");
        return 2;
    }
    std::string const folder = argv[1];
    bool const village = save(splash_art::paint_underwater_village(), folder + "/underwater-village.jpg");
    bool const quenna = save(splash_art::paint_quenna_in_the_deep(), folder + "/quenna-in-the-deep.jpg");
    return village && quenna ? 0 : 1;
}
