/*
 * Paints with floating-point premultiplied layers: signed distances for anti-aliased shapes,
 * compositing, a separable box blur that also drives bloom, a vignette, hash-based noise, a
 * SplitMix64 generator and a TurboJPEG writer. Layer keeps its pixels in one row-major vector, and
 * composite, add_light and blurred walk that same indexing, so the layers they combine must share
 * one size. The noise and the JPEG dither all derive from hash, so repeated runs paint identical
 * pixels.
 */
#include "canvas.hpp"

#include <turbojpeg.h>

#include <cstdio>
#include <memory>

namespace splash_art {

Rgb hex(std::uint32_t rgb)
{
    // For example, 0xff8040 gives red 1, green 0.502 and blue 0.251; bits above the low 24 are
    // ignored.
    return { static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
        static_cast<float>(rgb & 0xff) / 255.0f };
}

Rgb gradient(std::initializer_list<Stop> stops, float t)
{
    Stop const* previous = stops.begin();
    // Needs at least one stop; a t outside the stops takes the nearest end colour.
    if (t <= previous->at)
        return previous->color;
    for (Stop const* stop = stops.begin() + 1; stop != stops.end(); ++stop) {
        if (t <= stop->at)
            return mix(previous->color, stop->color, smoothstep(previous->at, stop->at, t));
        previous = stop;
    }
    return previous->color;
}

float circle_distance(Vec p, Vec centre, float radius)
{
    return length(p - centre) - radius;
}

float ellipse_distance(Vec p, Vec centre, Vec radii)
{
    Vec const d = p - centre;
    float const k = std::sqrt((d.x * d.x) / (radii.x * radii.x) + (d.y * d.y) / (radii.y * radii.y));
    // Scaling the normalised distance by the gradient length keeps the edge one pixel soft.
    float const gx = d.x / (radii.x * radii.x);
    float const gy = d.y / (radii.y * radii.y);
    float const gradient_length = std::sqrt(gx * gx + gy * gy);
    // At the centre the gradient vanishes, so the smaller radius stands in as the depth.
    if (gradient_length < 1e-6f)
        return -std::min(radii.x, radii.y);
    // For a circle of radius 10 and a point 12 away: k = 1.2, gradient length 0.12, so 0.2 × 1.2 /
    // 0.12 = 2, the exact distance.
    return (k - 1) * k / gradient_length;
}

float capsule_distance(Vec p, Vec a, Vec b, float ra, float rb)
{
    Vec const ab = b - a;
    float const span = dot(ab, ab);
    // The projection onto the segment is clamped to its ends; when a equals b, t is 0, giving a
    // circle of radius ra.
    float const t = span > 0 ? clamp01(dot(p - a, ab) / span) : 0;
    return length(p - (a + ab * t)) - mix(ra, rb, t);
}

Layer::Layer(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_pixels(static_cast<std::size_t>(width) * height)
{
}

void Layer::composite(Layer const& above, float opacity)
{
    for (std::size_t index = 0; index < m_pixels.size(); ++index) {
        Pixel const& top = above.m_pixels[index];
        Pixel& pixel = m_pixels[index];
        float const alpha = top.alpha * opacity;
        // top.color already carries its alpha, so only opacity scales it. At alpha and opacity 0.5
        // the lower pixel keeps 75%, and light with zero alpha adds in full.
        pixel.color = pixel.color * (1 - alpha) + top.color * opacity;
        pixel.alpha = pixel.alpha * (1 - alpha) + alpha;
    }
}

void Layer::add_light(Layer const& light, float gain)
{
    for (std::size_t index = 0; index < m_pixels.size(); ++index)
        m_pixels[index].color = m_pixels[index].color + light.m_pixels[index].color * gain;
}

namespace {

// One running-sum box pass along rows (step 1) or columns (step = width).
void box_pass(std::vector<Layer::Pixel> const& source, std::vector<Layer::Pixel>& target, int count, int lines,
    int step, int line_step, int radius)
{
    // Ends are clamped, so samples past either end repeat the end pixel.
    float const scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        std::size_t const base = static_cast<std::size_t>(line) * line_step;
        auto sample = [&](int index) -> Layer::Pixel const& {
            return source[base + static_cast<std::size_t>(std::clamp(index, 0, count - 1)) * step];
        };
        Rgb color;
        float alpha = 0;
        for (int index = -radius; index <= radius; ++index) {
            color = color + sample(index).color;
            alpha += sample(index).alpha;
        }
        for (int index = 0; index < count; ++index) {
            Layer::Pixel& out = target[base + static_cast<std::size_t>(index) * step];
            out.color = color * scale;
            out.alpha = alpha * scale;
            // Sliding the window costs the same per pixel whatever the radius.
            Layer::Pixel const& leaving = sample(index - radius);
            Layer::Pixel const& entering = sample(index + radius + 1);
            color = color + entering.color - leaving.color;
            alpha += entering.alpha - leaving.alpha;
        }
    }
}

}

Layer blurred(Layer const& layer, float sigma)
{
    // Three box passes approximate a Gaussian; this box width gives its variance.
    int const radius = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    int const width = layer.width();
    int const height = layer.height();
    std::vector<Layer::Pixel> a(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            a[static_cast<std::size_t>(y) * width + x] = layer.at(x, y);
    std::vector<Layer::Pixel> b(a.size());
    // Rows go from a into b and columns from b back into a, so a holds each pass's result.
    for (int pass = 0; pass < 3; ++pass) {
        box_pass(a, b, width, height, 1, width, radius);
        box_pass(b, a, height, width, width, 1, radius);
    }
    Layer result(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            result.at(x, y) = a[static_cast<std::size_t>(y) * width + x];
    return result;
}

void bloom(Layer& picture, float threshold, float sigma, float gain)
{
    Layer bright(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            Rgb const c = picture.at(x, y).color;
            float const l = luminance(c);
            // Keeps only the part above the threshold, with the same hue: luminance 0.9 over
            // threshold 0.6 keeps a third. Alpha stays 0, which add_light ignores.
            if (l > threshold)
                bright.at(x, y).color = c * ((l - threshold) / l);
        }
    }
    picture.add_light(blurred(bright, sigma), gain);
}

void vignette(Layer& picture, float strength)
{
    float const cx = static_cast<float>(picture.width()) / 2;
    float const cy = static_cast<float>(picture.height()) / 2;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            float const dx = (static_cast<float>(x) - cx) / cx;
            float const dy = (static_cast<float>(y) - cy) / cy;
            // Edges sit at 1 and corners at about 1.41, where the shading reaches about 98% of
            // strength.
            float const shade = 1 - strength * smoothstep(0.45f, 1.5f, std::sqrt(dx * dx + dy * dy));
            picture.at(x, y).color = picture.at(x, y).color * shade;
        }
    }
}

