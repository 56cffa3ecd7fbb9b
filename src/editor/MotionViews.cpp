/*
 * Paints two animated views, a scene with a lamp and turning beams and a logo with a pulsing glow,
 * from images cached at device resolution. The free functions turn levels and time into step and
 * frame numbers. Each paint picks one cached frame by that number, composes it on first use and
 * afterwards only copies it. SubjectView drops its frames when scale or bounds change; LogoView
 * rebuilds its layers when the scale changes, which drops its frames too. Cached images are in
 * device pixels, so they are drawn back through the inverse of the scale.
 */
#include "editor/MotionViews.h"

#include "kit/LookPalette.h"

#include <cmath>
#include <vector>

namespace motion
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

float decibels (float level)
{
    // Zero, negative and NaN levels fail the test and read as -100 dB, so the logarithm never sees
    // them. A level of 0.5 gives about -6 dB.
    return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
}

// 0 up to `from`, 1 from `to` on, with zero slope at both ends.
float smoothstep (float from, float to, float v)
{
    // `from` and `to` must differ, or this divides by zero. A quarter of the way along, t = 0.25
    // gives 0.0625 * 2.5, about 0.16.
    const float t = juce::jlimit (0.0f, 1.0f, (v - from) / (to - from));
    return t * t * (3.0f - 2.0f * t);
}

// How much of the view's light shows at a point `border` units inside its nearest edge:
// none on the outermost unit, all of it from edgeReach on, smoothly between, so that no
// edge of the view shows against the scene around it.
constexpr float edgeReach = 16.0f;
// Halfway, 8.5 units inside the edge, half of the light shows.
float edgeFade (float border) { return smoothstep (1.0f, edgeReach, border); }

void clearAll (juce::Image* images, size_t count)
{
    // A null image fails isValid(), which is how paint knows that a frame has to be composed
    // again.
    for (size_t i = 0; i < count; ++i)
        images[i] = {};
}

// The brand name, the dome standing in the second E's mouth and its rays, in the
// design space placed at canvas (300, 52).
const char* const lettersPath =
    "M 8 22 Q 8 16 14 16 L 50 16 Q 52 16 52 18 L 52 25 L 19 25 Q 18 25 18 26 L 18 28.5 Q 18 29.5 19 29.5 "
    "L 45 29.5 Q 52 29.5 52 36.5 L 52 45 Q 52 52 45 52 L 10 52 Q 8 52 8 50 L 8 43 L 41 43 Q 42 43 42 42 "
    "L 42 39.5 Q 42 38.5 41 38.5 L 15 38.5 Q 8 38.5 8 31.5 Z "
    "M 58 16 L 68 16 L 68 30 L 90 16 L 104 16 L 82 34 L 104 52 L 90 52 L 68 38.5 L 68 52 L 58 52 Z "
    "M 110 16 L 150 16 L 150 25 L 120 25 L 120 29.5 L 145 29.5 L 145 38.5 L 120 38.5 L 120 43 L 150 43 "
    "L 150 52 L 110 52 Z "
    "M 156 16 L 166 16 L 166 43 L 194 43 L 194 52 L 156 52 Z "
    "M 200 16 L 232 16 Q 246 16 246 30 L 246 38 Q 246 52 232 52 L 200 52 Z "
    "M 210 25 L 210 43 L 230 43 Q 236 43 236 37 L 236 31 Q 236 25 230 25 Z "
    "M 252 16 L 300 16 L 300 25 L 262 25 L 262 29.5 L 271 29.5 L 271 38.5 L 262 38.5 L 262 43 L 300 43 "
    "L 300 52 L 252 52 Z "
    "M 306 16 L 343 16 Q 352 16 352 25 L 352 30 Q 352 35 349 36.75 L 346 38.5 L 352 52 L 340 52 L 332 38.5 "
    "L 316 38.5 L 316 52 L 306 52 Z "
    "M 316 25 L 316 29.5 L 340 29.5 Q 342 29.5 342 27.5 L 342 27 Q 342 25 340 25 Z";
