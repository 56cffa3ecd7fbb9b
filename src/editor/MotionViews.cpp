/*
 * Paints two cached picture views of the editor: the lamp scene with its lit and beam states, and
 * the brand name with its glow. Free functions turn signal levels and gate time into small integer
 * steps, and a step selects one image. Each paint compares the device scale with the one its
 * images were made for, discards them when it has changed, composes the wanted frame on first use
 * and then draws it, so repeating a state costs one image draw. Both views draw their part of the
 * scene through a shared SceneArt, shifted by their own position, so they must be placed in canvas
 * coordinates.
 */
#include "editor/MotionViews.h"

#include "kit/LookPalette.h"

#include <cmath>

namespace motion
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Zero, negative and NaN levels fail the comparison and land on the -100 dB floor, so log10 never
// sees them.
float decibels (float level)
{
    return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
}

// A null image marks a frame as not yet composed; paint tests isValid and rebuilds it on demand.
void clearAll (juce::Image* images, size_t count)
{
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

// For example, a level of 0.1 is -20 dB, which gives (-20 + 48) / 36 = 0.78 and, through stepFor,
// step 6.
float sirenViewLevel (float sirenLevel) { return juce::jlimit (0.0f, 1.0f, (decibels (sirenLevel) + 48.0f) / 36.0f); }
// The window sits 6 dB higher than the siren's: the same 0.1 gives (-20 + 42) / 36 = 0.61, which
// is step 5.
float logoViewLevel (float outLevel) { return juce::jlimit (0.0f, 1.0f, (decibels (outLevel) + 42.0f) / 36.0f); }
int stepFor (float viewLevel) { return juce::roundToInt (8.0f * viewLevel); }

int beamFrameFor (bool gateOpen, double beamSeconds)
{
    // A NaN or infinite time would make the conversion to int below undefined, so it counts as a
    // closed gate.
    if (! gateOpen || ! std::isfinite (beamSeconds))
        return -1;
    const double cycles = 2.0 * beamSeconds;
    // Subtracting the floor keeps the fraction of the cycle, also for negative times: 0.3 s is 0.6
    // cycles, and 0.6 * 18 = 10.8 selects frame 10. The clamp covers a fraction that rounds up to
    // exactly 1, which would otherwise index one past the last frame.
    return juce::jlimit (0, beamFrameCount - 1, (int) std::floor ((cycles - std::floor (cycles)) * beamFrameCount));
}

//==============================================================================
SubjectView::SubjectView (SceneArt& a) : art (a)
{
    // Opaque means that nothing behind the view is repainted, which is why the composed frames are
    // RGB images with the scene as their lowest layer.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

SubjectView::~SubjectView() = default;

void SubjectView::paint (juce::Graphics& g)
{
    const float s = SceneArt::cacheScale (SceneArt::physicalScale (g));
    // Position counts as well as size, because each frame holds the piece of scene lying under the
    // view. The lit layer is cut for the same bounds and scale, so it has to go together with the
    // frames.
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
    if (beamFrame >= 0)
    {
        const int n = juce::jmin (beamFrame, beamFrameCount - 1);
        // Beam frames are composed fully lit, whatever litStep says; an open gate therefore
        // overrides the level steps.
        if (! beamFrames[(size_t) n].isValid())
            beamFrames[(size_t) n] = compose (s, 1.0f, n);
        frame = &beamFrames[(size_t) n];
    }
    else
    {
        const int n = juce::jlimit (0, levelSteps, litStep);
        // One step is an eighth of full light, so step 3 blends the lit layer at 0.375 and step 0
        // leaves it out.
        if (! levelFrames[(size_t) n].isValid())
            levelFrames[(size_t) n] = compose (s, (float) n * 0.125f, -1);
        frame = &levelFrames[(size_t) n];
    }

    // Up to the cache limit one frame pixel falls on one device pixel, so better filtering would
    // gain nothing.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (*frame, juce::AffineTransform::scale (1.0f / s));
}

// Builds one frame from the bottom up: the scene, the lit layer at the given opacity, then the
// beams if frame is not negative. The image is in device pixels, while the drawing helpers work in
// canvas units under a scale transform.
juce::Image SubjectView::compose (float s, float litAmount, int frame)
{
    // The masked layer is made once and shared by all frames until paint clears it. With neither
    // lit picture available it stays null and the frames show the plain scene only.
    if (! litLayer.isValid() && (art.lit1x.isValid() || art.lit2x.isValid()))
        buildLitLayer (s);

    juce::Image image (juce::Image::RGB, SceneArt::pixels ((float) getWidth() * s), SceneArt::pixels ((float) getHeight() * s), true);
    juce::Graphics g (image);
    {
        // The saved state ends the scaling before the lit layer is drawn, since that layer is
        // already in device pixels and would otherwise be scaled twice.
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (s));
        art.draw (g, getPosition().toFloat());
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
        g.addTransform (juce::AffineTransform::scale (s));
        drawBeams (g, frame);
    }
    return image;
}

// Cuts the lit picture to the view and gives it a soft mask, so the light fades out before the
// view's border and no rectangular edge shows. The alpha is the product of an elliptical falloff
// around the lamp area and a feather along the four sides.
void SubjectView::buildLitLayer (float s)
{
    const auto b = getBounds();
    litLayer = art.litCrop (b, s);
    const int W = litLayer.getWidth(), H = litLayer.getHeight();
    // The centre is canvas point (478, 245), expressed in this layer's pixels.
    const float cx = (478.0f - (float) b.getX()) * s, cy = (245.0f - (float) b.getY()) * s;
    const float rx = 0.47f * (float) W, ry = 0.47f * (float) H, feather = 14.0f * s;

    juce::Image::BitmapData data (litLayer, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const float dx = ((float) x - cx) / rx, dy = ((float) y - cy) / ry;
            // Full strength holds out to 55% of the ellipse's radius and reaches zero at its rim:
            // a normalised distance of 0.775 gives 0.225 / 0.45 = 0.5.
            const float radial = juce::jlimit (0.0f, 1.0f, (1.0f - std::sqrt (dx * dx + dy * dy)) / 0.45f);
            const int border = juce::jmin (juce::jmin (x, W - 1 - x), juce::jmin (y, H - 1 - y));
            // The outermost pixels get alpha 0 and full strength starts 14 canvas units inside. At
            // scale 2 the feather is 28 pixels, so a pixel 7 from the border gets 0.25.
            const float edge = juce::jlimit (0.0f, 1.0f, (float) border / feather);
            data.setPixelColour (x, y, data.getPixelColour (x, y).withAlpha (radial * edge));
        }
}

// Draws two opposite beams as flat wedges that imitate a lamp turning about a vertical axis: the
// cosine of the angle gives the visible length and side, the sine gives the brightness.
void SubjectView::drawBeams (juce::Graphics& g, int frame) const
{
    const juce::Point<float> o (478.0f - (float) getX(), 185.0f - (float) getY());
    const auto red = tesk::palette()[7];
    // The 18 frames cover half a turn in steps of 10 degrees, from 5 to 175. The next step, 185,
    // is where the opposite beam stood in frame 0, so the loop closes without a jump.
    const float a = ((float) frame + 0.5f) * pi / 18.0f;

    // A wedge opens from 6 units at the lamp to 2w at the tip, where a curve bulges outward by its
    // direction. Its colour fades to nothing at the tip and passes 60% of alpha at stop, so a
    // larger stop carries the light further out.
    auto wedge = [&] (juce::Point<float> tip, float dir, float w, float alpha, juce::Colour c, float stop)
    {
        juce::Path p;
        p.startNewSubPath (o.x, o.y - 3.0f);
        p.lineTo (tip.x, tip.y - w);
        p.quadraticTo (tip.x + dir * w / 2.0f, tip.y, tip.x, tip.y + w);
        p.lineTo (o.x, o.y + 3.0f);
        p.closeSubPath();
        juce::ColourGradient grad (c.withAlpha (alpha), o, c.withAlpha (0.0f), tip, false);
        grad.addColour (stop, c.withAlpha (0.6f * alpha));
        g.setGradientFill (grad);
        g.fillPath (p);
    };

    for (const float angle : { a, a + pi })
    {
        const float sn = std::sin (angle), cs = std::cos (angle);
        // Foreshortening: a beam seen from the side reaches 176 units, one pointing along the line
        // of sight only 18. Frame 0, at 5 degrees, gives 18 + 158 * 0.996 = 175.4.
        const float len = 18.0f + 158.0f * std::abs (cs);
        const float hw = 26.0f * (0.55f + 0.45f * std::abs (cs));
        const float b = 0.3f + 0.55f * (0.5f + 0.5f * sn); // a beam turned toward the viewer is brighter
        const float dir = cs >= 0.0f ? 1.0f : -1.0f;
        const juce::Point<float> tip (o.x + dir * len, o.y - 0.05f * len);
        // Three wedges are stacked from wide and faint to narrow and whitish, which gives the beam
        // a soft border and a bright core.
        wedge (tip, dir, 1.5f * hw, 0.3f * b, red, 0.45f);
        wedge (tip, dir, hw, 0.85f * b, red, 0.55f);
        wedge (tip, dir, 0.35f * hw, 0.7f * b, red.interpolatedWith (juce::Colours::white, 0.55f), 0.25f);
    }

    // The hub grows from a radius of 16 towards 42 as the beams turn along the line of sight, when
    // the wedges are shortest. It is drawn last so that it covers their roots.
    const float m = std::abs (std::sin (a));
    const float R = 16.0f + 26.0f * m;
    juce::ColourGradient hub (juce::Colours::white.withAlpha (0.25f + 0.55f * m * m), o,
                              red.withAlpha (0.0f), o + juce::Point<float> (R, 0.0f), true);
    hub.addColour (0.3, red.interpolatedWith (juce::Colours::white, 0.3f).withAlpha (0.35f + 0.4f * m));
    g.setGradientFill (hub);
    g.fillEllipse (o.x - R, o.y - R, 2.0f * R, 2.0f * R);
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
    // The glow never goes out: step 0 gives 0.85 * 0.6 = 0.51 and step 8 gives 1.15 * 0.6 = 0.69.
    return juce::jlimit (0.0f, 1.0f, (0.85f + (float) step * 0.0375f) * 0.6f);
}

void LogoView::paint (juce::Graphics& g)
{
    const float s = SceneArt::cacheScale (SceneArt::physicalScale (g));
    if (std::abs (s - cachedScale) > 0.001f)
        build (s);

    const int n = juce::jlimit (0, levelSteps, glowStep);
    auto& frame = glowFrames[(size_t) n];
    if (! frame.isValid())
    {
        // Assigning a juce::Image shares its pixels, so without the copy this frame's glow and
        // text would be painted into the base that the other frames start from.
        frame = base.createCopy();
        juce::Graphics fg (frame);
        fg.setOpacity (glowOpacity (n));
        fg.drawImageAt (glow, 0, 0);
        // The glow's opacity would otherwise also apply to the letters, which must cover the
        // filled shapes inside the glow and leave only its halo visible.
        fg.setOpacity (1.0f);
        fg.drawImageAt (lettersLayer, 0, 0);
        // Added only after the two layers, which are already in device pixels; the text is laid
        // out in canvas units.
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

// Renders what all glow steps have in common, namely the scene with its oval, the blurred glow and
// the letters, and drops the finished frames composed from the previous set.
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
        // The lower bounds keep a tiny view from giving a zero or negative radius, and rx is a
        // divisor below.
        const float rx = juce::jmax (0.5f, w / 2.0f - 2.0f), ry = juce::jmax (0.5f, h / 2.0f - 4.0f);
        juce::ColourGradient oval (juce::Colours::black.withAlpha (0.5f), c,
                                   juce::Colours::black.withAlpha (0.0f), c + juce::Point<float> (rx, 0.0f), true);
        oval.addColour (0.6, juce::Colours::black.withAlpha (0.3f));
        // A radial gradient is circular, so a circle of radius rx is squashed about its centre. A
        // 360 by 100 view has rx 178 and ry 46, which scales the height by 0.26.
        g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, c.x, c.y));
        g.setGradientFill (oval);
        g.fillEllipse (c.x - rx, c.y - rx, 2.0f * rx, 2.0f * rx);
    }

    // Converts design coordinates to the view's own: a view at canvas (280, 40) gets an offset of
    // (20, 12).
    const auto offset = designOrigin - getPosition().toFloat();
    glow = silhouetteGlow (s, offset, W, H);
    for (auto& f : glowFrames)
        f = {};

    lettersLayer = juce::Image (juce::Image::ARGB, W, H, true);
    juce::Graphics g (lettersLayer);
    g.addTransform (juce::AffineTransform::scale (s));
    drawLetters (g, offset);
}

