#pragma once

// A small floating-point painting kit for the splash pictures: premultiplied
// layers, anti-aliased shapes given by signed distances, soft blurs for glow
// and haze, value noise, and a JPEG writer. Everything is deterministic, so the
// same program always paints the same pictures.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace splash_art {

inline constexpr float PI = 3.14159265358979f;

struct Vec {
    float x = 0;
    float y = 0;
};

inline Vec operator+(Vec a, Vec b) { return { a.x + b.x, a.y + b.y }; }
inline Vec operator-(Vec a, Vec b) { return { a.x - b.x, a.y - b.y }; }
inline Vec operator*(Vec a, float s) { return { a.x * s, a.y * s }; }
inline float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec a) { return std::sqrt(dot(a, a)); }
// Rotates by `angle` radians (positive turns x towards y, so clockwise on screen).
inline Vec rotated(Vec a, float angle)
{
    float const c = std::cos(angle);
    float const s = std::sin(angle);
    return { a.x * c - a.y * s, a.x * s + a.y * c };
}

struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return { a.r + b.r, a.g + b.g, a.b + b.b }; }
inline Rgb operator-(Rgb a, Rgb b) { return { a.r - b.r, a.g - b.g, a.b - b.b }; }
inline Rgb operator*(Rgb a, float s) { return { a.r * s, a.g * s, a.b * s }; }
inline Rgb operator*(Rgb a, Rgb b) { return { a.r * b.r, a.g * b.g, a.b * b.b }; }

inline float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
inline float smoothstep(float edge0, float edge1, float x)
{
    float const t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}
inline float luminance(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// #rrggbb as a colour with channels from 0 to 1.
Rgb hex(std::uint32_t rgb);

struct Stop {
    float at;
    Rgb color;
};
// The colour at t along stops sorted by position, smoothly blended between them.
Rgb gradient(std::initializer_list<Stop> stops, float t);

// Opacity of a pixel whose centre lies `distance` pixels outside a shape's edge
// (negative inside): a one-pixel-wide ramp, which is the anti-aliasing.
inline float coverage(float distance) { return clamp01(0.5f - distance); }

// Signed distances in pixels.
float circle_distance(Vec p, Vec centre, float radius);
// An axis-aligned ellipse; exact on its axes, close enough elsewhere for edges.
float ellipse_distance(Vec p, Vec centre, Vec radii);
// A capsule whose radius runs from ra at a to rb at b.
float capsule_distance(Vec p, Vec a, Vec b, float ra, float rb);

// What a shader asks of one pixel: colour laid over it with an opacity, and
// light added on top (which brightens without covering).
struct Paint {
    Rgb color;
    float opacity = 0;
    Rgb light;
};

// A picture or a layer of one, with premultiplied colour: a pixel of colour c
// and opacity a stores c * a. Light stored with no opacity adds when the layer
// is laid over another.
class Layer {
public:
    struct Pixel {
        Rgb color;
        float alpha = 0;
    };

    Layer(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    Pixel& at(int x, int y) { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }
    Pixel const& at(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }

    void over(int x, int y, Rgb color, float opacity)
    {
        if (opacity <= 0)
            return;
        Pixel& pixel = at(x, y);
        pixel.color = pixel.color * (1 - opacity) + color * opacity;
        pixel.alpha = pixel.alpha * (1 - opacity) + opacity;
    }
    void add(int x, int y, Rgb light)
    {
        Pixel& pixel = at(x, y);
        pixel.color = pixel.color + light;
    }

    // Runs `shader(Vec centre) -> Paint` for every pixel whose centre lies in
    // the rectangle (clipped to the layer).
    template<typename Shader>
    void paint(float left, float top, float right, float bottom, Shader&& shader)
    {
        int const x0 = std::max(0, static_cast<int>(std::floor(left)));
        int const y0 = std::max(0, static_cast<int>(std::floor(top)));
        int const x1 = std::min(m_width, static_cast<int>(std::ceil(right)) + 1);
        int const y1 = std::min(m_height, static_cast<int>(std::ceil(bottom)) + 1);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                Paint const paint = shader(Vec { static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f });
                over(x, y, paint.color, paint.opacity);
                if (paint.light.r > 0 || paint.light.g > 0 || paint.light.b > 0)
                    add(x, y, paint.light);
            }
        }
    }

    template<typename Shader>
    void paint_all(Shader&& shader)
    {
        paint(0, 0, static_cast<float>(m_width), static_cast<float>(m_height), shader);
    }

    // Lays `above` over this layer with an extra opacity.
    void composite(Layer const& above, float opacity = 1);
    // Adds the colour of `light` (ignoring its opacity) times gain.
    void add_light(Layer const& light, float gain);

private:
    int m_width;
    int m_height;
    std::vector<Pixel> m_pixels;
};

// A soft, nearly Gaussian blur with the given standard deviation in pixels.
Layer blurred(Layer const& layer, float sigma);

// Lets the brightest parts of the picture bleed softly into their surroundings.
void bloom(Layer& picture, float threshold, float sigma, float gain);
// Darkens towards the corners.
void vignette(Layer& picture, float strength);

// Repeatable noise: hash in [0, 1), smooth value noise in [0, 1), and fractal
// sums of it in [0, 1).
float hash(int x, int y, std::uint32_t seed);
float value_noise(float x, float y, std::uint32_t seed);
float value_noise(float x, std::uint32_t seed);
float fractal_noise(float x, float y, int octaves, std::uint32_t seed);

// A small repeatable generator (SplitMix64): the standard distributions differ
// between libraries, and the pictures must not.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    float uniform();
    float uniform(float low, float high) { return low + (high - low) * uniform(); }

private:
    std::uint64_t m_state;
};

// Writes an opaque picture as a baseline JPEG with 4:2:0 chroma; a little
// dither noise keeps the smooth gradients free of bands. Returns an error text,
// empty on success.
std::string write_jpeg(Layer const& picture, std::string const& path, int quality);

}