float hash(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9e3779b9u ^ static_cast<std::uint32_t>(x) * 0x85ebca6bu
        ^ static_cast<std::uint32_t>(y) * 0xc2b2ae35u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // The top 24 bits over 2^24 give values in [0, 1), each exact in a float.
    return static_cast<float>(h >> 8) / 16777216.0f;
}

float value_noise(float x, float y, std::uint32_t seed)
{
    // floor sends -0.3 to cell -1 with fraction 0.7, where truncation would give cell 0.
    float const fx = std::floor(x);
    float const fy = std::floor(y);
    int const ix = static_cast<int>(fx);
    int const iy = static_cast<int>(fy);
    float const tx = smoothstep(0, 1, x - fx);
    float const ty = smoothstep(0, 1, y - fy);
    float const top = mix(hash(ix, iy, seed), hash(ix + 1, iy, seed), tx);
    float const bottom = mix(hash(ix, iy + 1, seed), hash(ix + 1, iy + 1, seed), tx);
    return mix(top, bottom, ty);
}

float value_noise(float x, std::uint32_t seed)
{
    // Halfway between lattice rows, so both rows weigh equally.
    return value_noise(x, 0.5f, seed);
}

float fractal_noise(float x, float y, int octaves, std::uint32_t seed)
{
    float sum = 0;
    float weight = 0.5f;
    float total = 0;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += weight * value_noise(x, y, seed + static_cast<std::uint32_t>(octave) * 101u);
        total += weight;
        // The scaled, shifted grid keeps the octave lattices apart; dividing by the weights' total
        // (0.875 for three octaves) keeps the range.
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.3f;
        weight *= 0.5f;
    }
    return sum / total;
}

float Random::uniform()
{
    m_state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<float>(z >> 40) / 16777216.0f;
}

namespace {

struct CompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

struct JpegBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}

std::string write_jpeg(Layer const& picture, std::string const& path, int quality)
{
    int const width = picture.width();
    int const height = picture.height();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb const c = picture.at(x, y).color;
            // Triangular dither of about one step of eight bits.
            float const dither = hash(x, y, 7) + hash(x, y, 11) - 1;
            unsigned char* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            float const channels[3] = { c.r, c.g, c.b };
            for (int channel = 0; channel < 3; ++channel)
                out[channel] = static_cast<unsigned char>(std::clamp(channels[channel] * 255 + 0.5f + dither, 0.0f, 255.0f));
        }
    }

    std::unique_ptr<void, CompressorDeleter> compressor { tjInitCompress() };
    if (!compressor)
        return tjGetErrorStr2(nullptr);
    unsigned char* jpeg_data = nullptr;
    unsigned long jpeg_size = 0;
    // No TJFLAG_PROGRESSIVE: the result is a baseline JPEG.
    int const failed = tjCompress2(compressor.get(), rgb.data(), width, 0, height, TJPF_RGB, &jpeg_data, &jpeg_size,
        TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    // Owned before the check, so a failed compression's buffer is freed too.
    std::unique_ptr<unsigned char, JpegBufferDeleter> jpeg { jpeg_data };
    if (failed != 0)
        return tjGetErrorStr2(compressor.get());

    std::unique_ptr<std::FILE, FileCloser> file { std::fopen(path.c_str(), "wb") };
    if (!file)
        return "cannot create " + path;
    // Checking fflush surfaces buffered write errors here.
    if (std::fwrite(jpeg.get(), 1, jpeg_size, file.get()) != jpeg_size || std::fflush(file.get()) != 0)
        return "cannot write " + path;
    return {};
}

}
