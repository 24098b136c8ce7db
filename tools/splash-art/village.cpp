// "Underwater Village": a seabed lit from the surface, with domed houses whose
// windows glow, linked by tubes, between hazy ridges of further houses, kelp
// in the foreground, fish and rising bubbles.
#include "scenes.hpp"

#include <array>
#include <tuple>
#include <utility>
#include <vector>

namespace splash_art {
namespace {

// Builds the village picture back to front on one canvas: water, rays, a far ridge with faint
// houses, fish, a middle ridge with kelp and houses, the seabed and the five main houses, then the
// foreground kelp, rocks, bubbles and snow. Window, door and beacon light goes into a separate
// glow layer that is added to the canvas three times, at two blurs and sharp, only after every
// house is drawn. Depth comes from haze values that blend colours towards water_at or a backdrop
// at the same row. A Dome needs its base set before it is painted; paint_house collects chimney
// mouths that later start bubble streams. One Random is passed through the schools, grass, path,
// bubbles and snow in call order.
constexpr float WIDTH = PICTURE_WIDTH;
constexpr float HEIGHT = PICTURE_HEIGHT;

Rgb water_at(float y)
{
    // Stops are fractions of the picture height, from pale near the surface to deep blue at y =
    // 1080.
    return gradient({ { 0.0f, hex(0x86dde2) }, { 0.15f, hex(0x43aac6) }, { 0.42f, hex(0x1d729d) },
                        { 0.72f, hex(0x114a71) }, { 1.0f, hex(0x0a2b47) } },
        y / HEIGHT);
}

// Towards the light, y pointing up and z towards the viewer.
struct Direction {
    float x;
    float y;
    float z;
};

// Divides by the length; each caller here passes a nonzero constant vector.
Direction normalised(float x, float y, float z)
{
    float const size = std::sqrt(x * x + y * y + z * z);
    return { x / size, y / size, z / size };
}

// Light comes from the upper left, with x negative to the left, and from towards the viewer.
Direction const LIGHT = normalised(-0.45f, 0.8f, 0.45f);
// The normalised sum of LIGHT and the view direction (0, 0, 1), the half-vector used for the
// shells' glossy highlight.
Direction const HALFWAY = normalised(LIGHT.x, LIGHT.y, LIGHT.z + 1);

void paint_water(Layer& canvas)
{
    canvas.paint_all([](Vec p) {
        float const cloud = fractal_noise(p.x / 420, p.y / 260, 4, 1);
        Rgb color = water_at(p.y) * (0.92f + 0.16f * cloud);
        // The underside of the surface: a net of bright ripples near the top.
        float const ripple = 1 - std::abs(2 * fractal_noise(p.x / 110, p.y / 38, 3, 2) - 1);
        // The ripple net fades out completely by y = 260.
        float const near_surface = 1 - smoothstep(0, 260, p.y);
        color = color + hex(0xe0fcff) * (std::pow(ripple, 7.0f) * 0.55f * near_surface);
        return Paint { color, 1, {} };
    });
}

// Shafts of light fanning out from a point above the picture.
void paint_rays(Layer& canvas, float strength, float fall_off, std::uint32_t seed)
{
    // Shafts fan out from a point above the picture. atan2(d.x, d.y) measures angle from straight
    // down, so noise sampled by angle is constant along each ray.
    Vec const source { 620, -760 };
    canvas.paint_all([&](Vec p) {
        Vec const d = p - source;
        float const angle = std::atan2(d.x, d.y);
        float const shafts = 0.6f * value_noise(angle * 24, seed) + 0.4f * value_noise(angle * 57, seed + 1);
        float const ray = smoothstep(0.48f, 0.92f, shafts);
        // fall_off sets how deep the rays reach: at y = fall_off they are down to 1/e.
        float const fade = std::exp(-p.y / fall_off);
        return Paint { {}, 0, hex(0xc9f5ff) * (ray * fade * strength) };
    });
}

float ridge_height(float x, float base, float amplitude, std::uint32_t seed)
{
    // The seed shifts the phases of both sines, so each ridge has its own profile.
    float const phase = static_cast<float>(seed) * 1.7f;
    // The two sines swing by at most 0.9 × amplitude around base, plus a noise term scaled by 0.35
    // × amplitude.
    return base + amplitude * (0.6f * std::sin(x * 0.0031f + phase) + 0.3f * std::sin(x * 0.0079f + phase * 2.1f))
        + amplitude * 0.35f * (value_noise(x / 70, seed) - 0.5f);
}

// A hazy band of seabed whose top edge is a gentle ridge.
void paint_ridge(Layer& canvas, float base, float amplitude, float haze, std::uint32_t seed)
{
    // The box starts 1.5 amplitudes above base, which leaves room for the ridge's highest point.
    canvas.paint(0, base - amplitude * 1.5f, WIDTH, HEIGHT, [&](Vec p) {
        float const top = ridge_height(p.x, base, amplitude, seed);
        float const depth = p.y - top;
        // The ground darkens over the first 160 pixels below the ridge line, and haze then blends
        // it towards the water colour at the same row.
        Rgb const ground = mix(hex(0x8e9c8a), hex(0x1a3b52), smoothstep(0, 160, depth));
        float const grain = 0.94f + 0.12f * fractal_noise(p.x / 40, p.y / 14, 3, seed + 9);
        Rgb const color = mix(ground * grain, water_at(p.y), haze);
        return Paint { color, coverage(top - p.y), {} };
    });
}

float ground_height(float x)
{
    // The seabed line sits around y = 716, wavering by at most 25 pixels.
    return 716 + 16 * std::sin(x * 0.0042f + 0.7f) + 9 * std::sin(x * 0.0113f + 2.0f);
}

// Ridged noise in [0, 1] that looks like the light net thrown by surface waves.
float caustic(Vec p, float scale, std::uint32_t seed)
{
    // Each term is ridged noise (1 at the noise's midpoint), stretched so the net's cells are
    // wider than they are tall. The powers 5 and 6 thin the ridges into bright lines.
    float const a = 1 - std::abs(2 * value_noise(p.x / scale, p.y / (scale * 0.55f), seed) - 1);
    float const b = 1 - std::abs(2 * value_noise(p.x / (scale * 0.6f) + 3, p.y / (scale * 0.4f), seed + 1) - 1);
    return std::pow(a, 5.0f) + 0.6f * std::pow(b, 6.0f);
}

void paint_seabed(Layer& canvas)
{
    // The box starts at 640, above the highest the ground line reaches (716 - 25 = 691).
    canvas.paint(0, 640, WIDTH, HEIGHT, [](Vec p) {
        float const top = ground_height(p.x);
        float const depth = p.y - top;
        Rgb const lit_sand = mix(hex(0xe3c893), water_at(p.y), 0.34f);
        Rgb color = mix(lit_sand, hex(0x1b3446), smoothstep(0, 340, depth));
        // Sand ripples: a sine across x, bent by noise and tilted by y.
        float const wave = std::sin(p.x * 0.045f + 7 * fractal_noise(p.x / 220, p.y / 60, 3, 5) + p.y * 0.12f);
        // The hash of each whole pixel adds ±5% grain.
        color = color * (0.93f + 0.07f * wave) * (0.95f + 0.1f * hash(static_cast<int>(p.x), static_cast<int>(p.y), 3));
        // Caustic light lies only on the top 180 pixels of the seabed, fading with depth.
        float const lit = 1 - smoothstep(0, 180, depth);
        color = color + hex(0xbff6ff) * (0.22f * lit * caustic(p, 70, 8));
        return Paint { color, coverage(top - p.y), {} };
    });
}

// A soft shadow cast to the right of a house standing at (x, base).
void paint_shadow(Layer& canvas, float x, float base, float radius)
{
    // The shadow is offset to the right, away from the light that comes from the left, and is a
    // wide flat ellipse just below the base.
    Vec const centre { x + 0.45f * radius, base + 0.02f * radius };
    Vec const radii { 1.35f * radius, 0.17f * radius };
    canvas.paint(centre.x - radii.x, centre.y - radii.y, centre.x + radii.x, centre.y + radii.y, [&](Vec p) {
        Vec const d = p - centre;
        float const k = std::sqrt(d.x * d.x / (radii.x * radii.x) + d.y * d.y / (radii.y * radii.y));
        // Half opacity out to k = 0.3 of the ellipse, fading to none at its edge.
        return Paint { hex(0x0a2234), 0.5f * (1 - smoothstep(0.3f, 1.0f, k)), {} };
    });
}

// A domed house. x and radius fix its size on screen, base is the ground line it stands on (0
// until set), and haze blends its colours towards the water (0 is clear). door and chimney choose
// those parts.
struct Dome {
    float x;
    float radius;
    Rgb shell;
    Rgb beacon;
    float haze = 0;
    bool door = true;
    bool chimney = false;
    float base = 0;
};

// Where a point of the dome at longitude theta and latitude phi appears.
Vec on_dome(Dome const& dome, float theta, float phi)
{
    // Orthographic view of a hemisphere resting on base. theta is measured from the front and phi
    // up from the ground, so θ = φ = 0 gives (x, base) and φ = π/2 gives the top, (x, base -
    // radius).
    return { dome.x + dome.radius * std::sin(theta) * std::cos(phi), dome.base - dome.radius * std::sin(phi) };
}

Rgb hazed(Dome const& dome, Rgb color, float y)
{
    return mix(color, water_at(y), dome.haze);
}

void paint_shell(Layer& canvas, Dome const& dome)
{
    float const r = dome.radius;
    canvas.paint(dome.x - r - 2, dome.base - r - 2, dome.x + r + 2, dome.base + 1, [&](Vec p) {
        // dx and dy are the pixel's position in radii from the dome's foot, with dy pointing up.
        float const dx = (p.x - dome.x) / r;
        float const dy = (dome.base - p.y) / r;
        float const r2 = dx * dx + dy * dy;
        // The circle's coverage times a factor that cuts everything below base, leaving a
        // hemisphere.
        float const edge = coverage((std::sqrt(r2) - 1) * r) * clamp01(dome.base - p.y + 0.5f);
        if (edge <= 0)
            return Paint {};
        // nz is the hemisphere's normal towards the viewer: 1 at the centre and 0 at the
        // silhouette.
        float const nz = std::sqrt(std::max(0.0f, 1 - r2));
        float const diffuse = std::max(0.0f, dx * LIGHT.x + dy * LIGHT.y + nz * LIGHT.z);
        // Lambert shading with 0.3 ambient, so the side facing away from the light is still
        // visible.
        Rgb color = dome.shell * (0.3f + 0.8f * diffuse);

        // Seams between the plates: two rings and, below the cap, meridians.
        float const phi = std::asin(clamp01(dy));
        // Flooring nz keeps theta within ±π/2 at the silhouette.
        float const theta = std::atan2(dx, std::max(nz, 1e-4f));
        float seam = 0;
        for (float ring : { 0.42f, 0.9f })
            seam = std::max(seam, clamp01(1.3f - std::abs(phi - ring) * r));
        if (phi < 0.9f) {
            // across converts a theta gap to screen pixels at this latitude, so the meridians
            // every 0.5 radian keep an even width as they curve away.
            float const across = r * std::cos(phi) * std::cos(theta);
            for (int meridian = -3; meridian <= 3; ++meridian)
                seam = std::max(seam, clamp01(1.1f - std::abs(theta - 0.5f * static_cast<float>(meridian)) * across));
        }
        color = color * (1 - 0.3f * seam);
        // A dark band around the bottom, up to about 0.1 radian above base.
        float const skirt = 1 - smoothstep(0.09f, 0.11f, phi);
        color = mix(color, color * 0.62f, skirt);

        // Light scattered by the water catches the rim; the sun leaves a gloss.
        color = color + hex(0x86e6ff) * (0.32f * std::pow(1 - nz, 3.0f));
        // The exponent 60 makes the highlight small and sharp; it is left off the seams.
        float const gloss = std::pow(std::max(0.0f, dx * HALFWAY.x + dy * HALFWAY.y + nz * HALFWAY.z), 60.0f);
        color = color + Rgb { 1, 1, 1 } * (0.45f * gloss * (1 - seam));
        return Paint { hazed(dome, color, p.y), edge, {} };
    });
}

Rgb window_light(float k)
{
    // Window glass is pale at the centre (k = 0) and orange at its edge (k = 1).
    return mix(hex(0xfff0b8), hex(0xff9a48), smoothstep(0.0f, 1.0f, k));
}

void paint_porthole(Layer& canvas, Layer& glow, Dome const& dome, float theta, float phi, float size)
{
    Vec const centre = on_dome(dome, theta, phi);
    // The window is foreshortened by cos theta and cos phi, but never below 0.3 of its size, so
    // windows near the edge stay visible.
    Vec const radii { size * std::max(0.3f, std::cos(theta)), size * std::max(0.3f, std::cos(phi)) };
    Vec const frame = radii * 1.38f;
    // Hazed houses have dimmer windows: haze 0.7 gives 1 - 0.42 = 0.58.
    float const brightness = 1 - 0.6f * dome.haze;
    canvas.paint(centre.x - frame.x - 2, centre.y - frame.y - 2, centre.x + frame.x + 2, centre.y + frame.y + 2, [&](Vec p) {
        float const outer = ellipse_distance(p, centre, frame);
        float const inner = ellipse_distance(p, centre, radii);
        // The upper half of the frame is lighter, matching light from above.
        float const lit = 0.5f + 0.5f * clamp01(-(p.y - centre.y) / frame.y);
        Rgb const metal = hazed(dome, dome.shell * (0.35f + 0.3f * lit), p.y);
        Vec const d = p - centre;
        float const k = std::sqrt(d.x * d.x / (radii.x * radii.x) + d.y * d.y / (radii.y * radii.y));
        Rgb const glass = mix(metal, window_light(k), brightness);
        float const in_glass = coverage(inner);
        // The colour is glass inside the inner ellipse and metal in the ring between the two.
        // Opacity comes from the outer ellipse.
        return Paint { mix(metal, glass, in_glass), coverage(outer), {} };
    });
    // Only the glass goes into the glow layer, so the frame doesn't shine.
    glow.paint(centre.x - radii.x - 2, centre.y - radii.y - 2, centre.x + radii.x + 2, centre.y + radii.y + 2, [&](Vec p) {
        return Paint { {}, 0, hex(0xffb566) * (coverage(ellipse_distance(p, centre, radii)) * brightness) };
    });
}

void paint_door(Layer& canvas, Layer& glow, Dome const& dome)
{
    float const width = 0.25f * dome.radius;
    float const height = 0.4f * dome.radius;
    // The arch's circle of radius width/2 is centred so its top reaches exactly base - height.
    Vec const arch { dome.x, dome.base - height + width / 2 };
    // A semicircle above arch.y and a straight strip below it. grow enlarges the same shape to
    // make the frame.
    auto distance = [&](Vec p, float grow) {
        if (p.y < arch.y)
            return circle_distance(p, arch, width / 2 + grow);
        return std::abs(p.x - dome.x) - (width / 2 + grow);
    };
    float const brightness = 1 - 0.6f * dome.haze;
    // The frame is at least 2 pixels wide on small domes.
    float const frame = std::max(2.0f, 0.035f * dome.radius);
    canvas.paint(dome.x - width, arch.y - width, dome.x + width, dome.base, [&](Vec p) {
        Rgb const metal = hazed(dome, dome.shell * 0.42f, p.y);
        // t runs from 0 at the top of the arch (base - height) to 1 at base, shading the light
        // from pale to orange downwards.
        float const t = clamp01((p.y - (arch.y - width / 2)) / height);
        Rgb const light = mix(metal, mix(hex(0xffe6a8), hex(0xff9c52), t), brightness);
        return Paint { mix(metal, light, coverage(distance(p, 0))), coverage(distance(p, frame)), {} };
    });
    glow.paint(dome.x - width, arch.y - width, dome.x + width, dome.base, [&](Vec p) {
        return Paint { {}, 0, hex(0xffb060) * (0.8f * coverage(distance(p, 0)) * brightness) };
    });
}

// The hatch on the crown, its aerial and the beacon at the aerial's tip.
void paint_crown(Layer& canvas, Layer& glow, Dome const& dome)
{
    float const r = dome.radius;
    Vec const top { dome.x, dome.base - r };
    Vec const hatch_radii { 0.13f * r, 0.05f * r };
    canvas.paint(top.x - hatch_radii.x - 2, top.y - 3 * hatch_radii.y, top.x + hatch_radii.x + 2, top.y + 2 * hatch_radii.y, [&](Vec p) {
        // A rectangle distance: the larger of the two axis gaps, centred 0.6 × hatch_radii.y above
        // the top.
        float const box = std::max(std::abs(p.x - top.x) - hatch_radii.x, std::abs(p.y - top.y + hatch_radii.y * 0.6f) - hatch_radii.y);
        // The hatch is lit on its left half, towards the light.
        float const lit = clamp01(0.5f - (p.x - top.x) / (2 * hatch_radii.x));
        return Paint { hazed(dome, dome.shell * (0.45f + 0.5f * lit), p.y), coverage(box), {} };
    });
    // The aerial stands just above the hatch and leans slightly right, 0.28r tall.
    Vec const foot { top.x + 0.04f * r, top.y - 1.4f * hatch_radii.y };
    Vec const tip { foot.x + 0.02f * r, foot.y - 0.28f * r };
    // The beacon is at least 2.5 pixels across, so far houses still show one.
    float const beacon_radius = std::max(2.5f, 0.028f * r);
    canvas.paint(tip.x - 10, tip.y - 10, foot.x + 10, foot.y + 2, [&](Vec p) {
        float const rod = capsule_distance(p, foot, tip, 1.6f, 1.0f);
        float const bulb = circle_distance(p, tip, beacon_radius);
        Rgb const rod_color = hazed(dome, hex(0x3c4a55), p.y);
        Rgb const bulb_color = mix(dome.beacon, Rgb { 1, 1, 1 }, 0.55f);
        return Paint { mix(rod_color, bulb_color, coverage(bulb)), std::max(coverage(rod), coverage(bulb)), {} };
    });
    float const brightness = 1 - 0.5f * dome.haze;
    float const halo = 8 * beacon_radius;
    glow.paint(tip.x - halo, tip.y - halo, tip.x + halo, tip.y + halo, [&](Vec p) {
        float const d = length(p - tip) / beacon_radius;
        // The solid disc counts twice and a Gaussian halo adds to it, reaching 1/e at about 3.5
        // beacon radii. The box passed to paint reaches 8 radii.
        return Paint { {}, 0, dome.beacon * (brightness * (coverage((d - 1) * beacon_radius) * 2 + 0.5f * std::exp(-d * d / 12))) };
    });
}

// A pipe rising from the dome's right shoulder; returns the mouth, where bubbles leave it.
Vec paint_chimney(Layer& canvas, Dome const& dome)
{
    float const r = dome.radius;
    // The chimney's foot sits on the shell at θ = φ = 0.62 radian, the right shoulder, and rises
    // straight up by 0.3r.
    Vec const foot = on_dome(dome, 0.62f, 0.62f);
    Vec const mouth { foot.x, foot.y - 0.3f * r };
    float const half = 0.045f * r;
    canvas.paint(mouth.x - 2 * half, mouth.y - half, mouth.x + 2 * half, foot.y + half, [&](Vec p) {
        // pipe is a rectangle from the mouth down to just below the foot. rim is a wider, short
        // lip at the mouth; the pixel is covered if it is inside either.
        float const pipe = std::max(std::abs(p.x - foot.x) - half, std::max(mouth.y - p.y, p.y - foot.y - half));
        float const rim = std::max(std::abs(p.x - foot.x) - 1.35f * half, std::abs(p.y - mouth.y) - 0.4f * half);
        float const across = (p.x - foot.x) / (1.35f * half);
        // The pipe is lit on its left side and shaded towards its right.
        Rgb const color = hazed(dome, hex(0x5f6f78) * (0.55f + 0.5f * clamp01(0.6f - across)), p.y);
        return Paint { color, std::max(coverage(pipe), coverage(rim)), {} };
    });
    return mouth;
}

// The ring of rock and sand the house is set into, hiding its lower edge.
void paint_footing(Layer& canvas, Dome const& dome)
{
    Vec const centre { dome.x, dome.base + 0.02f * dome.radius };
    Vec const radii { 1.08f * dome.radius, 0.1f * dome.radius };
    canvas.paint(centre.x - radii.x - 4, centre.y - radii.y - 4, centre.x + radii.x + 4, centre.y + radii.y + 4, [&](Vec p) {
        // Noise along x, seeded by the dome's x, roughens the footing's outline by up to ±2
        // pixels.
        float const bumps = 4 * (value_noise(p.x / 9, static_cast<std::uint32_t>(dome.x)) - 0.5f);
        float const d = ellipse_distance(p, centre, radii) + bumps;
        // The footing's upper half is lighter, as rock lit from above.
        float const lit = clamp01((centre.y - p.y) / radii.y * 0.5f + 0.5f);
        Rgb const rock = mix(hex(0x2b3d45), hex(0x8d917f), lit * 0.7f);
        return Paint { hazed(dome, rock, p.y), coverage(d), {} };
    });
}

void paint_tube(Layer& canvas, Dome const& left, Dome const& right)
{
    // The tube is sized by the smaller dome. y is 0.28 of that radius above the lower of the two
    // bases (the larger y).
    float const radius = 0.09f * std::min(left.radius, right.radius);
    float const y = std::max(left.base, right.base) - 0.28f * std::min(left.radius, right.radius);
    // The tube takes shell colour and haze from the larger dome.
    Dome const& look = left.radius > right.radius ? left : right;
    // The tube spans from left.x to right.x, so left must be the dome further left. It is painted
    // before the houses so their shells cover its ends.
    canvas.paint(left.x, y - radius - 2, right.x, y + radius + 2, [&](Vec p) {
        float const v = (p.y - y) / radius;
        float const ny = -v;
        // Normal of a horizontal cylinder: nz is 1 along its middle and 0 at its top and bottom
        // edges.
        float const nz = std::sqrt(std::max(0.0f, 1 - v * v));
        float const diffuse = std::max(0.0f, ny * LIGHT.y + nz * LIGHT.z);
        // A darker band 6 pixels wide every 46 pixels along the tube, measured from left.x.
        float const band = std::abs(std::fmod(p.x - left.x, 46.0f) - 23) < 3 ? 0.7f : 1.0f;
        Rgb const color = mix(hex(0xb9c3c0), look.shell, 0.35f) * ((0.3f + 0.8f * diffuse) * band);
        return Paint { hazed(look, color, p.y), coverage((std::abs(v) - 1) * radius), {} };
    });
}

void paint_bubble(Layer& canvas, Vec centre, float radius, float strength)
{
    canvas.paint(centre.x - radius - 2, centre.y - radius - 2, centre.x + radius + 2, centre.y + radius + 2, [&](Vec p) {
        float const d = length(p - centre);
        float const body = coverage(d - radius);
        float const ring_width = 0.12f * radius + 0.7f;
        float const ring = std::exp(-std::pow((d - radius * 0.88f) / ring_width, 2.0f));
        float const spot = coverage(circle_distance(p, centre + Vec { -0.35f, -0.38f } * radius, 0.22f * radius));
        // Light only: a faint body, a bright ring at 0.88 of the radius and a highlight spot to
        // the upper left, so bubbles brighten what is behind them.
        Rgb const light = hex(0xe8fdff) * (strength * (0.08f * body + 0.45f * ring * body + 0.8f * spot));
        return Paint { {}, 0, light };
    });
}

void paint_bubble_stream(Layer& canvas, Vec mouth, float top, Random& random)
{
    // The stream starts 6 pixels above the mouth and rises until y passes top.
    float y = mouth.y - 6;
    float size = 2.5f;
    float const phase = random.uniform(0, 6);
    while (y > top) {
        // The sideways wobble grows with height: 7 pixels of swing per 150 pixels risen.
        float const x = mouth.x + std::sin(y * 0.025f + phase) * 7 * (mouth.y - y) / 150;
        paint_bubble(canvas, { x + random.uniform(-2, 2), y }, size * random.uniform(0.7f, 1.2f), 1);
        // The gaps between bubbles widen as they rise; 300 pixels up they are doubled.
        y -= random.uniform(14, 34) * (1 + (mouth.y - y) / 300);
        // Each bubble grows by 0.35 up to a size of 9.
        size = std::min(size + 0.35f, 9.0f);
    }
}

struct Fish {
    Vec centre;
    float size;
    float facing;
};

void paint_fish(Layer& canvas, Fish const& fish, Rgb color, float opacity)
{
    float const l = fish.size;
    canvas.paint(fish.centre.x - l, fish.centre.y - l / 2, fish.centre.x + l, fish.centre.y + l / 2, [&](Vec p) {
        // a is measured along the facing direction, so facing -1 mirrors the fish.
        float const a = (p.x - fish.centre.x) * fish.facing;
        float const b = p.y - fish.centre.y;
        float const body = ellipse_distance({ a, b }, {}, { 0.5f * l, 0.19f * l });
        // s runs from 0 where the tail meets the body (a = -0.4l) to 1 at its end (a = -0.68l).
        float const s = (-0.4f * l - a) / (0.28f * l);
        // The tail's half-height grows from 0.04l to 0.24l, giving a fan, and it is cut off
        // outside s in [0, 1].
        float const tail = std::max(std::abs(b) - (0.04f * l + 0.2f * l * clamp01(s)), std::max(-s, s - 1) * 0.28f * l);
        // The min of the two distances joins body and tail into one shape.
        return Paint { color, opacity * coverage(std::min(body, tail)), {} };
    });
}

void paint_school(Layer& canvas, Vec centre, Vec spread, int count, float size, float facing, Rgb color, float opacity,
    Random& random)
{
    for (int index = 0; index < count; ++index) {
        float const angle = random.uniform(0, 2 * PI);
        // Taking sqrt of a uniform value spreads the fish evenly over the ellipse instead of
        // bunching them at its centre.
        float const distance = std::sqrt(random.uniform());
        Vec const offset { std::cos(angle) * spread.x * distance, std::sin(angle) * spread.y * distance };
        paint_fish(canvas, { centre + offset, size * random.uniform(0.8f, 1.2f), facing }, color, opacity);
    }
}

// A stem from (x, bottom) rising height pixels, and seed places its blades. backdrop and haze set
// what its colours blend towards with distance; blades is how many leaves paint_kelp adds.
struct Kelp {
    float x;
    float bottom;
    float height;
    float sway;
    float phase;
    float lean;
    float width;
    Rgb color;
    Rgb backdrop;
    float haze;
    std::uint32_t seed;
    int blades = 14;
};

float kelp_spine(Kelp const& kelp, float t)
{
    // Lean bends the stem quadratically with t. The sway wave grows from 0 at the foot to sway at
    // the top.
    return kelp.x + kelp.lean * kelp.height * t * t + kelp.sway * std::sin(t * 3.1f + kelp.phase) * t;
}

void paint_blade(Layer& canvas, Kelp const& kelp, Vec attach, float angle, float size, float bend)
{
    // angle 0 points the blade straight up; positive angles turn it to the right.
    Vec const along_axis { std::sin(angle), -std::cos(angle) };
    Vec const across_axis { std::cos(angle), std::sin(angle) };
    float const half_width = 0.13f * size;
    float const reach = size + half_width + 2;
    // Mixing in the attach row gives each blade on a stem a different ruffle.
    std::uint32_t const ruffle = kelp.seed + static_cast<std::uint32_t>(attach.y);
    canvas.paint(attach.x - reach, attach.y - reach, attach.x + reach, attach.y + reach, [&](Vec p) {
        Vec const d = p - attach;
        float const along = dot(d, along_axis);
        float const s = along / size;
        // Shifting across by bend × size × s² curves the blade sideways as it lengthens.
        float const across = dot(d, across_axis) - bend * size * s * s;
        // Long blades that widen past their stalk and end in a point, with ruffled edges.
        float const outline = std::pow(std::max(0.0f, std::sin(PI * std::pow(clamp01(s), 0.7f))), 0.8f);
        float const half = half_width * outline * (1 + 0.14f * std::sin(s * 38 + static_cast<float>(ruffle % 7)));
        // Outside the blade means too far across, before its start or past its end.
        float const distance = std::max(std::abs(across) - half, std::max(-along, along - size));
        float const edge = smoothstep(half * 0.3f, half, std::abs(across));
        Rgb color = kelp.color * (0.7f + 0.55f * clamp01(s));
        // Light shining through the thin edges turns them golden.
        color = mix(color, color * 1.5f + hex(0x2a2206), 0.55f * edge);
        // A darker midrib within about 1.2 pixels of the blade's centre line.
        color = color * (1 - 0.3f * clamp01(1.2f - std::abs(across)));
        return Paint { mix(color, kelp.backdrop, kelp.haze), coverage(distance), {} };
    });
    // The gas float at the base of the blade.
    Vec const float_centre = attach + along_axis * (0.04f * size);
    float const float_radius = std::max(1.5f, 0.035f * size);
    canvas.paint(float_centre.x - 2 * float_radius, float_centre.y - 2 * float_radius, float_centre.x + 2 * float_radius,
        float_centre.y + 2 * float_radius, [&](Vec p) {
            // The float is lit on the side facing up and left.
            float const lit = clamp01(0.5f - dot(p - float_centre, Vec { 0.5f, 0.8f }) / float_radius);
            Rgb const color = kelp.color * (0.9f + 0.8f * lit);
            return Paint { mix(color, kelp.backdrop, kelp.haze), coverage(circle_distance(p, float_centre, float_radius)), {} };
        });
}

void paint_kelp(Layer& canvas, Kelp const& kelp)
{
    float const top = kelp.bottom - kelp.height;
    // The box widens by the sway, by the lean's full reach and by 40 pixels of margin.
    canvas.paint(kelp.x - kelp.sway - kelp.height * std::abs(kelp.lean) - 40, top - 10,
        kelp.x + kelp.sway + kelp.height * std::abs(kelp.lean) + 40, kelp.bottom, [&](Vec p) {
            // t is 0 at the stem's foot and 1 at its top; rows outside are skipped.
            float const t = (kelp.bottom - p.y) / kelp.height;
            if (t < 0 || t > 1)
                return Paint {};
            float const x = kelp_spine(kelp, t);
            // Forward-difference slope of the stem, used as in the tentacles to approximate the
            // perpendicular distance.
            float const slope = (kelp_spine(kelp, t + 0.002f) - x) / (0.002f * kelp.height);
            // The stem tapers to 35% of its width at the top.
            float const half = kelp.width * (1 - 0.65f * t);
            float const distance = (std::abs(p.x - x) - half) / std::sqrt(1 + slope * slope);
            float const edge = smoothstep(0, half, std::abs(p.x - x));
            Rgb const color = kelp.color * (0.6f + 0.3f * t + 0.3f * edge);
            return Paint { mix(color, kelp.backdrop, kelp.haze), coverage(distance) * smoothstep(1, 0.97f, t), {} };
        });
    Random random(kelp.seed);
    for (int index = 0; index < kelp.blades; ++index) {
        // Blades are spread evenly from t = 0.08 to about 0.96, each jittered within its slot.
        float const t = 0.08f + 0.88f * (static_cast<float>(index) + random.uniform(0, 0.6f)) / static_cast<float>(kelp.blades);
        Vec const attach { kelp_spine(kelp, t), kelp.bottom - kelp.height * t };
        // Blades alternate sides, turning 0.22 to 0.5 radian outwards, and follow the stem's lean.
        float const side = index % 2 == 0 ? 1.0f : -1.0f;
        float const angle = side * random.uniform(0.22f, 0.5f) + kelp.lean * 0.8f;
        // Blades are 15–24% of the stem's height and shrink to 60% of that towards the top.
        float const size = kelp.height * random.uniform(0.15f, 0.24f) * (1 - 0.4f * t);
        paint_blade(canvas, kelp, attach, angle, size, side * random.uniform(0.08f, 0.25f));
    }
    // The frond that ends the stem.
    Vec const tip { kelp_spine(kelp, 0.97f), top + 0.03f * kelp.height };
    // The end frond is pointed along the lean, with a small turn set by the phase.
    paint_blade(canvas, kelp, tip, kelp.lean + 0.1f * std::sin(kelp.phase), kelp.height * 0.14f, 0.05f);
}

void paint_grass(Layer& canvas, float x, float bottom, float height, Rgb color, Rgb backdrop, float haze, Random& random)
{
    for (int index = 0; index < 7; ++index) {
        // Each grass blade is a thin Kelp with seed 0 and blades 0, so paint_kelp draws only its
        // stem.
        Kelp blade { x + random.uniform(-14, 14), bottom + 4, height * random.uniform(0.55f, 1.1f), random.uniform(4, 14),
            random.uniform(0, 6), random.uniform(-0.25f, 0.25f), random.uniform(1.8f, 3.2f), color, backdrop, haze, 0, 0 };
        paint_kelp(canvas, blade);
    }
}

void paint_rock(Layer& canvas, Vec centre, Vec radii, Rgb color, std::uint32_t seed)
{
    canvas.paint(centre.x - radii.x - 20, centre.y - radii.y - 20, centre.x + radii.x + 20, centre.y + radii.y + 20, [&](Vec p) {
        Vec const d = p - centre;
        float const angle = std::atan2(d.y, d.x);
        // Lumps vary with the angle around the centre, changing the outline by up to ±9% of
        // radii.y.
        float const lumps = radii.y * 0.18f * (value_noise(angle * 3 + 10, seed) - 0.5f);
        float const distance = ellipse_distance(p, centre, radii) + lumps;
        // The rock is brighter towards its top and, less so, its left.
        float const lit = clamp01(-(d.y / radii.y) * 0.7f - d.x / radii.x * 0.3f + 0.3f);
        float const grain = 0.85f + 0.3f * fractal_noise(p.x / 18, p.y / 18, 3, seed);
        Rgb const rock = color * ((0.55f + 0.7f * lit) * grain);
        return Paint { rock, coverage(distance), {} };
    });
}

// Flat stepping stones leading from the big house's door towards the viewer.
void paint_path(Layer& canvas, Vec door, Random& random)
{
    float y = door.y + 14;
    float size = 22;
    // At most nine stones, stopping once y passes below the bottom of the picture.
    for (int index = 0; index < 9 && y < HEIGHT + size; ++index) {
        // t is the fraction of the way from the door down to the bottom edge of the picture.
        float const t = (y - door.y) / (HEIGHT - door.y);
        // The path swings left as it nears the viewer (-120t²), with a gentle sideways wave.
        Vec const centre { door.x - 120 * t * t + 40 * std::sin(t * 5) * t + random.uniform(-8, 8), y };
        Vec const radii { size, size * 0.32f };
        // Each stone gets its own noise seed, 50 and up.
        std::uint32_t const seed = 50 + static_cast<std::uint32_t>(index);
        canvas.paint(centre.x - radii.x - 8, centre.y - radii.y - 8, centre.x + radii.x + 8, centre.y + radii.y + 8, [&](Vec p) {
            Vec const d = p - centre;
            float const lumps = radii.y * 0.25f * (value_noise(std::atan2(d.y, d.x) * 2 + 5, seed) - 0.5f);
            float const distance = ellipse_distance(p, centre, radii) + lumps;
            float const lit = clamp01(0.6f - d.y / radii.y * 0.5f);
            Rgb const stone = mix(hex(0x51606a), hex(0xc9c4b0), lit) * (0.9f + 0.2f * fractal_noise(p.x / 8, p.y / 8, 2, seed));
            Rgb const shaded = mix(stone, water_at(p.y) * 0.6f, 0.25f);
            return Paint { shaded, coverage(distance), {} };
        });
        // Each stone lies further down and is 28% larger than the last: 22, then 28.2, 36.0, and
        // so on. The step grows with it, from 26.9 pixels.
        y += size * 0.95f + 6;
        size *= 1.28f;
    }
}

void paint_starfish(Layer& canvas, Vec centre, float radius, float turn, Rgb color)
{
    canvas.paint(centre.x - radius - 2, centre.y - radius - 2, centre.x + radius + 2, centre.y + radius + 2, [&](Vec p) {
        Vec const d = p - centre;
        float const angle = std::atan2(d.y, d.x / 1) + turn;
        // |cos(2.5θ)| peaks five times per turn, so the cube gives five narrow arms.
        float const arm = std::pow(std::abs(std::cos(angle * 2.5f)), 3.0f);
        float const reach = radius * (0.38f + 0.62f * arm);
        // Stretching d.y by 1.6 flattens the star, as if lying on the seabed.
        float const distance = length(Vec { d.x, d.y * 1.6f }) - reach;
        float const lit = clamp01(0.6f - d.y / radius);
        return Paint { color * (0.65f + 0.5f * lit), coverage(distance), {} };
    });
}

void paint_snow(Layer& canvas, Random& random)
{
    for (int index = 0; index < 420; ++index) {
        Vec const centre { random.uniform(0, WIDTH), random.uniform(0, HEIGHT) };
        float const radius = random.uniform(0.6f, 2.2f);
        // Specks are dimmer deeper down, down to 40% at the bottom edge.
        float const strength = random.uniform(0.08f, 0.35f) * (1 - 0.6f * centre.y / HEIGHT);
        canvas.paint(centre.x - 4, centre.y - 4, centre.x + 4, centre.y + 4, [&](Vec p) {
            return Paint { {}, 0, hex(0xe6fbff) * (strength * coverage(circle_distance(p, centre, radius))) };
        });
    }
}

void paint_house(Layer& canvas, Layer& glow, Dome const& dome, std::vector<Vec>& chimneys)
{
    paint_shell(canvas, dome);
    float const r = dome.radius;
    // Window size follows the radius but is at least 3 pixels.
    float const size = std::max(3.0f, 0.075f * r);
    for (float theta : { -1.0f, -0.55f, 0.55f, 1.0f }) {
        // Without a door, the two inner windows move in to ±0.275, closing the gap the door would
        // fill.
        if (!dome.door && std::abs(theta) < 0.6f)
            theta *= 0.5f;
        paint_porthole(canvas, glow, dome, theta, 0.27f, size);
    }
    // Only domes wider than 120 get a second row of windows higher up.
    if (r > 120)
        for (float theta : { -0.32f, 0.32f })
            paint_porthole(canvas, glow, dome, theta, 0.64f, size * 0.85f);
    if (dome.door)
        paint_door(canvas, glow, dome);
    if (dome.chimney)
        chimneys.push_back(paint_chimney(canvas, dome));
    paint_crown(canvas, glow, dome);
    // The footing is painted last so it covers the shell's lower edge and the foot of the door.
    paint_footing(canvas, dome);
}

}

Layer paint_underwater_village()
{
    int const width = PICTURE_WIDTH;
    int const height = PICTURE_HEIGHT;
    Layer canvas(width, height);
    Layer glow(width, height);
    // This fixed seed makes every run produce the same picture.
    Random random(0x51a5ba11);
    std::vector<Vec> chimneys;

    paint_water(canvas);
    // Strong rays go down first, behind everything; a faint second pass goes over the finished
    // village later.
    paint_rays(canvas, 0.42f, 480, 21);

    // The far ridge with the faint outlines of more houses.
    paint_ridge(canvas, 535, 34, 0.72f, 4);
    for (auto [x, r] : std::array<std::pair<float, float>, 5> { { { 250, 30 }, { 330, 20 }, { 1180, 26 }, { 1660, 34 }, { 1730, 22 } } }) {
        // Far houses sit 0.1r below their ridge line so they seem set into it. They get haze 0.7,
        // no door and two small windows.
        Dome far { x, r, hex(0xc9b8a0), hex(0xffd27a), 0.7f, false, false, ridge_height(x, 535, 34, 4) + 0.1f * r };
        paint_shell(canvas, far);
        paint_porthole(canvas, glow, far, -0.4f, 0.3f, 3);
        paint_porthole(canvas, glow, far, 0.4f, 0.3f, 3);
    }
    // The fish take a darkened water colour so they read as silhouettes in the haze.
    paint_school(canvas, { 430, 270 }, { 120, 45 }, 14, 15, 1, water_at(300) * 0.7f, 0.55f, random);

    // The middle ridge: nearer houses and kelp, still in the haze.
    paint_ridge(canvas, 612, 26, 0.5f, 7);
    for (auto [x, kelp_height] : std::array<std::pair<float, float>, 4> { { { 120, 330 }, { 790, 220 }, { 1420, 260 }, { 1850, 300 } } }) {
        // Distant kelp stands 30 pixels below the ridge line. Its phase and seed come from its x.
        Kelp distant { x, ridge_height(x, 612, 26, 7) + 30, kelp_height, 18, x, 0.04f, 6, hex(0x52662a), water_at(520), 0.5f,
            static_cast<std::uint32_t>(x), 12 };
        paint_kelp(canvas, distant);
    }
    for (auto [x, r, door] : std::array<std::tuple<float, float, bool>, 4> {
             { { 180, 52, true }, { 1080, 44, false }, { 1760, 58, true }, { 820, 36, false } } }) {
        // Shell colour shifts from warm to teal across the picture by x.
        Dome mid { x, r, mix(hex(0xd9b59a), hex(0x9cc7c0), x / WIDTH), hex(0x9ff3ff), 0.45f, door, false,
            ridge_height(x, 612, 26, 7) + 0.1f * r };
        paint_shell(canvas, mid);
        for (float theta : { -0.7f, 0.7f })
            paint_porthole(canvas, glow, mid, theta, 0.3f, std::max(3.0f, 0.08f * r));
        if (door)
            paint_door(canvas, glow, mid);
        paint_crown(canvas, glow, mid);
    }
    paint_school(canvas, { 1480, 300 }, { 170, 60 }, 24, 22, -1, water_at(330) * 0.55f, 0.7f, random);

    // The seabed and the village itself.
    paint_seabed(canvas);
    // Houses are listed from left to right, which paint_tube needs. index 2 is the largest and
    // gets the path.
    std::array<Dome, 5> houses {
        Dome { 330, 86, hex(0xb9a8de), hex(0xff9ee0), 0, false, true },
        Dome { 590, 136, hex(0x86cbb5), hex(0xff8fd8), 0, true, false },
        Dome { 960, 205, hex(0xeaa88b), hex(0x8ff4ff), 0, true, true },
        Dome { 1335, 152, hex(0xe9d095), hex(0xa8ffcf), 0, true, true },
        Dome { 1615, 96, hex(0x9fc6ea), hex(0xffe38f), 0, true, false },
    };
    // Each house is sunk 6% of its radius below the ground line, and its base must be set before
    // any part is painted.
    for (Dome& house : houses)
        house.base = ground_height(house.x) + 0.06f * house.radius;
    // Shadows go down before tubes and houses so both cover them.
    for (Dome const& house : houses)
        paint_shadow(canvas, house.x, house.base, house.radius);
    for (std::size_t index = 0; index + 1 < houses.size(); ++index)
        paint_tube(canvas, houses[index], houses[index + 1]);
    // This grass stands behind the houses; the second set further down stands in front of them.
    for (float x : { 230.0f, 470.0f, 1180.0f, 1480.0f, 1730.0f })
        paint_grass(canvas, x, ground_height(x) + 6, 60, hex(0x4f7d3a), water_at(700), 0.25f, random);
    for (Dome const& house : houses)
        paint_house(canvas, glow, house, chimneys);
    for (float x : { 520.0f, 800.0f, 1160.0f, 1560.0f })
        paint_grass(canvas, x, ground_height(x) + 30, 48, hex(0x5d8a3f), water_at(700), 0.1f, random);
    // The path starts at the big house's door, at its base.
    paint_path(canvas, { houses[2].x, houses[2].base }, random);
    paint_starfish(canvas, { 1240, ground_height(1240) + 90 }, 22, 0.4f, hex(0xe9785c));
    paint_starfish(canvas, { 700, ground_height(700) + 130 }, 18, 1.1f, hex(0xf0a45a));
    paint_rock(canvas, { 820, ground_height(820) + 34 }, { 38, 16 }, hex(0x6d7b78), 31);
    paint_rock(canvas, { 1150, ground_height(1150) + 44 }, { 26, 12 }, hex(0x75807a), 32);

    // Glow is added three times: a tight blur, a wide blur and the sharp lights.
    canvas.add_light(blurred(glow, 5), 0.6f);
    canvas.add_light(blurred(glow, 28), 0.9f);
    canvas.add_light(glow, 0.15f);
    // The same seed and source as the first ray pass keep the shafts in line. The weaker strength
    // and slower fall-off lay them faintly over the whole village.
    paint_rays(canvas, 0.1f, 900, 21);

    // Each chimney mouth collected by paint_house sends bubbles up to y = 80.
    for (Vec const& mouth : chimneys)
        paint_bubble_stream(canvas, mouth, 80, random);
    for (int index = 0; index < 16; ++index) {
        Vec const centre { random.uniform(60, WIDTH - 60), random.uniform(120, 720) };
        paint_bubble(canvas, centre, random.uniform(3, 10), 0.8f);
    }

    // Foreground: kelp forests framing the sides, dark rocks at their feet.
    Rgb const kelp_green = hex(0x52662a);
    Rgb const deep = hex(0x0c2a3e);
    for (auto [x, kelp_height, lean] : std::array<std::tuple<float, float, float>, 6> {
             { { 40, 940, 0.05f }, { 150, 800, 0.09f }, { 255, 620, 0.12f }, { 1890, 960, -0.06f }, { 1790, 760, -0.1f },
                 { 1700, 560, -0.13f } } }) {
        // Foreground kelp stands 10 pixels below the picture so its feet are hidden; its seed is x
        // + 77.
        Kelp front { x, HEIGHT + 10, kelp_height, 26, x * 0.01f, lean, 7, kelp_green, deep, 0.22f, static_cast<std::uint32_t>(x) + 77,
            12 };
        paint_kelp(canvas, front);
    }
    for (int index = 0; index < 10; ++index) {
        // The first five bubbles rise among the left-hand kelp, the rest among the right.
        float const x = index < 5 ? random.uniform(120, 300) : random.uniform(1620, 1800);
        paint_bubble(canvas, { x, random.uniform(250, 700) }, random.uniform(6, 16), 0.9f);
    }
    // Large dark rocks at each bottom corner cover the kelp's feet.
    paint_rock(canvas, { 110, 1040 }, { 260, 90 }, hex(0x34474e), 41);
    paint_rock(canvas, { 1830, 1050 }, { 240, 80 }, hex(0x34474e), 42);

    // Snow, bloom and vignette come last so they cover every layer.
    paint_snow(canvas, random);
    bloom(canvas, 0.78f, 16, 0.5f);
    vignette(canvas, 0.4f);
    return canvas;
}

}