// Makes the glow by drawing the shapes at a sixth of the device resolution and enlarging the
// result.
juce::Image LogoView::silhouetteGlow (float s, juce::Point<float> offset, int W, int H) const
{
    // Integer division, with a floor of 2 pixels so that the small image is never empty: 17 gives
    // 2, 18 gives 3.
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
        // A half-transparent outline, 5 units wide with rounded joins, spreads the glow beyond the
        // letter edges before it is blurred.
        juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, p, {}, 1.0f);
        g.setColour (red.withAlpha (0.5f));
        g.fillPath (outline, at);

        const auto b = silhouette.getBounds().translated (offset.x, offset.y);
        g.setColour (red);
        // The dome is represented by an ellipse grown on each side by 0.6 of its width, about 7.9
        // units for a width of 13.2.
        g.fillEllipse (b.expanded (0.6f * b.getWidth()));
    }
    // The enlargement is the blur.
    return small.rescaled (W, H, juce::Graphics::highResamplingQuality);
}

// Builds the embossed look from offset copies of one path, so the order matters: each later fill
// covers the earlier ones except for a thin rim.
void LogoView::drawLetters (juce::Graphics& g, juce::Point<float> offset) const
{
    const auto T = juce::AffineTransform::translation (offset);
    const float y0 = offset.y + 16.0f, y1 = offset.y + 52.0f;
    const auto red = tesk::palette()[7];

    // Shadow and side colour stick out at the lower right and the white copy at the upper left, as
    // if lit from there.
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
        juce::Graphics::ScopedSaveState save (g);
        // Restricts the sheen rectangle to the letter shapes; it covers the top 12.6 units, 35% of
        // their height of 36.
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

// Reports the subtitle and the name's bounds in view coordinates. paint draws its text from this
// same result, so a change here also moves what is drawn.
tesk::Layout LogoView::layout() const
{
    tesk::Layout result;
    const auto shift = designOrigin - getPosition().toFloat();

    tesk::TextItem text;
    text.text = subtitle.toUpperCase();
    text.font = fonts.get (true, 12.0f, 0.18f);
    text.area = { 300.0f - (float) getX(), 126.0f - (float) getY(), 360.0f, 16.0f };
    text.justification = juce::Justification::centred;
    text.ink = tesk::palette()[4].withAlpha (0.72f);
    text.flag = true;
    result.texts.add (text);

    // The dome needs no adding, as it lies inside the second E, but the rays rise above the
    // letters, to design y 5.1 instead of 16.
    juce::Path outline (letters);
    outline.addPath (rays);
    auto area = outline.getBounds().expanded (1.5f);
    area.setSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight()));
    result.shapes.add ({ area.translated (shift.x, shift.y), false });
    return result;
}
} // namespace motion