const char* const domePath =
    "M 273.35 40.61 L 286.57 40.61 L 286.57 38.6 L 285.4 38.6 L 285 33.2 L 283.4 29.2 L 279.96 27.34 "
    "L 276.5 29.2 L 274.9 33.2 L 274.5 38.6 L 273.35 38.6 Z";
const char* const raysPath =
    "M 276.2 14.31 L 273.14 7.6 L 275.2 6.5 L 277.3 13.9 Z "
    "M 279.4 14.31 L 278.75 5.1 L 281.17 5.1 L 280.52 14.31 Z "
    "M 282.6 13.9 L 284.72 6.5 L 286.78 7.6 L 283.72 14.31 Z";

const juce::Point<float> designOrigin { 300.0f, 52.0f };
} // namespace

// Dark at -48 dB and below, full from -12 dB on; -30 dB gives (-30 + 48) / 36 = 0.5.
float sirenViewLevel (float sirenLevel) { return juce::jlimit (0.0f, 1.0f, (decibels (sirenLevel) + 48.0f) / 36.0f); }
// The same 36 dB span placed higher: dark at -42 dB, full from -6 dB on.
float logoViewLevel (float outLevel) { return juce::jlimit (0.0f, 1.0f, (decibels (outLevel) + 42.0f) / 36.0f); }
// A view level of 0.5 becomes step 4; the range 0 to 1 gives steps 0 to 8.
int stepFor (float viewLevel) { return juce::roundToInt (8.0f * viewLevel); }

int beamFrameFor (bool gateOpen, double beamSeconds)
{
    // -1 selects the frames without beams in SubjectView::paint.
    if (! gateOpen || ! std::isfinite (beamSeconds))
        return -1;
    // The frames run through twice per second: at 0.3 s cycles is 0.6, so the frame lies 60% of
    // the way through the set.
    const double cycles = 2.0 * beamSeconds;
    // Subtracting the floor keeps the fraction positive for negative times too. The upper limit
    // catches a fraction that rounds to 1, which would index one past the last frame.
    return juce::jlimit (0, beamFrameCount - 1, (int) std::floor ((cycles - std::floor (cycles)) * beamFrameCount));
}

