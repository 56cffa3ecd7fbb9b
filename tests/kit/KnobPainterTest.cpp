/*
 * Draws knobs into offscreen images and checks them two ways: by the colour of pixels at points
 * computed from the knob's geometry, and by the painter's own cache fields after drawing. A draw
 * fills the cached images for its diameter, scale and finish, and later draws reuse them until one
 * of those changes. The build counter therefore depends on the order of paints within a test.
 * Geometry used for probing has to be made from the same finish, diameter and size as the painted
 * knob, or the probes land beside the parts they look for.
 */
#include "KitTestSupport.h"

#include "kit/KnobPainter.h"

using namespace teskkit;
using kittest::accent;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Angles run clockwise from twelve o'clock in y-down image space: a = 0 gives the point r
    // above the centre, a = pi / 2 the point r to its right.
    juce::Point<float> polar (juce::Point<float> c, float r, float a) { return { c.x + r * std::sin (a), c.y - r * std::cos (a) }; }

    struct PainterFixture : ::testing::Test
    {
        // GoogleTest builds a new fixture for each test, so the cache and its counter start fresh
        // there but carry over between paints inside one test.
        KnobPainter painter { pearl, large, accent };
        const juce::Point<float> c { 100, 100 };
        // Must stay in step with the finish and size above and with the 150 passed to draw in
        // paint(), since the probe radii come from here.
        const KnobGeometry geo = KnobGeometry::make (pearl, 150, large);

        // The opaque background has a redness of 32 - (32 + 36) / 2 = -2, so red found by a probe
        // comes from the knob. It also makes alpha useless as a probe here.
        juce::Image paint (float proportion, State s = {}, float scale = 1.0f)
        {
            return kittest::render (200, 200, scale, [&] (juce::Graphics& g) { painter.draw (g, c, 150, proportion, s); },
                                    juce::Colour (0xff202024));
        }
    };
}

TEST_F (PainterFixture, AccentSitsOnTheArcUpToTheValueAngle)
{
    for (float p : { 0.25f, 0.5f, 0.8f, 1.0f })
    {
        const auto img = paint (p);
        // The sweep starts at 1.25 pi (lower left) and covers 1.5 pi, or 270 degrees. p = 0.5
        // gives 2 pi, straight up; p = 1 gives 2.75 pi, lower right.
        const float av = 1.25f * pi + p * 1.5f * pi;
        // Probes 0.05 rad short of the end to stay off its antialiased edge. The pure accent has a
        // redness of 255 - (61 + 74) / 2 = 188, so 120 leaves room for blending.
        const auto on = kittest::pixel (img, polar (c, geo.arcRadius, av - 0.05f).x, polar (c, geo.arcRadius, av - 0.05f).y);
        EXPECT_GT (kittest::redness (on), 120) << "p " << p;
        // At p = 1 the value arc reaches the end of the sweep, so there is no unlit stretch after
        // it to probe.
        if (p < 1.0f)
        {
            const auto past = polar (c, geo.arcRadius, av + 0.12f);
            EXPECT_LT (kittest::redness (kittest::pixel (img, past.x, past.y)), 40) << "p " << p;
        }
    }
    // At the minimum the arc is gone, but not the pointer.
    const auto zero = paint (0.0f);
    // 0.1 rad into the sweep is a spot that even p = 0.25 would light, as its arc spans about 1.18
    // rad.
    const auto start = polar (c, geo.arcRadius, 1.25f * pi + 0.1f);
    EXPECT_LT (kittest::redness (kittest::pixel (zero, start.x, start.y)), 40);
}

TEST_F (PainterFixture, OutOfRangeAndNonFiniteProportionsClamp)
{
    const auto low = paint (0.0f), below = paint (-3.0f), nan = paint (std::numeric_limits<float>::quiet_NaN());
    const auto high = paint (1.0f), above = paint (7.0f);
    // A grid of every third pixel is compared exactly, not within a tolerance. ASSERT stops at the
    // first difference instead of reporting thousands.
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 200; x += 3)
        {
            ASSERT_EQ (low.getPixelAt (x, y), below.getPixelAt (x, y));
            ASSERT_EQ (low.getPixelAt (x, y), nan.getPixelAt (x, y));
            ASSERT_EQ (high.getPixelAt (x, y), above.getPixelAt (x, y));
        }
    // Infinity goes to the minimum like NaN, not to the maximum as the finite 7.0 does.
    EXPECT_FLOAT_EQ (painter.angleFor (std::numeric_limits<float>::infinity()), 1.25f * pi);
}

