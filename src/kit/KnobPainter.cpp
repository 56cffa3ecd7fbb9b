/*
 * Renders a rotary knob in two kinds of layer: a costly static part painted once into images, and
 * a value arc, pointer and state rings stroked as vectors on each draw. A draw clamps scale and
 * diameter, brings the images up to date, blits the base, strokes arc and pointer, then adds a
 * separate sheen image where there is one, and the rings. A rebuild prepares the blurred backdrop
 * before painting the base, because the window in the base reads it. The layers share one geometry
 * and one angle convention, so images and vectors line up.
 */
#include "kit/KnobPainter.h"

#include <cmath>

namespace teskkit
{
    namespace
    {
        using Pt = juce::Point<float>;
        const juce::Colour white = juce::Colours::white;
        const juce::Colour black = juce::Colours::black;
        juce::Colour argb (juce::uint32 v) { return juce::Colour (v); }
        constexpr float pi = juce::MathConstants<float>::pi;

        // Angles run clockwise from up, as in JUCE's own arcs: with radius 10, angle 0 lands at
        // (c.x, c.y - 10) and half pi at (c.x + 10, c.y). Pointer, ticks and arc ends meet only
        // because they share this convention.
        Pt polar (Pt c, float radius, float angle)
        {
            return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
        }

        juce::Rectangle<float> circle (Pt c, float r)
        {
            // Callers subtract insets from radii that may be tiny, so a negative radius collapses
            // to an empty rectangle at the centre instead of one with negative sides.
            r = juce::jmax (r, 0.0f);
            return { c.x - r, c.y - r, 2 * r, 2 * r };
        }

        juce::Path arc (Pt c, float radius, float from, float to)
        {
            // A radius of zero or less leaves the path empty, and stroke() ignores empty paths.
            juce::Path p;
            if (radius > 0)
                p.addCentredArc (c.x, c.y, radius, radius, 0.0f, from, to, true);
            return p;
        }