//==============================================================================
SubjectView::SubjectView (SceneArt& a) : art (a)
{
    // Opaque means nothing is painted behind this view, so every pixel must be covered; frames are
    // therefore RGB and rounded outward to whole pixels.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

SubjectView::~SubjectView() = default;

void SubjectView::paint (juce::Graphics& g)
{
    const float physical = SceneArt::physicalScale (g);
    const float s = SceneArt::cacheScale (physical);
    // Position matters as well as size, because each frame has the scene at this view's place
    // drawn into it. The tolerance keeps tiny float differences in the scale from discarding the
    // cache.
    if (std::abs (s - cachedScale) > 0.001f || getBounds() != cachedBounds)
    {
        litLayer = {};
        clearAll (levelFrames.data(), levelFrames.size());
        clearAll (beamFrames.data(), beamFrames.size());
        cachedScale = s;
        cachedBounds = getBounds();
    }

    // Inputs come from outside: any negative frame means no beams, steps stay in range.
    juce::Image* frame = nullptr;
    // Beam frames use the lit layer at full strength, so litStep has no effect while beams show.
    if (beamFrame >= 0)
    {
        const int n = juce::jmin (beamFrame, beamFrameCount - 1);
        if (! beamFrames[(size_t) n].isValid())
            beamFrames[(size_t) n] = compose (s, 1.0f, n);
        frame = &beamFrames[(size_t) n];
    }
    else
    {
        const int n = juce::jlimit (0, levelSteps, litStep);
        // Step 4 lights the scene by half, step 8 fully.
        if (! levelFrames[(size_t) n].isValid())
            levelFrames[(size_t) n] = compose (s, (float) n * 0.125f, -1);
        frame = &levelFrames[(size_t) n];
    }

    // Above the cache limit the frame is enlarged as the scene around it is.
    const auto shift = frameOrigin (s) - getPosition().toFloat();
    g.setImageResamplingQuality (std::abs (physical - s) > 0.001f ? juce::Graphics::mediumResamplingQuality
                                                                   : juce::Graphics::lowResamplingQuality);
    // The shift puts the frame back on the whole device pixel it was composed from, a fraction of
    // a pixel away from the view's corner.
    g.drawImageTransformed (*frame, juce::AffineTransform::scale (1.0f / s).translated (shift));
}

namespace
{
// Device pixel edges at or before and at or after a canvas coordinate.
float pixelBefore (float v, float s) { return std::floor (v * s + 0.001f); }
// The 0.001 absorbs float error: an edge at 10.0004 pixels stays at 10, while one at 10.3 still
// moves out to 11.
float pixelAfter (float v, float s) { return std::ceil (v * s - 0.001f); }
}

juce::Point<float> SubjectView::frameOrigin (float s) const
{
    // In canvas units: a view at x = 101 with scale 1.5 starts at pixel 151.5, taken back to 151,
    // which is about 100.67.
    return { pixelBefore ((float) getX(), s) / s, pixelBefore ((float) getY(), s) / s };
}

juce::Point<int> SubjectView::frameSize (float s) const
{
    // Measured between rounded edges, not from the width: from x = 101 to 201 at scale 1.5 the
    // edges are 151 and 302, so 151 pixels, where width times scale gives only 150.
    return { SceneArt::pixels (pixelAfter ((float) getRight(), s) - pixelBefore ((float) getX(), s)),
             SceneArt::pixels (pixelAfter ((float) getBottom(), s) - pixelBefore ((float) getY(), s)) };
}

juce::Image SubjectView::compose (float s, float litAmount, int frame)
{
    // Built once and shared by all frames until paint drops it. When the scene has no lit image
    // the layer stays null and the step below is skipped.
    if (! litLayer.isValid() && (art.lit1x.isValid() || art.lit2x.isValid()))
        buildLitLayer (s);

    const auto origin = frameOrigin (s);
    const auto size = frameSize (s);
    juce::Image image (juce::Image::RGB, size.x, size.y, true);
    juce::Graphics g (image);
    {
        // The scaling has to be undone before the lit layer is drawn, since that layer is already
        // in device pixels.
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (s));
        art.draw (g, origin);
    }
    if (litAmount > 0.0f && litLayer.isValid())
    {
        g.setOpacity (juce::jmin (litAmount, 1.0f));
        g.drawImageAt (litLayer, 0, 0);
        g.setOpacity (1.0f);
    }
    if (frame >= 0)
    {
        juce::Graphics::ScopedSaveState save (g);
        // Translation first, then scale: this takes view units to frame pixels, including the part
        // of a pixel by which the frame starts before the view.
        g.addTransform (juce::AffineTransform::translation (getPosition().toFloat() - origin).scaled (s));
        drawBeams (g, frame);
    }
    return image;
}