TEST_F (PainterFixture, PointerBandBetweenSeventyTwoAndNinetyOnePercentOfTheBody)
{
    const float p = 0.5f; // straight up
    const auto img = paint (p);
    const auto pointerInk = juce::Colour (0xff23252b);
    const auto darkAt = [&] (float fraction) {
        // Distances are fractions of the body radius along the value angle, here 1.25 pi + 0.75 pi
        // = 2 pi.
        const auto q = polar (c, fraction * geo.bodyRadius, 1.25f * pi + p * 1.5f * pi);
        return kittest::near (kittest::pixel (img, q.x, q.y), pointerInk, 40);
    };
    EXPECT_TRUE (darkAt (0.75f));
    EXPECT_TRUE (darkAt (0.82f));
    EXPECT_TRUE (darkAt (0.88f));
    // Nearer the centre the pearl face must show, which also proves that the tolerance of 40 does
    // not accept the face as ink.
    EXPECT_FALSE (darkAt (0.6f));
    EXPECT_FALSE (darkAt (0.3f));
}

TEST_F (PainterFixture, ArmedAndFocusRingsShareARadiusAmberOnTop)
{
    // Radius of the ring's line: the outer edge of the value arc plus 2.5 units.
    const float outer = geo.arcRadius + geo.arcWidth / 2 + 2.5f;
    const auto ringPixel = [&] (const juce::Image& img) { return kittest::pixel (img, c.x, c.y - outer); };

    State armed;
    armed.armed = true;
    // Proportion 0 leaves no value arc, so whatever colour shows above the knob belongs to the
    // ring.
    const auto amber = ringPixel (paint (0.0f, armed));
    EXPECT_TRUE (kittest::near (amber, juce::Colour (0xffffb020), 60)) << amber.toDisplayString (true);

    State both = armed;
    both.focused = true;
    EXPECT_TRUE (kittest::near (ringPixel (paint (0.0f, both)), juce::Colour (0xffffb020), 60));

    State focused;
    focused.focused = true;
    const auto focus = ringPixel (paint (0.0f, focused));
    EXPECT_GT (kittest::redness (focus), 80);
    // Redness alone would not tell the rings apart, as amber scores 255 - (176 + 32) / 2 = 151.
    // Amber's green of 176 fails this limit.
    EXPECT_LT (focus.getGreen(), 150);

    // Control case: without either state the same spot is not amber.
    EXPECT_FALSE (kittest::near (ringPixel (paint (0.0f)), juce::Colour (0xffffb020), 60));
}

TEST_F (PainterFixture, DisabledDrawsFadedWithGreyArcAndNoHoverRing)
{
    State off;
    off.disabled = true;
    off.over = true;
    // Rendered on a transparent background instead of through paint(), because the opacity checks
    // below read the image's alpha.
    const auto img = kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) { painter.draw (g, c, 150, 0.8f, off); });
    // The body centre comes from the cached base at 45 % opacity.
    EXPECT_NEAR (kittest::pixel (img, c.x + 20, c.y + 20).getFloatAlpha(), 0.45f, 0.03f);
    // Halfway along the drawn arc: 0.4 is half of the 0.8 value, so the probe is far from both
    // ends.
    const float av = 1.25f * pi + 0.4f * 1.5f * pi;
    const auto onArc = polar (c, geo.arcRadius, av);
    const auto arcPixel = kittest::pixel (img, onArc.x, onArc.y);
    EXPECT_TRUE (kittest::near (arcPixel, inks()[2], 12)) << arcPixel.toDisplayString (true);
    // The fade applies to the cached body only; the grey arc is drawn at full strength.
    EXPECT_GT (arcPixel.getAlpha(), 240);
}

TEST_F (PainterFixture, BaseImageSizeFollowsThePixelScale)
{
    paint (0.3f, {}, 1.0f);
    // The cached square is larger than the knob: 150 units give a side of 188, and the mini's 22
    // give 36. Pixels are that side times the scale, so 2.0 gives 376.
    EXPECT_FLOAT_EQ (painter.baseSide, 188.0f);
    EXPECT_EQ (painter.baseImage.getWidth(), 188);
    paint (0.3f, {}, 2.0f);
    EXPECT_EQ (painter.baseImage.getWidth(), 376);
    EXPECT_EQ (painter.baseImage.getHeight(), 376);
    EXPECT_FALSE (painter.sheenImage.isValid()) << "only graphite keeps its sheen apart";

    // The size needs its namespace here: the variable being declared is already in scope in its
    // own initialiser and would hide the plain name.
    KnobPainter mini (pearl, teskkit::mini, accent);
    kittest::render (40, 40, 1.0f, [&] (juce::Graphics& g) { mini.draw (g, { 20, 20 }, 22, 0.5f, {}); });
    EXPECT_FLOAT_EQ (mini.baseSide, 36.0f);

    KnobPainter graphiteKnob (graphite, large, accent);
    kittest::render (200, 200, 2.0f, [&] (juce::Graphics& g) { graphiteKnob.draw (g, c, 150, 0.5f, {}); });
    EXPECT_TRUE (graphiteKnob.sheenImage.isValid());
    EXPECT_EQ (graphiteKnob.sheenImage.getWidth(), (int) std::ceil (graphiteKnob.sheenSide * 2));
}

