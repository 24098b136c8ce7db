/*
 * Decodes a JPEG held in memory into an RgbaPicture through the TurboJPEG API. The header is read
 * first for the size, a buffer of width × height × 4 bytes is made from it, and the pixels are
 * decoded straight into that buffer. Every return destroys the decompressor handle through its
 * unique_ptr deleter.
 */
#include "ui/jpeg_picture.hpp"

#include <turbojpeg.h>

#include <limits>
#include <memory>
#include <string>

namespace ui {
namespace {

struct DecompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

using Decompressor = std::unique_ptr<void, DecompressorDeleter>;

std::string decoder_error(void* handle)
{
    return tjGetErrorStr2(handle);
}

}

platform::Result<RgbaPicture> decode_jpeg(std::span<unsigned char const> jpeg)
{
    Decompressor decompressor { tjInitDecompress() };
    if (!decompressor)
        return platform::fail(decoder_error(nullptr));
    // TurboJPEG takes the length as unsigned long, which can be narrower than size_t, so longer
    // input is refused before the casts below.
    if (jpeg.size() > std::numeric_limits<unsigned long>::max())
        return platform::fail("JPEG data is too large");

    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decompressor.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
            &subsampling, &colorspace)
        != 0)
        return platform::fail(decoder_error(decompressor.get()));
    if (width <= 0 || height <= 0)
        return platform::fail("JPEG has no pixels");

    RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    // Computed in size_t so that a large header cannot overflow int.
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Warnings (a truncated but readable stream, say) still count as failures:
    // a picture is either decoded whole or not at all.
    if (tjDecompress2(decompressor.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), picture.pixels.data(),
            width, 0, height, TJPF_RGBA, TJFLAG_ACCURATEDCT)
        != 0)
        return platform::fail(decoder_error(decompressor.get()));
    return picture;
}

}
