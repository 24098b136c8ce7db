// "A Quenna in the Deep": a great glowing jellyfish drifting upwards through
// deep blue water, trailing ruffled arms and long tentacles, with smaller
// ones far off, drifting plankton and faint light from far above.
#include "scenes.hpp"

#include <array>
#include <utility>
#include <vector>

namespace splash_art {
namespace {

// Builds the deep-water jellyfish picture by stacking passes on one canvas. First come a noisy
// blue gradient with a halo and light shafts, faint motes, four small jellies in their own layer
// that is blurred and hazed, a rock floor with glowing tips, and a swirl of plankton. Then comes
// the main jelly, whose two blurred copies are added as light before its sharp copy, followed by
// fine motes, bloom and vignette. paint_jelly draws every jelly in three passes (tentacles, arms,
// bell), each in a frame turned by the jelly's tilt about its rim centre. One Random, seeded once,
// is passed through the mote, floor and wake helpers in call order, so reordering them changes
// every later random choice.
constexpr float WIDTH = PICTURE_WIDTH;
constexpr float HEIGHT = PICTURE_HEIGHT;

Rgb deep_water_at(float y)
{
    // Stops are fractions of the picture height, so y = 324 lands on the 0.3 stop and y = 1080 on
    // the darkest one.
    return gradient({ { 0.0f, hex(0x16598a) }, { 0.3f, hex(0x0c3564) }, { 0.65f, hex(0x071c40) }, { 1.0f, hex(0x030a1a) } },
        y / HEIGHT);
}

// All that paint_jelly needs for one jelly. seed starts the Random that places the arms and
// tentacles, and tentacles sets how many are spread along the rim.
struct Jelly {
    Vec origin;     // middle of the bell's rim
    float scale;    // 1 is a bell 500 pixels across
    float tilt;     // radians, positive leans the bell to the right
    Rgb crown;      // colour of the top of the bell
    Rgb rim;        // colour towards the rim and of the arms
    Rgb tentacle;
    std::uint32_t seed;
    int tentacles = 30;
};

// The bell's lower edge in the jelly's own frame (u across, v down), scalloped into lobes.
float rim_line(float u, float w, float h)
{
    // |sin| repeats every w/8 in u, so the rim gets a lobe every eighth of w, and sqrt sharpens
    // the dips between lobes. The first term lowers the rim towards the sides (v points down): it
    // adds 0 at u = 0 and 0.16h at u = ±w.
    float const lobe = std::abs(std::sin(PI * 8 * (u + w) / w));
    return 0.16f * h * (u / w) * (u / w) + 0.05f * h * std::sqrt(lobe);
}

// A strand hanging from (start_u, start_v) in the jelly frame, length pixels down. sway and phase
// shape its side-to-side wave, and width is passed to strand as the half-width at the top.
struct Ribbon {
    float start_u;
    float start_v;
    float length;
    float sway;
    float phase;
    float width;
};

float ribbon_centre(Ribbon const& ribbon, float t)
{
    // The start offset spreads out to 1.8 times by the end. The wave's amplitude grows from 0 at
    // the top to sway at t = 1.
    return ribbon.start_u * (1 + 0.8f * t) + ribbon.sway * std::sin(t * 4.6f + ribbon.phase) * t;
}

// Spreads less than ribbon_centre (1.45 times) with a slower wave. The quadratic term pulls the
// tip 0.16 × length to the left at t = 1.
float tentacle_centre(Ribbon const& tentacle, float t)
{
    // They trail behind the rising bell, curling away to the lower left.
    return tentacle.start_u * (1 + 0.45f * t) + tentacle.sway * std::sin(t * 3.8f + tentacle.phase) * t
        - 0.16f * tentacle.length * t * t;
}

// A strand hanging down in the jelly frame: its distance and position along it (0 to 1, else outside).
template<typename Centre>
std::pair<float, float> strand(Vec q, Ribbon const& ribbon, float half_width_at_start, float taper, float ruffle,
    Centre&& centre)
{
    // t is the fraction of the way down the strand. Rows outside it return a huge distance, so the
    // callers' distance checks skip them.
    float const t = (q.y - ribbon.start_v) / ribbon.length;
    if (t < 0 || t > 1)
        return { 1e9f, t };
    float const u = centre(ribbon, t);
    // Forward difference of 0.001 in t, turned into u per pixel of v, so the next line can correct
    // for a slanted strand.
    float const slope = (centre(ribbon, t + 0.001f) - u) / (0.001f * ribbon.length);
    // The half-width narrows linearly to (1 - taper) of its start at the tip and wobbles by
    // ±ruffle. For example, taper 0.55 leaves 45% at t = 1.
    float const half = half_width_at_start * (1 - taper * t) * (1 + ruffle * std::sin(t * 26 + ribbon.phase * 3));
    // Horizontal gap minus half-width, divided by sqrt(1 + slope²) to approximate the
    // perpendicular distance. It is negative inside the strand and positive outside.
    return { (std::abs(q.x - u) - half) / std::sqrt(1 + slope * slope), t };
}

void paint_jelly(Layer& layer, Jelly const& jelly)
{
    // The bell is an ellipse with half-axes w and h: 250 by 215 at scale 1, hence 500 pixels
    // across.
    float const s = jelly.scale;
    float const w = 250 * s;
    float const h = 215 * s;
    Random random(jelly.seed);

    std::vector<Ribbon> arms;
    // Four oral arms hang at ±0.07w and ±0.2w, each 2 to 2.6 bell heights long.
    for (float start : { -0.2f, -0.07f, 0.07f, 0.2f })
        arms.push_back({ start * w, 0.02f * h, h * random.uniform(2.0f, 2.6f), 45 * s * random.uniform(0.6f, 1.2f),
            random.uniform(0, 2 * PI), 30 * s });
    std::vector<Ribbon> tentacles;
    for (int index = 0; index < jelly.tentacles; ++index) {
        // The span from -0.94w to 0.94w is split into equal slots, one per tentacle, and each root
        // is jittered within the middle 60% of its slot, so roots stay ordered and at least 0.4
        // slot apart. With 30 tentacles a slot is about 0.063w.
        float const u = w * (-0.94f + 1.88f * (static_cast<float>(index) + random.uniform(0.2f, 0.8f)) / static_cast<float>(jelly.tentacles));
        // Roots start 2s above the rim line at their u, so they tuck under the bell. The width
        // floor of 0.7 keeps the strands of tiny far jellies visible.
        tentacles.push_back({ u, rim_line(u, w, h) - 2 * s, h * random.uniform(2.2f, 4.0f), 80 * s * random.uniform(0.5f, 1.3f),
            random.uniform(0, 2 * PI), std::max(0.7f, 1.8f * s) });
    }

    // Everything is drawn in the jelly's frame: q is the pixel turned back by the tilt.
    float const reach = h * 4.6f;
    // Turning by -tilt undoes the lean, so all three passes can draw an upright jelly with +v down
    // its axis.
    auto to_jelly = [&](Vec p) { return rotated(p - jelly.origin, -jelly.tilt); };

    // Tentacles first, behind the arms and the bell.
    layer.paint(jelly.origin.x - reach, jelly.origin.y - reach, jelly.origin.x + reach, jelly.origin.y + reach, [&](Vec p) {
        Vec const q = to_jelly(p);
        // Cheap rejection of pixels above the crown or far to the sides before looping over every
        // tentacle.
        if (q.y < -h * 0.2f || std::abs(q.x) > 2.2f * w)
            return Paint {};
        float opacity = 0;
        Rgb light;
        for (Ribbon const& tentacle : tentacles) {
            auto const [distance, t] = strand(q, tentacle, tentacle.width, 0.55f, 0, tentacle_centre);
            // Only pixels within 3 of a strand count; the 1e9 returned off the ends also stops
            // here.
            if (distance > 3)
                continue;
            // Tentacles fade towards their tips: at t = 0.5 the fade is 0.5^1.3 ≈ 0.41.
            float const fade = std::pow(1 - t, 1.3f);
            float const cover = coverage(distance) * fade;
            // Opacity keeps the strongest single strand so that overlaps don't build up, while
            // light sums, so crossings glow brighter.
            opacity = std::max(opacity, 0.75f * cover);
            light = light + mix(jelly.tentacle, jelly.crown, 0.5f * t) * (0.35f * cover);
        }
        return Paint { jelly.tentacle, opacity, light };
    });

    // Oral arms: wide ruffled ribbons hanging from the middle of the bell.
    layer.paint(jelly.origin.x - reach, jelly.origin.y - reach, jelly.origin.x + reach, jelly.origin.y + reach, [&](Vec p) {
        Vec const q = to_jelly(p);
        // Arms start at v = 0, the height of the rim's centre, so nothing above it is checked.
        if (q.y < 0 || std::abs(q.x) > 1.5f * w)
            return Paint {};
        Paint paint;
        for (Ribbon const& arm : arms) {
            auto const [distance, t] = strand(q, arm, arm.width, 0.7f, 0.18f, ribbon_centre);
            if (distance > 2)
                continue;
            float const cover = coverage(distance) * std::pow(1 - t, 0.8f);
            // Thin along the middle, dense and bright along the frilled edges.
            float const edge = smoothstep(-arm.width * 0.6f, 0, distance);
            Rgb const color = mix(jelly.rim, jelly.crown, 0.3f * (1 - t));
            float const opacity = cover * (0.25f + 0.45f * edge);
            paint.color = mix(paint.color, color, opacity);
            // Each arm is stacked over the previous ones: two arms at 0.5 give 0.5 + 0.5 × 0.5 =
            // 0.75.
            paint.opacity = paint.opacity + opacity * (1 - paint.opacity);
            paint.light = paint.light + color * (cover * (0.08f + 0.3f * edge));
        }
        return paint;
    });

    // The bell: translucent, denser towards its edge, with radial canals,
    // four glowing rings inside and a rim of light dots.
    layer.paint(jelly.origin.x - 1.4f * w, jelly.origin.y - 1.4f * w, jelly.origin.x + 1.4f * w, jelly.origin.y + 1.4f * w, [&](Vec p) {
        Vec const q = to_jelly(p);
        float const bottom = rim_line(q.x, w, h);
        // Taking the max of the ellipse distance and the distance below the rim line keeps only
        // the part of the ellipse above the scalloped rim.
        float const distance = std::max(ellipse_distance(q, {}, { w, h }), q.y - bottom);
        if (distance > 2)
            return Paint {};
        float const cover = coverage(distance);
        // Normalised radius in which v is clamped to at most 0, so below the rim centre it
        // measures only sideways. thickness = k⁴ stays near 0 in the middle and reaches 1 at the
        // edge.
        float const k = std::sqrt((q.x / w) * (q.x / w) + (std::min(q.y, 0.0f) / h) * (std::min(q.y, 0.0f) / h));
        float const thickness = std::pow(clamp01(k), 4.0f);
        // Runs from 0 at the crown (v = -h) to about 1 at the rim. The +1 keeps the denominator
        // positive where bottom is 0.
        float const t = clamp01((q.y + h) / (h + bottom + 1));
        Rgb const body = mix(jelly.crown, jelly.rim, smoothstep(0.2f, 1.0f, t));

        // Canals radiate from just below the apex, at v = -0.98h.
        float const from_apex = q.y + 0.98f * h;
        float canal = 0;
        if (from_apex > 0) {
            // spread is u per pixel below the apex, so line n is a ray of slope 0.22n. Multiplying
            // the difference by from_apex turns it back into a horizontal pixel gap, and at scale
            // 1 a canal fades out 1.7 pixels from its ray.
            float const spread = q.x / from_apex;
            for (int line = -7; line <= 7; ++line)
                canal = std::max(canal, clamp01(1.4f * s + 0.3f - std::abs(spread - 0.22f * static_cast<float>(line)) * from_apex));
            // Fading the canals in over the first 0.3h keeps the 15 rays from merging into a
            // bright knot where they meet.
            canal *= smoothstep(0, 0.3f * h, from_apex);
        }

        float ring = 0;
        // Each entry is a ring's centre (u, v) and its radii, as fractions of w and h, placed in
        // the upper bell.
        for (auto [cu, cv, ru, rv] : std::array<std::array<float, 4>, 4> { {
                 { -0.3f, -0.3f, 0.16f, 0.1f }, { 0.3f, -0.3f, 0.16f, 0.1f }, { -0.1f, -0.5f, 0.12f, 0.08f }, { 0.1f, -0.5f, 0.12f, 0.08f } } }) {
            float const d = std::abs(ellipse_distance(q, { cu * w, cv * h }, { ru * w, rv * h }));
            // A Gaussian of the distance to each ring's outline. At scale 1 it drops to 1/e about
            // 10.5 pixels off the line.
            ring = std::max(ring, std::exp(-(d * d) / (110 * s * s + 1)));
        }

        // A band of light centred 3s above the rim line, about 5s + 0.5 pixels wide.
        float const rim_glow = std::exp(-std::pow((q.y - bottom + 3 * s) / (5 * s + 0.5f), 2.0f));
        float const dot_phase = std::abs(std::sin(q.x / (11 * s + 0.5f)));
        // |sin|^24 is near zero except close to its peaks, so it gives a dot every π(11s + 0.5)
        // pixels of u along the rim band.
        float const dots = rim_glow * std::pow(dot_phase, 24.0f);

        float const opacity = cover * clamp01(0.12f + 0.5f * thickness + 0.1f * (1 - t) + 0.3f * ring);
        Rgb light = body * (cover * (0.04f + 0.32f * thickness + 0.2f * canal));
        light = light + hex(0xff86d4) * (cover * 0.42f * ring);
        light = light + jelly.rim * (cover * 0.6f * rim_glow) + hex(0xaefcff) * (cover * 1.4f * dots);
        // A soft sheen where light from above meets the crown.
        float const sheen = std::exp(-std::pow((q.x + 0.3f * w) / (0.25f * w), 2.0f) - std::pow((q.y + 0.75f * h) / (0.15f * h), 2.0f));
        light = light + Rgb { 1, 1, 1 } * (cover * 0.25f * sheen);
        // The covered colour is the body darkened to 0.4; most of the bell's brightness comes
        // through light.
        return Paint { body * 0.4f, opacity, light };
    });
}

void paint_deep_water(Layer& canvas, Vec glow_centre)
{
    // Shafts fan out from a point above the picture. atan2(d.x, d.y) measures angle from straight
    // down, so noise sampled by angle stays constant along each ray.
    Vec const source { 760, -900 };
    canvas.paint_all([&](Vec p) {
        float const haze = fractal_noise(p.x / 380, p.y / 240, 4, 61);
        Rgb color = deep_water_at(p.y) * (0.85f + 0.3f * haze);
        float const halo = length(p - glow_centre) / 620;
        color = color + hex(0x2a74c4) * (0.32f * std::exp(-halo * halo));
        Vec const d = p - source;
        float const angle = std::atan2(d.x, d.y);
        float const shafts = 0.6f * value_noise(angle * 20, 62) + 0.4f * value_noise(angle * 47, 63);
        // Shafts fade with depth: at y = 420 they are down to 1/e.
        color = color + hex(0x9fe4ff) * (0.16f * smoothstep(0.5f, 0.95f, shafts) * std::exp(-p.y / 420));
        return Paint { color, 1, {} };
    });
}

// Out-of-focus motes: soft discs of light, some large and faint.
void paint_motes(Layer& canvas, int count, float min_radius, float max_radius, float strength, Random& random)
{
    for (int index = 0; index < count; ++index) {
        Vec const centre { random.uniform(0, WIDTH), random.uniform(0, HEIGHT) };
        float const radius = random.uniform(min_radius, max_radius);
        Rgb const color = mix(hex(0x7ff0ff), hex(0xb7a8ff), random.uniform());
        float const brightness = strength * random.uniform(0.3f, 1.0f);
        // At least 1 pixel of softness. The box passed to paint extends 3 × softness past the
        // radius so the fade is not clipped.
        float const softness = std::max(1.0f, radius * 0.35f);
        canvas.paint(centre.x - radius - 3 * softness, centre.y - radius - 3 * softness, centre.x + radius + 3 * softness,
            centre.y + radius + 3 * softness, [&](Vec p) {
                float const d = length(p - centre) - radius;
                // Opacity 0 with only light, so motes brighten what lies beneath without covering
                // it.
                return Paint { {}, 0, color * (brightness * (1 - smoothstep(-softness, softness, d))) };
            });
    }
}

// A swirl of glowing plankton stirred up in the jelly's wake.
void paint_wake(Layer& canvas, Vec centre, Random& random)
{
    for (int index = 0; index < 260; ++index) {
        float const t = random.uniform();
        // t sweeps the swirl from 0.85π to 2.35π while the radius grows from 330 to 420. The path
        // is stretched 1.3 wide and squashed to 0.42 high, centred 70 above the jelly.
        float const angle = PI * (0.85f + 1.5f * t);
        float const radius = 330 + 90 * t;
        Vec const spot { centre.x + std::cos(angle) * radius * 1.3f + random.uniform(-14, 14),
            centre.y - 70 + std::sin(angle) * radius * 0.42f + random.uniform(-14, 14) };
        float const size = random.uniform(0.8f, 2.2f);
        // Plankton are brightest mid-swirl, where sin(πt) peaks, and dimmest at the ends (0.3).
        float const brightness = random.uniform(0.2f, 0.9f) * (0.3f + 0.7f * std::sin(PI * t));
        canvas.paint(spot.x - 8, spot.y - 8, spot.x + 8, spot.y + 8, [&](Vec p) {
            float const d = length(p - spot);
            return Paint { {}, 0, hex(0x9ffaff) * (brightness * (coverage(d - size) + 0.35f * std::exp(-d * d / (size * size * 6)))) };
        });
    }
}

// Dark rock and coral along the floor, with a few glowing tips.
void paint_floor(Layer& canvas, Layer& glow, Random& random)
{
    canvas.paint(0, 820, WIDTH, HEIGHT, [](Vec p) {
        // The floor line wanders around y = 940 by two sines plus noise, which stays inside the
        // box that starts at 820.
        float const top = 940 + 40 * std::sin(p.x * 0.004f + 1.3f) + 25 * std::sin(p.x * 0.011f) + 30 * (fractal_noise(p.x / 90, 0.5f, 3, 64) - 0.5f);
        Rgb const rock = mix(hex(0x0c2441), hex(0x020713), smoothstep(0, 120, p.y - top));
        // Rows below the floor line are covered, and the rock darkens over the first 120 pixels
        // below it.
        return Paint { rock, coverage(top - p.y), {} };
    });
    for (int index = 0; index < 26; ++index) {
        float const x = random.uniform(0, WIDTH);
        float const base = 960 + random.uniform(-30, 40);
        float const height = random.uniform(30, 110);
        float const lean = random.uniform(-0.25f, 0.25f);
        Vec const tip { x + lean * height, base - height };
        // Each stalk is a capsule from its base up to a tip that leans by up to a quarter of its
        // height.
        canvas.paint(std::min(x, tip.x) - 8, tip.y - 8, std::max(x, tip.x) + 8, base, [&](Vec p) {
            return Paint { hex(0x081a30), coverage(capsule_distance(p, { x, base }, tip, 4, 2)), {} };
        });
        // Every third tip is pink and the rest cyan. Tips go into the separate glow layer so the
        // caller can blur them.
        Rgb const color = index % 3 == 0 ? hex(0xff7ad9) : hex(0x6ff7ff);
        glow.paint(tip.x - 6, tip.y - 6, tip.x + 6, tip.y + 6, [&](Vec p) {
            return Paint { {}, 0, color * coverage(circle_distance(p, tip, 3)) };
        });
    }
}

}

Layer paint_quenna_in_the_deep()
{
    int const width = PICTURE_WIDTH;
    int const height = PICTURE_HEIGHT;
    // This fixed seed makes every run produce the same picture.
    Random random(0x9e11a5);
    Vec const centre { 1010, 430 };

    Layer canvas(width, height);
    paint_deep_water(canvas, centre);
    paint_motes(canvas, 60, 6, 22, 0.09f, random);

    // Smaller jellies far off, blurred by the depth of water between.
    Layer distant(width, height);
    // Each entry is x, y, scale and tilt. Each far jelly is seeded by its own x and gets 14
    // tentacles.
    for (auto [x, y, scale, tilt] : std::array<std::array<float, 4>, 4> {
             { { 300, 250, 0.2f, -0.2f }, { 1650, 200, 0.15f, 0.25f }, { 1720, 560, 0.24f, 0.1f }, { 470, 590, 0.13f, -0.1f } } }) {
        Jelly const small { { x, y }, scale, tilt, hex(0x9fdcff), hex(0x9b84ff), hex(0x8fb8ff), static_cast<std::uint32_t>(x), 14 };
        paint_jelly(distant, small);
    }
    Layer const hazy = blurred(distant, 2.5f);
    // The far jellies are softened once, then blurred far more and added as a glow before the
    // softened copy is composited at 0.55.
    canvas.add_light(blurred(hazy, 18), 0.6f);
    canvas.composite(hazy, 0.55f);

    Layer floor_glow(width, height);
    paint_floor(canvas, floor_glow, random);
    // Floor tips are added twice: a blurred halo and then the sharp points.
    canvas.add_light(blurred(floor_glow, 6), 1.0f);
    canvas.add_light(floor_glow, 0.6f);

    paint_wake(canvas, centre, random);

    Layer quenna(width, height);
    // The main jelly is 500 pixels across, tilted 0.28 radians to the right, with 26 tentacles.
    paint_jelly(quenna, Jelly { centre, 1, 0.28f, hex(0xb8f0ff), hex(0xc58cff), hex(0xa7b6ff), 7, 26 });
    // The wide and narrow blurred copies are added as light before the sharp jelly is composited,
    // so the glow sits behind it.
    canvas.add_light(blurred(quenna, 70), 0.7f);
    canvas.add_light(blurred(quenna, 16), 0.3f);
    canvas.composite(quenna);

    // Fine bright specks and a few large faint discs go over the jelly, in front of everything.
    paint_motes(canvas, 220, 0.6f, 2.0f, 0.5f, random);
    paint_motes(canvas, 10, 20, 40, 0.05f, random);
    bloom(canvas, 0.8f, 20, 0.4f);
    vignette(canvas, 0.5f);
    return canvas;
}

}