TEST_F (PainterFixture, CacheRebuiltOnlyWhenScaleSizeOrFinishChange)
{
    // Three paints that differ only in proportion and hover state share one build, so neither may
    // be baked into the cached images.
    paint (0.1f);
    paint (0.9f, {}, 1.0f);
    State s;
    s.over = true;
    paint (0.5f, s);
    EXPECT_EQ (painter.cacheBuilds, 1);
    paint (0.5f, {}, 2.0f);
    EXPECT_EQ (painter.cacheBuilds, 2);
    kittest::render (200, 200, 2.0f, [&] (juce::Graphics& g) { painter.draw (g, c, 120, 0.5f, {}); });
    EXPECT_EQ (painter.cacheBuilds, 3);
    painter.finish = glass;
    // Diameter (120 back to 150) and finish both change here, yet that costs a single build.
    paint (0.5f, {}, 2.0f);
    EXPECT_EQ (painter.cacheBuilds, 4);
    painter.finish = pearl;
    // Pearl at 150 and scale 2 was built earlier, but returning to it builds again: the cache
    // holds one entry. The repeat on the next line is then served from it.
    paint (0.5f, {}, 2.0f);
    paint (0.5f, {}, 2.0f);
    EXPECT_EQ (painter.cacheBuilds, 5);
}

TEST (KnobPainterCache, AbsurdScalesAreClamped)
{
    EXPECT_FLOAT_EQ (KnobPainter::cacheScale (1000.0f), 4.0f);
    EXPECT_FLOAT_EQ (KnobPainter::cacheScale (0.001f), 0.25f);
    EXPECT_FLOAT_EQ (KnobPainter::cacheScale (std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_FLOAT_EQ (KnobPainter::cacheScale (1.5f), 1.5f);

    KnobPainter painter (pearl, large, accent);
    // Fills the cache without a Graphics, which lets the test use a scale no image could be
    // allocated for. One million is clamped to 4, giving 188 * 4 = 752 pixels.
    painter.ensureCache (KnobGeometry::make (pearl, 150, large), 1.0e6f);
    EXPECT_EQ (painter.baseImage.getWidth(), 188 * 4);

    // A non-finite diameter is cached once as an empty knob.
    const auto nanGeometry = KnobGeometry::make (pearl, std::numeric_limits<float>::quiet_NaN(), large);
    painter.ensureCache (nanGeometry, 1.0f);
    const int builds = painter.cacheBuilds;
    // NaN never equals itself, so a plain comparison with the cached diameter would rebuild on
    // every draw.
    painter.ensureCache (nanGeometry, 1.0f);
    EXPECT_EQ (painter.cacheBuilds, builds);
    EXPECT_LE (painter.baseImage.getWidth(), 64);
}

// Diameters far past any window: every cached image stays within the side limit, and the
// knob draws as the largest one that is cached.
TEST (KnobPainterCache, HugeDiametersKeepEveryImageBounded)
{
    juce::Image backdrop (juce::Image::RGB, 64, 64, true);
    juce::Graphics (backdrop).fillAll (juce::Colour (0xff808890));
    // An invalid image has a width and height of 0, so finishes without a sheen or frost image
    // pass the upper limits below.
    const auto sideOf = [] (const juce::Image& i) { return juce::jmax (i.getWidth(), i.getHeight()); };

    struct Case { Finish f; float d, scale; };
    for (const auto [f, d, scale] : { Case { pearl, 20000, 1 }, Case { graphite, 1.0e6f, 4 },
                                      Case { glass, std::numeric_limits<float>::max(), 4 }, Case { pearlGlass, 20000, 4 },
                                      Case { matte, 1.0e6f, 1 }, Case { smoke, 4096, 4 } })
    {
        KnobPainter painter (f, large, accent);
        // The glass finishes only get a frost image when there is a backdrop to make it from, so
        // it must be set before the cache is filled.
        painter.backdrop = backdrop;
        painter.ensureCache (KnobGeometry::make (f, d, large), scale);
        const auto what = juce::String ((int) f) + " " + juce::String (d) + " at " + juce::String (scale);
        EXPECT_EQ (painter.cachedDiameter, 4096.0f) << what;
        EXPECT_LE (sideOf (painter.baseImage), KnobPainter::maxImageSide) << what;
        // The lower bound shows that the limit is used up to a rounding pixel, not undershot with
        // a needlessly coarse image.
        EXPECT_GE (sideOf (painter.baseImage), KnobPainter::maxImageSide - 1) << what;
        EXPECT_LE (sideOf (painter.sheenImage), KnobPainter::maxImageSide) << what;
        EXPECT_LE (sideOf (painter.frostImage), KnobPainter::maxImageSide) << what;
        EXPECT_EQ (painter.sheenImage.isValid(), f == graphite) << what;
        EXPECT_EQ (painter.frostImage.isValid(), f == glass || f == pearlGlass) << what;
        // The base still covers the whole knob, at a lower density.
        EXPECT_NEAR ((float) painter.baseImage.getWidth() / painter.imageScale, painter.baseSide, 1.0f) << what;
    }

    // Drawn, a 20000 knob is the 4096 one: the cache is not rebuilt between them.
    KnobPainter painter (pearl, large, accent);
    const auto huge = kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) { painter.draw (g, { 100, 100 }, 20000, 0.5f, {}); });
    const auto capped = kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) { painter.draw (g, { 100, 100 }, 4096, 0.5f, {}); });
    EXPECT_EQ (painter.cacheBuilds, 1);
    EXPECT_EQ (kittest::pixel (huge, 100, 100), kittest::pixel (capped, 100, 100));
    EXPECT_GT (kittest::pixel (huge, 100, 100).getAlpha(), 0);
}