void SubjectView::buildLitLayer (float s)
{
    const auto origin = frameOrigin (s);
    // The crop has the frame's own origin and size, so compose can draw it at 0, 0 with no
    // resampling.
    litLayer = art.litCrop (origin, frameSize (s), s);

    // In view units: the lit area around canvas (478, 245), and the lamp at (478, 185).
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Point<float> glow (478.0f - (float) getX(), 245.0f - (float) getY());
    const juce::Point<float> lamp (478.0f - (float) getX(), 185.0f - (float) getY());
    // The lower limit of 1 keeps the divisions below defined for a view without size.
    const float rx = juce::jmax (1.0f, 0.47f * w), ryBelow = juce::jmax (1.0f, 0.47f * h);
    // The lamp sits close under the top edge: above its centre the lit area ends a few
    // units inside the view, and the lamp keeps a round halo of its own that ends as early.
    const float ryAbove = juce::jlimit (1.0f, ryBelow, glow.y - 6.0f);
    // Falls to 0 when the lamp is within 4 units of the top edge or above it, which switches the
    // halo off.
    const float halo = juce::jlimit (0.0f, 31.0f, lamp.y - 4.0f);
    const auto corner = origin - getPosition().toFloat();

    juce::Image::BitmapData data (litLayer, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            // Samples at pixel centres, hence the 0.5; `corner` accounts for the layer starting
            // slightly before the view.
            const auto p = corner + juce::Point<float> (((float) x + 0.5f) / s, ((float) y + 0.5f) / s);
            // Two half ellipses share the line through the glow's centre. There dy is 0 for both,
            // so the change of radius leaves no seam.
            const float dx = (p.x - glow.x) / rx, dy = (p.y - glow.y) / (p.y < glow.y ? ryAbove : ryBelow);
            // Distance 0 is the centre and 1 the rim: full light out to 0.55 of the radius, then a
            // smooth fade to the rim.
            float alpha = smoothstep (0.0f, 0.45f, 1.0f - std::sqrt (dx * dx + dy * dy));
            // The larger of the two is taken, so the overlap is not brightened twice. A halo of 31
            // is full within 15.5 units of the lamp; a halo of 0 would give smoothstep an empty
            // range.
            if (halo > 0.0f)
                alpha = juce::jmax (alpha, smoothstep (0.0f, 0.5f * halo, halo - p.getDistanceFrom (lamp)));
            alpha *= edgeFade (juce::jmin (juce::jmin (p.x, w - p.x), juce::jmin (p.y, h - p.y)));
            // Replaces the crop's alpha and keeps its colour.
            data.setPixelColour (x, y, data.getPixelColour (x, y).withAlpha (alpha));
        }
}

namespace
{
// Premultiplied light gathered at one point, layer over layer.
struct Light
{
    float r = 0, g = 0, b = 0, a = 0;

    void over (juce::Colour c, float alpha)
    {
        if (alpha <= 0.0f)
            return;
        // What lies below keeps the share the new layer lets through: 0.5 laid over 0.5 gives 0.5
        // + 0.5 * 0.5 = 0.75.
        const float keep = 1.0f - alpha;
        r = alpha * c.getFloatRed() + keep * r;
        g = alpha * c.getFloatGreen() + keep * g;
        b = alpha * c.getFloatBlue() + keep * b;
        a = alpha + keep * a;
    }
};

// One of a beam's three layers: a wedge from the hub (3 units either side) to its half
// width at the tip, brightest on its axis and fading to nothing at its sides and its tip.
struct BeamLayer
{
    // The soft profile carries less light than a flat one: it spreads a little wider.
    static constexpr float spread = 1.6f;

    // `alpha` is the peak light, on the axis at the hub. Of the stops used in drawBeams, 0.45 and
    // 0.55 give exponents below 1 and are raised to 1, while 0.25 gives about 1.78, so the narrow
    // core fades sooner.
    float halfWidth, alpha, falloff;
    juce::Colour colour;

    // falloff: the exponent that leaves 0.6 of the light at `stop` along the beam, but
    // never a slower fade than a straight one toward the tip.
    BeamLayer (float w, float a, float stop, juce::Colour c)
        : halfWidth (w), alpha (a), falloff (juce::jmax (1.0f, std::log (0.6f) / std::log (1.0f - stop))), colour (c) {}