        // Rounded caps reach half the width past each end of the path. Pass `butt` where the
        // stroke must stop exactly at the end angles.
        void stroke (juce::Graphics& g, const juce::Path& p, float width, bool butt = false)
        {
            if (width <= 0 || p.isEmpty())
                return;
            g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved,
                                                   butt ? juce::PathStrokeType::butt : juce::PathStrokeType::rounded));
        }

        void strokeCircle (juce::Graphics& g, Pt c, float r, float width)
        {
            if (r <= 0)
                return;
            g.drawEllipse (circle (c, r), width);
        }

        void fillCircle (juce::Graphics& g, Pt c, float r)
        {
            if (r <= 0)
                return;
            g.fillEllipse (circle (c, r));
        }

        // Radial gradient between two points (radius: their distance); skipped when degenerate.
        bool setRadial (juce::Graphics& g, juce::Colour c1, Pt p1, juce::Colour c2, Pt p2)
        {
            // Two nearly equal points give the gradient no length to spread over. On false the
            // previous fill is still set, so a caller must skip its shape or it would be painted
            // in the wrong colour. Points derived from a zero radius coincide and take this exit.
            if (p1.getDistanceFrom (p2) <= 1.0e-4f)
                return false;
            g.setGradientFill (juce::ColourGradient (c1, p1, c2, p2, true));
            return true;
        }

        bool setLinear (juce::Graphics& g, juce::Colour c1, Pt p1, juce::Colour c2, Pt p2)
        {
            // Same contract as setRadial(): fill the shape only when this returns true.
            if (p1.getDistanceFrom (p2) <= 1.0e-4f)
                return false;
            g.setGradientFill (juce::ColourGradient (c1, p1, c2, p2, false));
            return true;
        }

        // A soft shadow disc of alpha k, offset o downwards, spread e around radius b.
        void radialShadow (juce::Graphics& g, Pt c, float k, float o, float e, float b)
        {
            // The shadow keeps alpha k out to b - 0.35 e and fades to nothing at b + e. With b =
            // 60 and e = 20 the outer radius is 80 and the inner stop sits at (60 - 7) / 80 =
            // 0.6625, so the fade starts at radius 53, just under the body's edge. Limiting the
            // stop to 0.99 keeps it ahead of the end colour, and 0 covers a spread that is large
            // against the body.
            const float outer = b + e;
            if (outer <= 1.0e-4f)
                return;
            const Pt centre (c.x, c.y + o);
            juce::ColourGradient grad (black.withAlpha (k), centre, black.withAlpha (0.0f),
                                       { centre.x + outer, centre.y }, true);
            grad.addColour (juce::jlimit (0.0f, 0.99f, (b - 0.35f * e) / outer), black.withAlpha (k));
            g.setGradientFill (grad);
            g.fillEllipse (circle (centre, outer));
        }

        void tick (juce::Graphics& g, Pt c, float angle, float from, float to, float width)
        {
            // `to` may be smaller than `from`: the smoke finish draws its ticks inwards that way.
            const auto a = polar (c, from, angle), b = polar (c, to, angle);
            g.drawLine ({ a, b }, width);
        }
    }

    float KnobPainter::cacheScale (float scale)
    {
        // NaN never compares equal to itself, so as a cache key it would force a rebuild on each
        // paint. A fixed fallback keeps the key stable.
        if (! std::isfinite (scale))
            return 1.0f;
        return juce::jlimit (0.25f, 4.0f, scale);
    }

    float KnobPainter::angleFor (float proportion) const
    {
        // With the default sweep, 0 gives 1.25 pi (lower left), 0.5 gives 1.25 pi + 0.75 pi = 2 pi
        // (straight up) and 1 gives 2.75 pi (lower right). The angle goes past 2 pi instead of
        // wrapping, so a larger value has a larger angle as long as rotaryEnd exceeds rotaryStart.
        const float p = std::isfinite (proportion) ? juce::jlimit (0.0f, 1.0f, proportion) : 0.0f;
        return rotaryStart + p * (rotaryEnd - rotaryStart);
    }

    // Ink for text on the disc. For the two glass finishes the answer depends on `lightBehind`,
    // which makeFrost() sets during a cache build, so it reflects the last build and is the
    // light-backdrop ink only when a backdrop was frosted.
    juce::Colour KnobPainter::insideInk() const
    {
        switch (finish)
        {
            case pearl: return argb (0xff1d1f24);
            case glass:
            case pearlGlass: return lightBehind ? argb (0xff15171b) : inks()[0];
            default: return inks()[0];
        }
    }

    void KnobPainter::draw (juce::Graphics& g, Pt centre, float diameter, float proportion, const State& state)
    {
        const float scale = cacheScale (paint::deviceScale (g));
        // The geometry uses the same clamped diameter as the cache; a raw diameter above the limit
        // would make the vectors larger than the images beneath them.
        const auto geo = KnobGeometry::make (finish, cacheDiameter (diameter), size);
        // Must run before the lines below, which read baseSide, sheenSide and imageScale from the
        // build.
        ensureCache (geo, scale);

        const auto snapOrigin = [scale] (Pt p) { return Pt (paint::snap (p.x, scale), paint::snap (p.y, scale)); };
        // The image corner is snapped, and the centre is then derived back from that corner. Arc,
        // pointer and rings therefore stay concentric with the base image even when snapping has
        // moved it.
        const Pt o = snapOrigin (centre - Pt (baseSide / 2, baseSide / 2));
        const Pt c = o + Pt (baseSide / 2, baseSide / 2);
        // The fade for a disabled knob applies to the images only; arc and pointer switch to a
        // different ink instead.
        const float a = state.disabled ? 0.45f : 1.0f;

        g.setOpacity (a);
        // Dividing by imageScale turns image pixels back into units. An image built at a reduced
        // density is simply enlarged here and keeps its size on screen.
        g.drawImageTransformed (baseImage, juce::AffineTransform::scale (1.0f / imageScale).translated (o));
        g.setOpacity (1.0f);

        drawArc (g, c, geo, proportion, state);
        drawPointer (g, c, geo, proportion, state);

        // Only graphite has a separate sheen image. It goes on after arc and pointer so that its
        // reflections also fall across the pointer; the other finishes have their sheen inside the
        // base.
        if (sheenImage.isValid())
        {
            // The sheen has its own side length, so its corner is computed from the shared centre
            // and snapped separately.
            const Pt so = snapOrigin (c - Pt (sheenSide / 2, sheenSide / 2));
            g.setOpacity (a);
            g.drawImageTransformed (sheenImage, juce::AffineTransform::scale (1.0f / imageScale).translated (so));
            g.setOpacity (1.0f);
        }
        drawRim (g, c, geo, state);
    }

    float KnobPainter::cacheDiameter (float diameter)
    {
        // A non-finite diameter keys (and draws) as an empty knob instead of rebuilding on every paint.
        return std::isfinite (diameter) ? juce::jlimit (0.0f, maxDiameter, diameter) : 0.0f;
    }

    void KnobPainter::ensureCache (const KnobGeometry& asked, float scale)
    {
        // Clamping again is harmless for values that draw() has already clamped, and keeps the key
        // stable for a direct caller.
        scale = cacheScale (scale);
        const float d = cacheDiameter (asked.diameter);
        // The key is scale, diameter and finish. A changed backdrop, size, or rotary range is not
        // part of it and shows at the next rebuild; setting baseImage to a null image forces one.
        // The exact float comparison works because both sides went through the same clamps.
        if (scale == cachedScale && d == cachedDiameter && finish == cachedFinish && baseImage.isValid())
            return;

        ++cacheBuilds;
        cachedScale = scale;
        cachedDiameter = d;
        cachedFinish = finish;

        // Every measure of the cached layers comes from the clamped diameter, and the base
        // (the largest layer) sets one pixel density for all of them that keeps each side
        // within maxImageSide.
        const auto geo = d == asked.diameter ? asked : KnobGeometry::make (finish, d, size);
        // Room for the shadow plus 4 units on each side of the disc.
        baseSide = std::ceil ((geo.shadowSize + 4) * 2 + d);
        // With scale 4 and a base side of 1024 units, 4096 pixels would be needed, so the density
        // drops to 2048 / 1024 = 2. Smaller knobs keep the full scale.
        imageScale = juce::jmin (scale, (float) maxImageSide / juce::jmax (baseSide, 1.0f));
        // Rounding up could pass the limit by a pixel after float error, and a tiny knob could ask
        // for almost nothing; the clamp handles both ends.
        const auto side = [this] (float units) {
            return juce::jlimit (4, maxImageSide, (int) std::ceil (units * imageScale));
        };

        baseImage = juce::Image (juce::Image::ARGB, side (baseSide), side (baseSide), true);
        // Has to precede paintBase(): paintWindow() chooses its look by whether frostImage is
        // valid.
        makeFrost (geo, imageScale);
        {
            juce::Graphics ig (baseImage);
            ig.addTransform (juce::AffineTransform::scale (imageScale));
            paintBase (ig, { baseSide / 2, baseSide / 2 }, geo);
            if (finish != graphite)
                paintSheen (ig, { baseSide / 2, baseSide / 2 }, geo);
        }

        // Cleared on each rebuild, because draw() blits whatever valid sheen it finds. Without
        // this, graphite's sheen would remain after a change to another finish.
        sheenImage = {};
        sheenSide = 0;
        if (finish == graphite)
        {
            sheenSide = std::ceil (2 * geo.bodyRadius + 4);
            sheenImage = juce::Image (juce::Image::ARGB, side (sheenSide), side (sheenSide), true);
            juce::Graphics ig (sheenImage);
            ig.addTransform (juce::AffineTransform::scale (imageScale));
            paintSheen (ig, { sheenSide / 2, sheenSide / 2 }, geo);
        }
    }

    void KnobPainter::makeFrost (const KnobGeometry& geo, float scale)
    {
        // Reset before the early returns, so a finish without glass, or a removed backdrop, does
        // not keep the frost and brightness of an earlier build.
        frostImage = {};
        lightBehind = false;
        // The diameter test also guards the division below.
        if (! backdrop.isValid() || (finish != glass && finish != pearlGlass) || geo.diameter <= 0)
            return;

        // The backdrop is treated as covering the square around the whole knob, so the window
        // needs its central part only. For a diameter of 160 and a window radius of 56, f = 112 /
        // 160 = 0.7; a backdrop 320 pixels wide is cropped to 224 pixels starting at 0.3 * 320 / 2
        // = 48.
        const float wd = finish == glass ? 2 * geo.bodyRadius : 2 * geo.windowRadius;
        const float f = wd / geo.diameter;
        const int W = backdrop.getWidth(), H = backdrop.getHeight();
        const int cw = juce::jmax (juce::roundToInt (f * (float) W), 1);
        const int ch = juce::jmax (juce::roundToInt (f * (float) H), 1);
        const juce::Rectangle<int> cropArea (juce::roundToInt ((1 - f) * (float) W / 2),
                                             juce::roundToInt ((1 - f) * (float) H / 2), cw, ch);
        // Position and size are rounded separately and can overshoot by a pixel, hence the
        // intersection with the backdrop.
        const auto crop = backdrop.getClippedImage (cropArea.getIntersection (backdrop.getBounds()));
        if (! crop.isValid())
            return;

        const int px = juce::jlimit (4, maxImageSide, (int) std::ceil (wd * scale));
        // The blur comes from shrinking the crop and enlarging it again. A window of 224 pixels
        // passes through 32 for glass (224 / 7) and 24 for pearlGlass (224 / 9), so the larger
        // divisor gives the softer result. The minimum of 3 also keeps the pixel count below from
        // being zero.
        const int smallSide = juce::jmax (px / (finish == glass ? 7 : 9), 3);

        juce::Image tiny (juce::Image::RGB, smallSide, smallSide, true);
        {
            juce::Graphics tg (tiny);
            tg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            tg.drawImage (crop, 0, 0, smallSide, smallSide, 0, 0, crop.getWidth(), crop.getHeight());
        }
        // Averaging the shrunken image costs few pixel reads and still represents the whole crop.
        double sum = 0;
        for (int y = 0; y < smallSide; ++y)
            for (int x = 0; x < smallSide; ++x)
                sum += tiny.getPixelAt (x, y).getPerceivedBrightness();
        const double mean = sum / (double) (smallSide * smallSide);

        frostImage = juce::Image (juce::Image::RGB, px, px, true);
        {
            juce::Graphics fg (frostImage);
            fg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            fg.drawImage (tiny, 0, 0, px, px, 0, 0, smallSide, smallSide);
        }
        // Predicts the brightness after paintWindow() has laid its white veil of 0.14 over the
        // frost: mean * (1 - 0.14) + 0.14. The result passes 0.58 once the mean exceeds about
        // 0.51. If the veil alpha changes there, both constants here must follow.
        lightBehind = 0.86 * mean + 0.14 > 0.58;
    }

    void KnobPainter::pearlDisc (juce::Graphics& g, Pt c, float r)
    {
        if (r <= 0)
            return;
        // The gradient starts up and to the left of the centre, which makes the disc look lit from
        // there.
        juce::ColourGradient body (white, { c.x - 0.35f * r, c.y - 0.45f * r }, argb (0xffd9dce2),
                                   { c.x + 0.55f * r, c.y + 0.85f * r }, true);
        body.addColour (0.55, argb (0xfff3f4f6));
        g.setGradientFill (body);
        fillCircle (g, c, r);
        // A barely visible tint, alpha 10 of 255, warm on the left and cool on the right.
        if (setLinear (g, argb (0x0affe9d2), { c.x - r, c.y }, argb (0x0ad2e4ff), { c.x + r, c.y }))
            fillCircle (g, c, r);
        g.setColour (argb (0xffb9bdc6));
        // The outline is inset by half its width so that its outer edge ends at r: for r = 20 the
        // ellipse is 39 wide and the stroke reaches exactly 40.
        const float side = juce::jmax (2 * r - 1, 0.0f);
        g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, side, side, 1.0f);
    }

    void KnobPainter::paintWindow (juce::Graphics& g, Pt c, float r)
    {
        if (r <= 0)
            return;
        // Restores the caller's clip on every exit; otherwise whatever is painted after the window
        // would be cut to it.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addEllipse (circle (c, r));
        g.reduceClipRegion (clip);

        float veil;
        if (frostImage.isValid())
        {
            g.setOpacity (1.0f);
            g.drawImage (frostImage, circle (c, r));
            veil = 0.14f;
        }
        else
        {
            // Without frost, pearlGlass needs an opaque backing, or the pearl disc already painted
            // below would show through. Plain glass stays translucent and only darkens what lies
            // behind it.
            if (finish == pearlGlass && setLinear (g, argb (0xff3a3d44), { c.x, c.y - r }, argb (0xff1c1e22), { c.x, c.y + r }))
                fillCircle (g, c, r);
            g.setColour (black.withAlpha (0.26f));
            fillCircle (g, c, r);
            veil = 0.10f;
        }
        g.setColour (white.withAlpha (veil));
        fillCircle (g, c, r);

        // Clear out to 72% of the radius, then darkening to the edge, which gives the window
        // depth.
        juce::ColourGradient vignette (black.withAlpha (0.0f), c, black.withAlpha (0.22f), { c.x + r, c.y }, true);
        vignette.addColour (0.72, black.withAlpha (0.0f));
        g.setGradientFill (vignette);
        fillCircle (g, c, r);
    }

    void KnobPainter::paintBase (juce::Graphics& g, Pt c, const KnobGeometry& geo)
    {
        // The full sweep, used for the track; drawArc() later strokes part of it at the same
        // radius.
        const auto T = arc (c, geo.arcRadius, rotaryStart, rotaryEnd);
        const float br = geo.bodyRadius;
        const float d = geo.diameter;
        const bool m = size == mini;

        switch (finish)
        {
            case pearl:
            case glass:
                // A groove for the arc: a dark channel with a lighter floor.
                g.setColour (black.withAlpha (0.26f));
                stroke (g, T, geo.trackWidth + 1);
                g.setColour (white.withAlpha (0.30f));
                stroke (g, T, juce::jmax (0.45f * geo.trackWidth, 1.0f));
                if (finish == pearl)
                {
                    // From here on the order is back to front: the shadow falls over the groove,
                    // and the disc covers the shadow's solid middle.
                    radialShadow (g, c, 0.5f, 0.45f * geo.shadowSize, geo.shadowSize, br);
                    pearlDisc (g, c, br);
                }
                else
                {
                    radialShadow (g, c, 0.3f, 0.4f * geo.shadowSize, geo.shadowSize, br);
                    paintWindow (g, c, br);
                }
                break;

            case pearlGlass:
            {
                const float wr = geo.windowRadius;
                radialShadow (g, c, 0.45f, 0.4f * geo.shadowSize, geo.shadowSize, br);
                pearlDisc (g, c, br);
                g.setColour (black.withAlpha (0.11f));
                // Stroked after the disc, unlike the groove of pearl and glass, so the disc cannot
                // cover it.
                stroke (g, T, geo.trackWidth);
                paintWindow (g, c, wr);
                // Dark at the top and light at the bottom, so the window's edge reads as sunk into
                // the disc.
                if (wr > 0 && setLinear (g, black.withAlpha (0.45f), { c.x, c.y - wr }, white.withAlpha (0.7f), { c.x, c.y + wr }))
                    strokeCircle (g, c, wr + 0.5f, 1.2f);
                if (! m)
                    for (int i = 0; i <= 10; ++i)
                    {
                        const bool major = i == 0 || i == 5 || i == 10;
                        const float from = wr + juce::jmax (0.02f * d, 2.0f);
                        g.setColour (black.withAlpha (major ? 0.42f : 0.24f));
                        // Ticks use angleFor(), so tick i sits where the pointer stands at i / 10,
                        // whatever the rotary range. For a diameter of 160 the three major ticks
                        // are 5.6 long and the others 3.52.
                        tick (g, c, angleFor ((float) i / 10.0f), from, from + (major ? 0.035f : 0.022f) * d, 1.0f);
                    }
                break;
            }

            case graphite:
            {
                // Outer edge of the track; the two hairlines below follow it, one half a unit
                // inside and one half a unit outside.
                const float rA = geo.arcRadius + geo.trackWidth / 2;
                radialShadow (g, c, 0.35f, 0.0f, geo.shadowSize / 2, rA);
                g.setColour (inks()[3]);
                // The channel runs 0.06 radians past both ends of the sweep, leaving a margin
                // around the arc at its lowest and highest value.
                stroke (g, arc (c, geo.arcRadius, rotaryStart - 0.06f, rotaryEnd + 0.06f), geo.trackWidth);
                g.setColour (white.withAlpha (0.085f));
                stroke (g, T, geo.arcWidth, true);
                g.setColour (white.withAlpha (0.1f));
                // From 99 to 261 degrees, centred on straight down: light caught by the lower lip
                // of the channel.
                g.strokePath (arc (c, rA - 0.5f, 0.55f * pi, 1.45f * pi), juce::PathStrokeType (1.0f));
                g.setColour (white.withAlpha (0.045f));
                g.strokePath (arc (c, rA + 0.5f, rotaryStart - 0.06f, rotaryEnd + 0.06f), juce::PathStrokeType (1.0f));
                radialShadow (g, c, 0.62f, 0.35f * geo.shadowSize, geo.shadowSize, br);
                if (setLinear (g, argb (0xff34363c), { c.x - 0.55f * br, c.y - br }, argb (0xff111215), { c.x + 0.45f * br, c.y + br }))
                    fillCircle (g, c, br);
                // Width of the rim around the cap. For a body radius of 60 it is 4.5, and the cap
                // radius below becomes 60 - 4.5 - 1.2 = 54.3. paintSheen() repeats both formulas,
                // and they must stay equal or the reflections will not fit the cap.
                const float ew = juce::jmax (0.075f * br, 1.0f);
                g.setColour (black.withAlpha (0.35f));
                strokeCircle (g, c, br - ew / 2, ew);
                if (! m)
                {
                    // Only odd slots are drawn, so a body radius of 60 gives 84 slots and 42 fine
                    // notches.
                    const int n = juce::jlimit (36, 120, (int) (1.4f * br));
                    g.setColour (white.withAlpha (0.05f));
                    for (int i = 1; i < n; i += 2)
                        tick (g, c, juce::MathConstants<float>::twoPi * (float) i / (float) n, br - ew, br - 0.5f, 0.6f);
                }
                const float capR = br - ew - juce::jmax (0.02f * br, 0.5f);
                if (capR > 0 && setLinear (g, argb (0xff2e3035), { c.x, c.y - capR }, argb (0xff17181b), { c.x, c.y + capR }))
                    fillCircle (g, c, capR);
                if (! m)
                {
                    // The fixed seed makes the grain identical after each rebuild, so it does not
                    // flicker while a knob is resized. The pattern depends on the order of the
                    // random calls in the loop.
                    juce::Random rng (7);
                    for (float rho = 1.5f; rho < capR; rho += 0.75f)
                    {
                        const float alpha = 0.012f + 0.02f * rng.nextFloat();
                        g.setColour ((rng.nextBool() ? white : black).withAlpha (alpha));
                        strokeCircle (g, c, rho, 0.5f);
                    }
                }
                break;
            }

            case matte:
                g.setColour (white.withAlpha (0.09f));
                stroke (g, T, geo.trackWidth);
                radialShadow (g, c, 0.55f, 0.45f * geo.shadowSize, geo.shadowSize, br);
                if (setLinear (g, argb (0xff27282d), { c.x, c.y - br }, argb (0xff18191c), { c.x, c.y + br }))
                    fillCircle (g, c, br);
                if (setRadial (g, white.withAlpha (0.045f), { c.x - 0.35f * br, c.y - 0.45f * br }, white.withAlpha (0.0f),
                               { c.x + 0.6f * br, c.y + 0.7f * br }))
                    fillCircle (g, c, br);
                break;

            case smoke:
                if (br > 0)
                {
                    // The gradient is built directly here, without the check in setRadial(), so
                    // the test on the radius has to exclude coinciding points.
                    g.setGradientFill (juce::ColourGradient (black.withAlpha (0.5f), c, black.withAlpha (0.3f), { c.x + br, c.y }, true));
                    fillCircle (g, c, br);
                }
                g.setColour (white.withAlpha (0.2f));
                stroke (g, T, geo.trackWidth);
                if (! m)
                    for (int i = 0; i <= 10; ++i)
                    {
                        const bool major = i == 0 || i == 5 || i == 10;
                        // Begins inside the arc and runs towards the centre, clear of the arc's
                        // inner edge.
                        const float from = geo.arcRadius - geo.arcWidth - 2;
                        g.setColour (white.withAlpha (major ? 0.42f : 0.22f));
                        tick (g, c, angleFor ((float) i / 10.0f), from, from - (major ? 0.035f : 0.02f) * d, 1.0f);
                    }
                break;

            default: break;
        }
    }

    void KnobPainter::paintSheen (juce::Graphics& g, Pt c, const KnobGeometry& geo)
    {
        const float br = geo.bodyRadius;
        // A thin ring lit from above: white at the top, gone at 0.2 r above the centre, so the
        // lower part stays invisible.
        const auto pearlTopEdge = [&] (float r)
        {
            if (r > 1 && setLinear (g, white, { c.x, c.y - r }, white.withAlpha (0.0f), { c.x, c.y - 0.2f * r }))
                strokeCircle (g, c, r - 1, 1.0f);
        };

        switch (finish)
        {
            case pearl:
            {
                const float r = br;
                if (r > 1 && setRadial (g, white.withAlpha (0.85f), { c.x - 0.4f * r, c.y - 0.55f * r }, white.withAlpha (0.0f),
                                        { c.x - 0.4f * r + 0.55f * r, c.y - 0.55f * r }))
                    g.fillEllipse (c.x - r + 1, c.y - r + 1, 2 * r - 2, 2 * r - 2);
                pearlTopEdge (r);
                break;
            }
            case glass:
            case pearlGlass:
            {
                const float r = finish == glass ? br : geo.windowRadius;
                if (r <= 0)
                    break;
                {
                    // The highlight ellipse is larger than the window in places (its top is at
                    // 1.045 r above the centre), so it needs the clip. The block ends before the
                    // rim strokes, which must not be clipped.
                    juce::Graphics::ScopedSaveState saved (g);
                    juce::Path clip;
                    clip.addEllipse (circle (c, r));
                    g.reduceClipRegion (clip);
                    if (setLinear (g, white.withAlpha (0.34f), { c.x - 0.45f * r, c.y - 0.85f * r }, white.withAlpha (0.0f),
                                   { c.x, c.y - 0.05f * r }))
                        g.fillEllipse (juce::Rectangle<float> (1.7f * r, 1.25f * r).withCentre ({ c.x - 0.12f * r, c.y - 0.42f * r }));
                }
                if (setLinear (g, white.withAlpha (0.85f), { c.x, c.y - r }, white.withAlpha (0.22f), { c.x, c.y + r }))
                    strokeCircle (g, c, r - 0.6f, 1.2f);
                if (finish == glass)
                {
                    g.setColour (black.withAlpha (0.3f));
                    strokeCircle (g, c, r + 0.5f, 1.0f);
                }
                else
                {
                    pearlTopEdge (br);
                }
                break;
            }
            case graphite:
            {
                const float ew = juce::jmax (0.075f * br, 1.0f);
                const float capR = br - ew - juce::jmax (0.02f * br, 0.5f);
                if (capR > 0)
                {
                    const int n = size == mini ? 36 : 144;
                    for (int i = 0; i < n; ++i)
                    {
                        const float a0 = juce::MathConstants<float>::twoPi * (float) i / (float) n;
                        // The extra 0.002 radians make neighbouring wedges overlap, so no hairline
                        // gaps show between them.
                        const float a1 = juce::MathConstants<float>::twoPi * (float) (i + 1) / (float) n + 0.002f;
                        // The quarter-turn offset puts the two peaks at the upper left and lower
                        // right. The weight is 1 at a peak, about 0.35 at 22.5 degrees from it and
                        // 0 at 45, so each reflection is a narrow fan.
                        const float mid = (a0 + a1) / 2 + pi / 4;
                        const float w = std::pow (juce::jmax (std::cos (2 * mid), 0.0f), 3.0f);
                        if (w < 0.02f)
                            continue;
                        juce::Path wedge;
                        wedge.addPieSegment (circle (c, capR), a0, a1, 0.0f);
                        // A positive cosine marks the upper-left fan, which gets about twice the
                        // strength of the lower-right one.
                        g.setColour (white.withAlpha (std::cos (mid) > 0 ? w * 0.11f : w * 0.05f));
                        g.fillPath (wedge);
                    }
                }
                if (br > 0.5f && setLinear (g, white.withAlpha (0.34f), { c.x, c.y - br }, white.withAlpha (0.0f), { c.x, c.y + 0.2f * br }))
                    strokeCircle (g, c, br - 0.5f, 1.0f);
                if (capR > 0.5f && setLinear (g, white.withAlpha (0.16f), { c.x, c.y - capR }, white.withAlpha (0.0f), c))
                    strokeCircle (g, c, capR - 0.5f, 1.0f);
                break;
            }
            case matte:
                if (br > 0.5f && setLinear (g, white.withAlpha (0.16f), { c.x, c.y - br }, white.withAlpha (0.0f), { c.x, c.y - 0.2f * br }))
                    strokeCircle (g, c, br - 0.5f, 1.0f);
                break;
            case smoke:
                if (br > 0.5f && setLinear (g, white.withAlpha (0.26f), { c.x, c.y - br }, white.withAlpha (0.06f), { c.x, c.y + br }))
                    strokeCircle (g, c, br - 0.5f, 1.0f);
                break;
            default: break;
        }
    }

    void KnobPainter::drawArc (juce::Graphics& g, Pt c, const KnobGeometry& geo, float proportion, const State& state)
    {
        // A centred arc grows from the middle of the sweep. With the default range, a proportion
        // of 0.25 gives 1.625 pi, below the start at 2 pi, so the two angles are put in order
        // before the path is made.
        const float a0 = centredArc ? (rotaryStart + rotaryEnd) / 2 : rotaryStart;
        const float av = angleFor (proportion);
        // An arc this short would still show as a dot where the caps are rounded.
        if (std::abs (av - a0) < 0.002f || geo.arcRadius <= 0)
            return;

        const auto path = arc (c, geo.arcRadius, juce::jmin (a0, av), juce::jmax (a0, av));
        const auto colour = state.disabled ? inks()[2] : state.down ? accent.brighter (0.18f) : accent;

        // An edge of 0.8 on each side that separates the colour from the light groove floor. It
        // goes below the glow and the arc.
        if ((finish == glass || finish == pearl) && ! state.disabled)
        {
            g.setColour (black.withAlpha (0.3f));
            stroke (g, path, geo.arcWidth + 1.6f);
        }
        if (geo.glowWidth > 0 && ! state.disabled)
        {
            // `down` is tested before `over`, since a pressed knob is normally hovered as well.
            g.setColour (colour.withAlpha (state.down ? 0.256f : state.over ? 0.2f : 0.16f));
            stroke (g, path, geo.glowWidth);
        }
        g.setColour (colour);
        // Graphite ends its arc squarely, like the floor of its channel; the others use rounded
        // ends.
        stroke (g, path, geo.arcWidth, finish == graphite);
        if (finish == graphite && size != mini)
        {
            g.setColour (colour.interpolatedWith (white, 0.45f).withAlpha (0.8f));
            stroke (g, path, juce::jmax (0.3f * geo.arcWidth, 0.6f), true);
        }
    }

    void KnobPainter::drawPointer (juce::Graphics& g, Pt c, const KnobGeometry& geo, float proportion, const State& state)
    {
        const float theta = angleFor (proportion);
        const auto P = state.disabled ? inks()[2] : inks()[0];
        const float br = geo.bodyRadius;
        const auto line = [&] (float from, float to)
        {
            juce::Path p;
            p.startNewSubPath (polar (c, from, theta));
            p.lineTo (polar (c, to, theta));
            return p;
        };

        switch (finish)
        {
            case pearl:
                g.setColour (state.disabled ? inks()[2] : argb (0xff23252b));
                stroke (g, line (geo.pointerFrom * br, geo.pointerTo * br), geo.pointerWidth);
                break;
            case glass:
            {
                const auto p = line (geo.pointerFrom * br, geo.pointerTo * br);
                g.setColour (black.withAlpha (0.45f));
                stroke (g, p, geo.pointerWidth + 1.6f);
                g.setColour (P);
                stroke (g, p, geo.pointerWidth);
                break;
            }
            case graphite:
            {
                const auto p = line (geo.pointerFrom * br, geo.pointerTo * br);
                g.setColour (black.withAlpha (0.45f));
                auto shadow = p;
                shadow.applyTransform (juce::AffineTransform::translation (0, 1));
                stroke (g, shadow, geo.pointerWidth + 1);
                g.setColour (P);
                stroke (g, p, geo.pointerWidth);
                break;
            }
            case pearlGlass:
            {
                const float from = geo.windowRadius + 1.5f;
                // Ends just short of the arc, but at least one unit beyond the start, so the
                // pointer cannot vanish or turn inwards when window and arc lie close together.
                const float to = juce::jmax (geo.arcRadius - geo.arcWidth / 2 - 1, geo.windowRadius + 2.5f);
                g.setColour (state.disabled ? inks()[2] : argb (0xff23252b));
                stroke (g, line (from, to), geo.pointerWidth);
                break;
            }
            case matte:
                g.setColour (state.disabled ? inks()[2] : state.down ? accent.brighter (0.2f) : inks()[0]);
                // The dot's centre lies 2.4 dot radii inside the edge, leaving 1.4 radii free:
                // with a body of 60 and a dot of 4, centre at 50.4 and a gap of 5.6.
                fillCircle (g, polar (c, br - 2.4f * geo.dotRadius, theta), geo.dotRadius);
                break;
            case smoke:
            {
                // The dot rides on the arc itself and covers its end, which relies on draw()
                // calling drawArc() first.
                const auto q = polar (c, geo.arcRadius, theta);
                g.setColour (black.withAlpha (0.55f));
                fillCircle (g, q + Pt (0, 0.6f), geo.dotRadius + 1);
                g.setColour (P);
                fillCircle (g, q, geo.dotRadius);
                if (! state.disabled && size != mini)
                {
                    g.setColour (accent);
                    fillCircle (g, q, 0.4f * geo.dotRadius);
                }
                break;
            }
            default: break;
        }
    }

    void KnobPainter::drawRim (juce::Graphics& g, Pt c, const KnobGeometry& geo, const State& state)
    {
        // Measured from the wider of arc and track, so the rings below clear both.
        const float outer = geo.arcRadius + juce::jmax (geo.arcWidth, geo.trackWidth) / 2;
        if (state.over && ! state.disabled)
        {
            g.setColour (white.withAlpha (state.down ? 0.18f : 0.10f));
            strokeCircle (g, c, geo.bodyRadius, 1.0f);
        }
        if (state.focused)
        {
            g.setColour (accent.withAlpha (0.7f));
            strokeCircle (g, c, outer + 2.5f, 1.0f);
        }
        if (state.armed)
        {
            g.setColour (argb (0xffffb020));
            // Same radius as the focus ring but twice as wide and drawn later, so on a knob that
            // is both focused and armed this ring covers the other.
            strokeCircle (g, c, outer + 2.5f, 2.0f);
        }
    }
}