TEST (KnobPainterFinishes, EveryFinishAndSizeDrawsSomething)
{
    // The loops cast plain numbers to the enums, covering finishes 0 to 5 and sizes 0 to 2; a new
    // enumerator needs a wider range here.
    for (int f = 0; f <= 5; ++f)
        for (int s = 0; s <= 2; ++s)
            for (float d : { 0.5f, 22.0f, 150.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() })
            {
                KnobPainter painter ((Finish) f, (KnobSize) s, accent);
                const auto img = kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) {
                    painter.draw (g, { 100, 100 }, d, 0.6f, {});
                });
                // Only 22 and 150 must leave ink at the centre. For 0.5, negative and non-finite
                // diameters it is enough that the draw returns; NaN fails both comparisons and
                // infinity the second.
                if (d > 10 && d < 1000)
                {
                    EXPECT_GT (kittest::pixel (img, 100, 100).getAlpha(), 0) << f << " " << s;
                }
            }
}

TEST (KnobPainterFinishes, GlassWithoutBackdropIsDarkAndTwoGraphiteCapsMatch)
{
    KnobPainter glassKnob (glass, large, accent);
    const auto img = kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) {
        g.fillAll (juce::Colour (0xff303036));
        glassKnob.draw (g, { 100, 100 }, 150, 0.0f, {});
    });
    EXPECT_LT (kittest::pixel (img, 100, 110).getPerceivedBrightness(), 0.45f);
    EXPECT_FALSE (glassKnob.frostImage.isValid());
    EXPECT_EQ (glassKnob.insideInk(), inks()[0]);

    // A light backdrop frosts the window and turns the inside ink dark.
    glassKnob.backdrop = juce::Image (juce::Image::RGB, 64, 64, true);
    juce::Graphics (glassKnob.backdrop).fillAll (juce::Colour (0xffeeeeee));
    // Zero can never match a real request, since cacheScale() returns at least 0.25.
    glassKnob.cachedScale = 0; // force a rebuild with the backdrop
    kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) { glassKnob.draw (g, { 100, 100 }, 150, 0.0f, {}); });
    EXPECT_TRUE (glassKnob.frostImage.isValid());
    EXPECT_TRUE (glassKnob.lightBehind);
    EXPECT_EQ (glassKnob.insideInk(), juce::Colour (0xff15171b));

    // Separate painters build separate caches, so exact equality shows that the graphite texture
    // is the same on every build.
    KnobPainter a (graphite, large, accent), b (graphite, large, accent);
    const auto ia = kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) { a.draw (g, { 100, 100 }, 150, 0.3f, {}); });
    const auto ib = kittest::render (200, 200, 1.0f, [&] (juce::Graphics& g) { b.draw (g, { 100, 100 }, 150, 0.3f, {}); });
    for (int y = 60; y < 140; y += 2)
        for (int x = 60; x < 140; x += 2)
            ASSERT_EQ (ia.getPixelAt (x, y), ib.getPixelAt (x, y));
}