    // `along` is the fraction of the way from hub to tip and must lie between 0 and 1, since pow
    // has no real result for a negative base; `across` is a distance, not negative.
    float at (float along, float across) const
    {
        const float half = spread * (3.0f + (halfWidth - 3.0f) * along);
        const float q = across / half;
        if (q >= 1.0f)
            return 0.0f;
        // Halfway to the side this leaves 0.75 * 0.75, about 0.56, and it reaches 0 with no slope,
        // so the side shows no hard edge.
        const float side = (1.0f - q * q) * (1.0f - q * q);
        // The smoothstep acts only on the last 35% of the length and rounds off the tip.
        const float length = std::pow (1.0f - along, falloff) * smoothstep (0.0f, 0.35f, 1.0f - along);
        return alpha * side * length;
    }
};

// A small fixed noise under half a level, so slow fades do not show steps.
float dither (int x, int y)
{
    // Depends on the pixel position alone, so the grain stands still from frame to frame. The
    // unsigned products wrap by design of the type.
    auto h = (juce::uint32) x * 0x8da6b343u ^ (juce::uint32) y * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return ((float) (h & 0xffff) / 65535.0f - 0.5f) / 255.0f;
}
} // namespace

void SubjectView::drawBeams (juce::Graphics& g, int frame) const
{
    // The scale comes from g, so the caller has to apply its scaling before calling this.
    const float s = SceneArt::cacheScale (SceneArt::physicalScale (g));
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Image layer (juce::Image::ARGB, SceneArt::pixels (w * s), SceneArt::pixels (h * s), true);

    const juce::Point<float> o (478.0f - (float) getX(), 185.0f - (float) getY());
    const auto red = tesk::palette()[7];
    // Steps of 10 degrees taken at their middle: frame 0 is 5 degrees, frame 1 is 15. Half a turn
    // is enough for the set, because adding pi merely swaps the two beams.
    const float a = ((float) frame + 0.5f) * pi / 18.0f;

    struct Beam
    {
        juce::Point<float> axis; // unit vector from the hub toward the tip
        float reach;             // hub to tip
        std::array<BeamLayer, 3> layers;
    };
    std::vector<Beam> beams;
    for (const float angle : { a, a + pi })
    {
        const float sn = std::sin (angle), cs = std::cos (angle);
        // Foreshortening: 176 units when the beam points sideways, 18 when it points straight at
        // or away from the viewer.
        const float len = 18.0f + 158.0f * std::abs (cs);
        const float hw = 26.0f * (0.55f + 0.45f * std::abs (cs));
        const float b = 0.3f + 0.55f * (0.5f + 0.5f * sn); // a beam turned toward the viewer is brighter
        const float dir = cs >= 0.0f ? 1.0f : -1.0f;
        // y grows downward, so both beams rise slightly toward their tips.
        const juce::Point<float> toTip (dir * len, -0.05f * len);
        // Never less than 18, so the division below is defined.
        const float reach = toTip.getDistanceFromOrigin();
        // Layers go from widest to narrowest: they are laid over each other in this order, and the
        // box below relies on layers[0] being the widest.
        beams.push_back ({ toTip / reach, reach,
                           { BeamLayer (1.5f * hw, 0.3f * b, 0.45f, red), BeamLayer (hw, 0.85f * b, 0.55f, red),
                             BeamLayer (0.35f * hw, 0.7f * b, 0.25f, red.interpolatedWith (juce::Colours::white, 0.55f)) } });
    }

    // The hub: a white-hot centre turning red as it fades, larger and brighter as a beam
    // turns toward the viewer; it ends before the view's top edge, close above the lamp.
    const float m = std::abs (std::sin (a));
    // Grows from 16 to 42 with m, capped 2 units short of the top edge but never pushed below 16.
    const float R = juce::jmin (16.0f + 26.0f * m, juce::jmax (o.y - 2.0f, 16.0f));
    const auto hubCentre = juce::Colours::white, hubRing = red.interpolatedWith (juce::Colours::white, 0.3f);
    const float centreAlpha = 0.25f + 0.55f * m * m, ringAlpha = 0.35f + 0.4f * m;

    // Only the box around the hub and the two tips holds any light.
    auto lit = juce::Rectangle<float> (o.x - R, o.y - R, 2.0f * R, 2.0f * R);
    for (const auto& beam : beams)
    {
        const auto tip = o + beam.axis * beam.reach;
        const float widest = BeamLayer::spread * beam.layers[0].halfWidth;
        // A square around the tip suffices: the wedge is widest there, and its hub end, 4.8 units
        // either side, fits inside the hub's box.
        lit = lit.getUnion ({ tip.x - widest, tip.y - widest, 2.0f * widest, 2.0f * widest });
    }
    // Rounded outward, then clipped to the layer, so the loops cannot write outside the bitmap.
    const auto pixelsLit = (lit * s).getSmallestIntegerContainer().getIntersection (layer.getBounds());

    juce::Image::BitmapData data (layer, juce::Image::BitmapData::readWrite);
    for (int y = pixelsLit.getY(); y < pixelsLit.getBottom(); ++y)
        for (int x = pixelsLit.getX(); x < pixelsLit.getRight(); ++x)
        {
            const juce::Point<float> p (((float) x + 0.5f) / s, ((float) y + 0.5f) / s);
            const float fade = edgeFade (juce::jmin (juce::jmin (p.x, w - p.x), juce::jmin (p.y, h - p.y)));
            if (fade <= 0.0f)
                continue; // the layer starts clear
            const auto d = p - o;
            Light light;
            for (const auto& beam : beams)
            {
                // Projection onto the axis as a share of the reach; points behind the hub or past
                // the tip are skipped, which keeps `at` within its range.
                const float along = (d.x * beam.axis.x + d.y * beam.axis.y) / beam.reach;
                if (along <= 0.0f || along >= 1.0f)
                    continue;
                // The cross product with the unit axis is the distance from the beam's centre
                // line.
                const float across = std::abs (d.x * beam.axis.y - d.y * beam.axis.x);
                for (const auto& l : beam.layers)
                    light.over (l.colour, l.at (along, across));
            }
            const float u = d.getDistanceFromOrigin() / R;
            if (u < 1.0f)
            {
                // Both branches give hubRing at ringAlpha where u is 0.3, so the centre passes
                // into the ring without a visible circle.
                if (u < 0.3f)
                {
                    const float t = smoothstep (0.0f, 0.3f, u);
                    light.over (hubCentre.interpolatedWith (hubRing, t), centreAlpha + (ringAlpha - centreAlpha) * t);
                }
                else
                {
                    const float t = smoothstep (0.3f, 1.0f, u);
                    light.over (hubRing.interpolatedWith (red, t), ringAlpha * (1.0f - t));
                }
            }

            // No noise where no light fell, so those pixels stay fully clear.
            const float n = light.a > 0.0f ? dither (x, y) : 0.0f;
            const auto level = [&] (float v) {
                return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((v * fade + n) * 255.0f));
            };
            const auto alpha = level (light.a);
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            // In premultiplied pixels no colour may exceed alpha; the jmin keeps that true after
            // rounding.
            pixel->setARGB (alpha, juce::jmin (alpha, level (light.r)), juce::jmin (alpha, level (light.g)),
                            juce::jmin (alpha, level (light.b)));
        }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / s));
}

//==============================================================================
LogoView::LogoView (SceneArt& a, const tesk::Fonts& f, const juce::String& sub)
    : art (a), fonts (f), subtitle (sub),
      letters (juce::Drawable::parseSVGPath (lettersPath)),
      silhouette (juce::Drawable::parseSVGPath (domePath)),
      rays (juce::Drawable::parseSVGPath (raysPath))
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

LogoView::~LogoView() = default;

float LogoView::glowOpacity (int step)
{
    // From 0.85 * 0.6 = 0.51 at step 0 to 1.15 * 0.6 = 0.69 at step 8, so the glow never goes out.
    return juce::jlimit (0.0f, 1.0f, (0.85f + (float) step * 0.0375f) * 0.6f);
}

void LogoView::paint (juce::Graphics& g)
{
    const float s = SceneArt::cacheScale (SceneArt::physicalScale (g));
    // Comes before a frame is picked, because build clears the frames made at the old scale.
    if (std::abs (s - cachedScale) > 0.001f)
        build (s);

    const int n = juce::jlimit (0, levelSteps, glowStep);
    auto& frame = glowFrames[(size_t) n];
    if (! frame.isValid())
    {
        // juce::Image shares its pixels on assignment; without createCopy the glow and letters
        // would be painted into `base` and pile up with each step.
        frame = base.createCopy();
        juce::Graphics fg (frame);
        fg.setOpacity (glowOpacity (n));
        fg.drawImageAt (glow, 0, 0);
        fg.setOpacity (1.0f);
        fg.drawImageAt (lettersLayer, 0, 0);
        // Scaling starts only here: the layers above are in device pixels, the text is laid out in
        // view units.
        fg.addTransform (juce::AffineTransform::scale (s));
        for (const auto& item : layout().texts)
        {
            fg.setColour (item.ink);
            fg.setFont (item.font);
            fg.drawText (item.text, item.area, item.justification, false);
        }
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (frame, juce::AffineTransform::scale (1.0f / s));
}

void LogoView::build (float s)
{
    cachedScale = s;
    const int W = juce::jmax (1, juce::roundToInt ((float) getWidth() * s));
    const int H = juce::jmax (1, juce::roundToInt ((float) getHeight() * s));
    const float w = (float) getWidth(), h = (float) getHeight();

    base = juce::Image (juce::Image::RGB, W, H, true);
    {
        juce::Graphics g (base);
        g.addTransform (juce::AffineTransform::scale (s));
        art.draw (g, getPosition().toFloat());

        // A dark oval behind the name keeps it readable over the scene.
        const juce::Point<float> c (w / 2.0f, h / 2.0f + 2.0f);
        // The lower limit keeps ry / rx defined in a very small view.
        const float rx = juce::jmax (0.5f, w / 2.0f - 2.0f), ry = juce::jmax (0.5f, h / 2.0f - 4.0f);
        juce::ColourGradient oval (juce::Colours::black.withAlpha (0.5f), c,
                                   juce::Colours::black.withAlpha (0.0f), c + juce::Point<float> (rx, 0.0f), true);
        oval.addColour (0.6, juce::Colours::black.withAlpha (0.3f));
        // Squashes the circle drawn below, gradient included, into an oval of half height ry
        // around the same centre.
        g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, c.x, c.y));
        g.setGradientFill (oval);
        g.fillEllipse (c.x - rx, c.y - rx, 2.0f * rx, 2.0f * rx);
    }

    const auto offset = designOrigin - getPosition().toFloat();
    glow = silhouetteGlow (s, offset, W, H);
    // The frames hold copies of the old base and glow, so they have to go with them.
    for (auto& f : glowFrames)
        f = {};

    lettersLayer = juce::Image (juce::Image::ARGB, W, H, true);
    juce::Graphics g (lettersLayer);
    g.addTransform (juce::AffineTransform::scale (s));
    drawLetters (g, offset);
}

juce::Image LogoView::silhouetteGlow (float s, juce::Point<float> offset, int W, int H) const
{
    // Works at a sixth of the size, with at least 2 pixels a side: W = 100 gives 16, W = 10 gives
    // 2.
    const int sw = W / 6 < 3 ? 2 : W / 6;
    const int sh = H / 6 < 3 ? 2 : H / 6;
    juce::Image small (juce::Image::ARGB, sw, sh, true);
    {
        juce::Graphics g (small);
        g.addTransform (juce::AffineTransform::scale (s / 6.0f));
        const auto red = tesk::palette()[7];
        const auto at = juce::AffineTransform::translation (offset);

        juce::Path p (letters);
        p.addPath (rays);
        g.setColour (red);
        g.fillPath (p, at);

        juce::Path outline;
        // Turns a 5-unit stroke into a fillable shape, adding a half-strength rim that reaches 2.5
        // units beyond the letters.
        juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, p, {}, 1.0f);
        g.setColour (red.withAlpha (0.5f));
        g.fillPath (outline, at);

        const auto b = silhouette.getBounds().translated (offset.x, offset.y);
        g.setColour (red);
        // The dome glows as an ellipse larger than itself by 0.6 of its width on every side.
        g.fillEllipse (b.expanded (0.6f * b.getWidth()));
    }
    // The enlargement is the blur.
    return small.rescaled (W, H, juce::Graphics::highResamplingQuality);
}

void LogoView::drawLetters (juce::Graphics& g, juce::Point<float> offset) const
{
    const auto T = juce::AffineTransform::translation (offset);
    // Top and bottom of the letters, 16 and 52 in the design space, so the face gradient spans
    // exactly their height.
    const float y0 = offset.y + 16.0f, y1 = offset.y + 52.0f;
    const auto red = tesk::palette()[7];

    // Shadow, dark edge and light edge are the same shape at small offsets. The face goes on last
    // and covers all but their rims, which gives the letters relief.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillPath (letters, T.translated (1.4f, 2.4f));
    g.setColour (juce::Colour (0xff6a5a5c));
    g.fillPath (letters, T.translated (0.6f, 0.9f));
    g.setColour (juce::Colours::white);
    g.fillPath (letters, T.translated (-0.4f, -0.5f));

    juce::ColourGradient face (juce::Colour (0xfffcf9f3), 0.0f, y0, juce::Colour (0xffd6cfc8), 0.0f, y1, false);
    face.addColour (0.45, juce::Colour (0xfff3eee8));
    g.setGradientFill (face);
    g.fillPath (letters, T);

    {
        // The clip confines the sheen rectangle to the letters and must be lifted again before the
        // dome and rays are drawn.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (letters, T);
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.45f), 0.0f, y0,
                                    juce::Colours::white.withAlpha (0.0f), 0.0f, y0 + 12.6f, false);
        g.setGradientFill (sheen);
        g.fillRect (offset.x, y0, 360.0f, 12.6f);
    }

    const auto b = silhouette.getBounds().translated (offset.x, offset.y);
    juce::ColourGradient dome (red.interpolatedWith (juce::Colours::white, 0.45f), b.getCentreX(), b.getY(),
                               red.darker (0.35f), b.getCentreX(), b.getBottom(), false);
    g.setGradientFill (dome);
    g.fillPath (silhouette, T);

    g.setColour (red);
    g.fillPath (rays, T);
}

tesk::Layout LogoView::layout() const
{
    tesk::Layout result;
    const auto shift = designOrigin - getPosition().toFloat();

    tesk::TextItem text;
    text.text = subtitle.toUpperCase();
    text.font = fonts.get (true, 12.0f, 0.18f);
    // Canvas coordinates made relative to the view, matching what paint draws in.
    text.area = { 300.0f - (float) getX(), 126.0f - (float) getY(), 360.0f, 16.0f };
    text.justification = juce::Justification::centred;
    text.ink = tesk::palette()[4].withAlpha (0.72f);
    text.flag = true;
    // paint draws the subtitle from this very list, so the text shown and the text reported stay
    // the same.
    result.texts.add (text);

    juce::Path outline (letters);
    outline.addPath (rays);
    // One box around letters and rays, widened by 1.5 units; the dome already lies inside it.
    auto area = outline.getBounds().expanded (1.5f);
    area.setSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight()));
    result.shapes.add ({ area.translated (shift.x, shift.y), false });
    return result;
}
} // namespace motion
