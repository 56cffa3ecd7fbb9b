/*
 * Checks the siren picture and the glowing logo by rendering them off screen and reading pixels
 * back. Subject and Logo each pair the scene art with one view; their show() sets the view's step
 * fields and takes a snapshot, which the tests compare with the plain scene, with other steps or
 * with the view's cached images. A fixture keeps its view between snapshots, so the caching tests
 * depend on the order of their show() calls. Two further tests measure how light changes from row
 * to row, and the last one writes PNG files to look at.
 */
#include "SceneTestSupport.h"
#include "editor/MotionViews.h"
#include "kit/LookTestSupport.h"

#include <gtest/gtest.h>

using scenetest::compare;

namespace
{
// Decibels of amplitude to a linear level: -6 gives about 0.501 and -30 about 0.032.
float fromDb (float db) { return std::pow (10.0f, db / 20.0f); }

// The art is declared before the view because the view is constructed from it; members are built
// in this order and destroyed in reverse.
struct Subject
{
    SceneArt art;
    motion::SubjectView view { art };
    Subject() { view.setBounds (290, 150, 380, 282); }

    // The view keeps both fields and its caches after the call, so a later show() starts from what
    // earlier ones left. A beam of -1 draws no beams.
    juce::Image show (int step, int beam, float scale = 1.0f)
    {
        view.litStep = step;
        view.beamFrame = beam;
        return looktest::snapshot (view, scale);
    }
};

struct Logo
{
    SceneArt art;
    motion::LogoView view { art, looktest::dmSans(), "Dub siren effect" };
    Logo() { view.setBounds (280, 44, 400, 104); }

    juce::Image show (int step, float scale = 1.0f)
    {
        view.glowStep = step;
        return looktest::snapshot (view, scale);
    }
};
} // namespace

// The expected steps run from 0 to 8 for both views, and a beam frame of -1 means that no beams
// are drawn.
TEST (MotionInputs, StepsAndBeamFramesFollowTheLevels)
{
    struct Case { float level; int lit, glow; };
    // The two curves meet at the ends and differ between: -6 dB already gives step 8 for both, -30
    // dB gives 4 for the siren but 3 for the logo, and at -42 dB only the siren still shows a
    // step. Silence and a NaN level must both end at step 0, so a bad level cannot pick a frame
    // outside the range.
    for (const auto& c : { Case { 1.0f, 8, 8 }, Case { fromDb (-6), 8, 8 }, Case { fromDb (-30), 4, 3 },
                           Case { fromDb (-42), 1, 0 }, Case { fromDb (-48), 0, 0 }, Case { 0.0f, 0, 0 },
                           Case { std::nanf (""), 0, 0 } })
    {
        EXPECT_EQ (motion::stepFor (motion::sirenViewLevel (c.level)), c.lit) << c.level;
        EXPECT_EQ (motion::stepFor (motion::logoViewLevel (c.level)), c.glow) << c.level;
    }
    EXPECT_EQ (motion::beamFrameFor (false, 0.3), -1);
    EXPECT_EQ (motion::beamFrameFor (true, 0.0), 0);
    // With 18 frames in half a second, 0.25 s is frame 9, and 0.49 s is 17.64, cut down to 17. At
    // 0.5 s the count starts again at 0, and 10.25 s is twenty whole cycles plus 0.25 s, so frame
    // 9 again.
    EXPECT_EQ (motion::beamFrameFor (true, 0.25), 9);
    EXPECT_EQ (motion::beamFrameFor (true, 0.49), 17);
    EXPECT_EQ (motion::beamFrameFor (true, 0.5), 0) << "two beam cycles per second";
    EXPECT_EQ (motion::beamFrameFor (true, 10.25), 9);
    EXPECT_NEAR (motion::LogoView::glowOpacity (0), 0.51f, 1e-6f);
    EXPECT_NEAR (motion::LogoView::glowOpacity (8), 0.69f, 1e-6f);
}

TEST (SubjectView, LitStepsBlendTheLitPictureOverThePlainScene)
{
    Subject s;
    // The plain scene cut out at the view's own position and size, so pixel (x, y) here is pixel
    // (x, y) of a snapshot at scale 1.
    const auto plain = scenetest::drawScene (s.art, 1.0f, { 290, 150 }, { 380, 282 });
    const auto step0 = s.show (0, -1);
    EXPECT_EQ (compare (step0, plain).largest, 0);

    // The lit picture below is cropped from y 110 although the view sits at y 150, so its rows lie
    // 40 units further down on the canvas than in the picture.
    const auto step4 = s.show (4, -1), step8 = s.show (8, -1);
    // In view coordinates: adding the view's origin (290, 150) gives canvas x 440 to 520 and y 210
    // to 290.
    const juce::Rectangle<int> light (150, 60, 80, 80); // around canvas (478, 245)
    const float r0 = scenetest::meanRed (step0, light), r4 = scenetest::meanRed (step4, light), r8 = scenetest::meanRed (step8, light);
    EXPECT_GT (r4, r0 + 5.0f);
    EXPECT_GT (r8, r4 + 5.0f);
    // Full opacity shows the lit picture where the mask is solid.
    EXPECT_LE (compare (step8, s.art.lit1x.getClippedImage ({ 290, 110, 380, 282 }), { 170, 85, 40, 40 }).largest, 1);
    // The mask is clear along the view's edges, so they match the plain scene.
    EXPECT_LE (compare (step8, plain, { 0, 0, 380, 1 }).largest, 1);
    EXPECT_LE (compare (step8, plain, { 0, 0, 1, 282 }).largest, 1);

    EXPECT_EQ (compare (s.show (12, -1), step8).largest, 0) << "steps above 8 show step 8";
    EXPECT_EQ (compare (s.show (-3, -1), step0).largest, 0);
}

TEST (SubjectView, BeamFramesTurnAroundTheLampAndOutOfRangeFramesAreClamped)
{
    Subject s;
    const auto none = s.show (0, -1);
    const auto lit = s.show (8, -1);
    const auto frame0 = s.show (0, 0);
    EXPECT_GT (compare (frame0, lit).pixels, 1000) << "beams over the fully lit scene";
    // Frame 0 reaches far sideways, frame 9 points at the viewer and stays short.
    const juce::Rectangle<int> farSide (188 + 110, 30, 20, 8);
    // The lamp is at canvas (478, 185), which is (188, 35) in the view. The area above therefore
    // starts 110 units to the right of the lamp, at its height, where only a beam reaching far
    // sideways brings light.
    const auto frame9 = s.show (0, 9);
    EXPECT_GT (scenetest::meanRed (frame0, farSide), scenetest::meanRed (frame9, farSide) + 20.0f);

    EXPECT_EQ (compare (s.show (0, 40), s.show (0, 17)).largest, 0) << "frames past 17 show 17";
    EXPECT_EQ (compare (s.show (0, -7), none).largest, 0) << "negative frames draw no beams";

    // Frames 0 and 17 are mirror images about the lamp.
    SceneArt art;
    motion::SubjectView centred (art);
    // Puts the lamp at the exact middle of the view, local (200, 100), so that a mirror image
    // about the lamp is simply x swapped with 399 - x.
    centred.setBounds (478 - 200, 185 - 100, 400, 200);
    auto beams = [&] (int frame)
    {
        // The image starts transparent and receives only the beams, so its alpha is the beams'
        // strength without any scene behind them.
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        juce::Graphics g (image);
        centred.drawBeams (g, frame);
        return image;
    };
    const auto a = beams (0), b = beams (17);
    int worst = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            worst = juce::jmax (worst, std::abs (a.getPixelAt (x, y).getAlpha() - b.getPixelAt (399 - x, y).getAlpha()));
    EXPECT_LE (worst, 3);
}

// With the beacon lit and turning, the view's light fades out before its edges: as the
// editor paints it over the scene, the pixels just inside the view's edges are no brighter
// than the scene there without the view, and the light grows from the top edge without a
// step, at every scale the editor paints at (720 to 1920 wide, and twice that on dense
// displays).
TEST (SubjectView, LightFadesOutBeforeTheViewsEdges)
{
    SceneArt art;
    scenetest::addEditorShades (art);
    // Stands in for the editor's background. It keeps a reference only, so the art has to be
    // declared first and outlive it.
    struct Back : juce::Component
    {
        SceneArt& art;
        explicit Back (SceneArt& a) : art (a) {}
        void paint (juce::Graphics& g) override { art.draw (g, {}); }
    } back (art);
    back.setBounds (0, 0, 960, 600);
    motion::SubjectView view (art);
    // Added without being shown, because visibility is switched below to take the scene with and
    // without the view.
    back.addChildComponent (view);
    view.setBounds (290, 150, 380, 282);

    // How much brighter `a` is than `b` in any channel over an area.
    const auto rise = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area) {
        // Starting from 0 makes this one-sided: an area that only gets darker counts as no rise.
        int most = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                most = juce::jmax (most, p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue());
            }
        return most;
    };

    for (const float scale : { 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f })
    {
        // The view's area in device pixels, without the pixels its edges share with the scene.
        const auto area = view.getBounds().toFloat() * scale;
        // Rounds inwards, so a pixel only partly covered by the view is left out. At scale 0.75
        // the view spans x 217.5 to 502.5 and y 112.5 to 324, which gives x 218, y 113, width 284
        // and height 211.
        const juce::Rectangle<int> inside (juce::roundToInt (std::ceil (area.getX())), juce::roundToInt (std::ceil (area.getY())),
                                           juce::roundToInt (std::floor (area.getRight()) - std::ceil (area.getX())),
                                           juce::roundToInt (std::floor (area.getBottom()) - std::ceil (area.getY())));
        const int rim = juce::roundToInt (2 * scale); // two units
        // The scene behind does not depend on the beam frame, so one picture without the view
        // serves all frames at this scale.
        view.setVisible (false);
        const auto behind = back.createComponentSnapshot (back.getLocalBounds(), true, scale);
        view.setVisible (true);

        // Starts at -1 to cover the lit scene without beams as well.
        for (int frame = -1; frame < motion::beamFrameCount; ++frame)
        {
            view.litStep = 8;
            view.beamFrame = frame;
            const auto shown = back.createComponentSnapshot (back.getLocalBounds(), true, scale);
            const auto what = "frame " + juce::String (frame) + " at " + juce::String (scale);
            EXPECT_LE (rise (shown, behind, inside.withHeight (rim)), 3) << what << ", top";
            // Trimming all but the rim from the top leaves the lowest rows; the right edge is
            // taken the same way from the left.
            EXPECT_LE (rise (shown, behind, inside.withTrimmedTop (inside.getHeight() - rim)), 3) << what << ", bottom";
            EXPECT_LE (rise (shown, behind, inside.withWidth (rim)), 3) << what << ", left";
            EXPECT_LE (rise (shown, behind, inside.withTrimmedLeft (inside.getWidth() - rim)), 3) << what << ", right";

            // From one row to the next over the top 16 units the light rises gently, and
            // how fast it rises changes gently too: no edge and no band.
            int steepest = 0, sharpest = 0;
            // Both counters start again for each column. The first row has nothing above it to
            // compare with, and a change of slope needs two steps, so it is first taken on the
            // third row: light of 0, 4, 10 gives steps of 4 and 6 and a sharpness of 2.
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                for (int y = inside.getY(), before = 0, rising = 0; y < inside.getY() + juce::roundToInt (16 * scale); ++y)
                {
                    // Red stands for the light here, taken as the difference from the scene behind
                    // so that the scene's own detail cancels out.
                    const int light = shown.getPixelAt (x, y).getRed() - behind.getPixelAt (x, y).getRed();
                    if (y > inside.getY())
                    {
                        steepest = juce::jmax (steepest, std::abs (light - before));
                        if (y > inside.getY() + 1)
                            sharpest = juce::jmax (sharpest, std::abs ((light - before) - rising));
                        rising = light - before;
                    }
                    before = light;
                }
            EXPECT_LE (steepest, 36) << what << ", top rows";
            EXPECT_LE (sharpest, 16) << what << ", top rows";
        }
    }
}

// Across a beam its light rises and falls smoothly: down any column through the beams,
// the change from one row to the next changes gently, with no flat band edged by a step.
TEST (SubjectView, BeamsShadeSmoothlyAcross)
{
    SceneArt art;
    motion::SubjectView view (art);
    view.setBounds (290, 150, 380, 282);
    // Every third frame is enough to cover directions all round the turn, from sideways to towards
    // the viewer.
    for (const float scale : { 1.0f, 2.0f })
        for (int frame = 0; frame < motion::beamFrameCount; frame += 3)
        {
            juce::Image beams (juce::Image::ARGB, juce::roundToInt (380 * scale), juce::roundToInt (282 * scale), true);
            {
                // The inner scope ends the drawing before the pixels are read, and the transform
                // lets drawBeams work in view units on an image of scaled size.
                juce::Graphics g (beams);
                g.addTransform (juce::AffineTransform::scale (scale));
                view.drawBeams (g, frame);
            }
            // At scale 2 the rows are half a unit apart, and the second difference of a smooth
            // curve shrinks with the square of the spacing, so the limit goes from 48 levels to
            // 12.
            int sharpest = 0;
            for (int x = 0; x < beams.getWidth(); ++x)
                for (int y = 1, before = beams.getPixelAt (x, 0).getAlpha(), rising = 0; y < beams.getHeight(); ++y)
                {
                    const int light = beams.getPixelAt (x, y).getAlpha();
                    if (y > 1)
                        sharpest = juce::jmax (sharpest, std::abs ((light - before) - rising));
                    rising = light - before;
                    before = light;
                }
            // At most 48 levels per unit squared, the narrow core beside the hub included.
            EXPECT_LE ((float) sharpest, 48.0f / (scale * scale)) << "frame " << frame << " at " << scale;
        }
}

// Each check shows a step other than the one it inspects, or compares pixel addresses, to tell a
// kept frame from one drawn again.
TEST (SubjectView, CachesFollowScaleAndBounds)
{
    Subject s;
    s.show (8, -1);
    s.show (0, 3);
    ASSERT_TRUE (s.view.levelFrames[8].isValid() && s.view.beamFrames[3].isValid() && s.view.litLayer.isValid());
    // Held only to compare addresses; the same address means the frame was not replaced.
    const auto* kept = s.view.levelFrames[8].getPixelData();

    // Shows step 0 on purpose: this call has no need to draw frame 8, so the frame is still there
    // only if the caches were kept.
    s.show (0, -1, 1.0008f);
    EXPECT_EQ (s.view.levelFrames[8].getPixelData(), kept) << "a change under 0.001 keeps the caches";

    s.show (0, -1, 2.0f);
    EXPECT_FALSE (s.view.levelFrames[8].isValid());
    EXPECT_FALSE (s.view.beamFrames[3].isValid());
    // The view's 380 units at scale 2.
    EXPECT_EQ (s.view.levelFrames[0].getWidth(), 760);
    EXPECT_EQ (s.view.litLayer.getWidth(), 760);

    // A frame contains the piece of scene behind the view, so moving by 2 units makes it stale
    // even though its size stays the same.
    s.view.setBounds (292, 150, 380, 282);
    s.show (0, -1, 2.0f);
    EXPECT_FALSE (s.view.levelFrames[8].isValid()) << "a move drops the frames";
    EXPECT_EQ (s.view.cachedBounds, s.view.getBounds());

    // Very dense windows cache at scale 3 and draw enlarged.
    const auto dense = s.show (8, -1, 4.0f);
    // The cached frame is 380 * 3 = 1140 wide while the snapshot itself is 380 * 4 = 1520.
    EXPECT_FLOAT_EQ (s.view.cachedScale, 3.0f);
    EXPECT_EQ (s.view.levelFrames[8].getWidth(), 1140);
    EXPECT_EQ (dense.getWidth(), 1520);
}

TEST (SubjectView, WithoutLitPicturesFramesShowThePlainScene)
{
    Subject s;
    // Emptied before the first show(), while nothing is cached that could still hold the lit
    // pictures.
    s.art.lit1x = {};
    s.art.lit2x = {};
    const auto plain = scenetest::drawScene (s.art, 1.0f, { 290, 150 }, { 380, 282 });
    EXPECT_EQ (compare (s.show (8, -1), plain).largest, 0);
    EXPECT_FALSE (s.view.litLayer.isValid());
    EXPECT_GT (compare (s.show (0, 5), plain).pixels, 1000) << "beams still drawn";
}

TEST (LogoView, OutlinesSitInTheirDesignSpace)
{
    Logo l;
    // The outlines are in a design space 360 units wide, before the view moves them into place.
    const auto letters = l.view.letters.getBounds();
    EXPECT_GE (letters.getX(), 0.0f);
    EXPECT_LE (letters.getRight(), 360.0f);
    EXPECT_FLOAT_EQ (letters.getY(), 16.0f);
    EXPECT_FLOAT_EQ (letters.getBottom(), 52.0f);
    EXPECT_NEAR (letters.getCentreX(), 180.0f, 4.0f);
    const auto dome = l.view.silhouette.getBounds();
    EXPECT_NEAR (dome.getX(), 273.35f, 0.01f);
    EXPECT_NEAR (dome.getRight(), 286.57f, 0.01f);
    EXPECT_NEAR (dome.getY(), 27.34f, 0.01f);
    EXPECT_NEAR (dome.getBottom(), 40.61f, 0.01f);
    // The rays share the dome's centre line, x 279.96, and end at 14.31, above the letters' top at
    // 16.
    const auto rays = l.view.rays.getBounds();
    EXPECT_NEAR (rays.getX(), 273.14f, 0.01f);
    EXPECT_NEAR (rays.getRight(), 286.78f, 0.01f);
    EXPECT_NEAR (rays.getY(), 5.10f, 0.01f);
    EXPECT_NEAR (rays.getBottom(), 14.31f, 0.01f);
    // The line crosses the dome at about half its height (27.34 to 40.61), from its left edge to
    // its right.
    EXPECT_FALSE (l.view.letters.intersectsLine ({ { 273.35f, 34.0f }, { 286.57f, 34.0f } })) << "the dome stands clear of the letters";
}

TEST (LogoView, LayoutHoldsTheSubtitleAndTheNameShape)
{
    Logo l;
    const auto layout = l.view.layout();
    ASSERT_EQ (layout.texts.size(), 1);
    const auto& text = layout.texts.getReference (0);
    // The fixture passes "Dub siren effect"; the layout reports the text as drawn, in capitals.
    EXPECT_EQ (text.text, "DUB SIREN EFFECT");
    EXPECT_EQ (text.area, juce::Rectangle<float> (20, 82, 360, 16));
    EXPECT_EQ (text.justification, juce::Justification::centred);
    EXPECT_NEAR (text.ink.getFloatAlpha(), 0.72f, 0.01f);
    EXPECT_TRUE (text.flag);
    EXPECT_FLOAT_EQ (text.font.getHeight(), 12.0f);
    EXPECT_NEAR (text.font.getExtraKerningFactor(), 0.18f, 1e-6f);
    ASSERT_EQ (layout.shapes.size(), 1);
    const auto shape = layout.shapes.getReference (0);
    EXPECT_FALSE (shape.round);
    // Design coordinates move down by 8 in the view, and the shape adds 1.5 on each side: it runs
    // from the rays' top at 11.60 to the letters' bottom at 61.5.
    EXPECT_NEAR (shape.area.getY(), 5.10f + 8.0f - 1.5f, 0.01f);
    EXPECT_NEAR (shape.area.getBottom(), 52.0f + 8.0f + 1.5f, 0.01f);
}

TEST (LogoView, GlowFollowsItsStepAndFramesAreCached)
{
    Logo l;
    const auto step0 = l.show (0), step8 = l.show (8);
    // Around the name (view x 28..372, y 24..60) but outside the letters: the glow.
    const juce::Rectangle<int> halo (20, 60, 360, 6);
    EXPECT_GT (scenetest::meanRed (step8, halo), scenetest::meanRed (step0, halo) + 2.0f);
    EXPECT_GT (scenetest::meanRed (step0, halo), scenetest::meanRed (juce::Image (l.view.base), halo) + 2.0f) << "a glow at step 0 too";
    EXPECT_EQ (compare (l.show (12), step8).largest, 0);
    // The letter face is near white: a point inside the L's stem.
    const auto face = step0.getPixelAt (156 + 5 + 20, 30 + 8);
    // Design point (161, 30) moved by the view's offset (20, 8) is the pixel (181, 38).
    EXPECT_GT (face.getBrightness(), 0.8f) << face.toString();

    const auto* kept = l.view.glowFrames[8].getPixelData();
    l.show (8, 1.0005f);
    EXPECT_EQ (l.view.glowFrames[8].getPixelData(), kept);
    // Only step 8 is drawn at the new scale, so frame 0 stays empty after the drop, and the base
    // is 400 * 2 = 800 wide.
    l.show (8, 2.0f);
    EXPECT_FLOAT_EQ (l.view.cachedScale, 2.0f);
    EXPECT_FALSE (l.view.glowFrames[0].isValid());
    EXPECT_EQ (l.view.base.getWidth(), 800);
}

// Previews for looking at the scene as the editor composes it; not compared.
TEST (MotionViews, WritesPreviews)
{
    SceneArt art;
    scenetest::addEditorShades (art);
    juce::Component content;
    content.setBounds (0, 0, 960, 600);
    motion::SubjectView subject (art);
    motion::LogoView logo (art, looktest::dmSans(), "Dub siren effect");
    struct Back : juce::Component
    {
        SceneArt& art;
        explicit Back (SceneArt& a) : art (a) {}
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); art.draw (g, {}); }
    } back (art);
    back.setBounds (content.getLocalBounds());
    content.addAndMakeVisible (back);
    back.addAndMakeVisible (subject);
    // Added after the siren view, so the logo is painted on top where the two overlap.
    back.addAndMakeVisible (logo);
    subject.setBounds (290, 150, 380, 282);
    logo.setBounds (280, 44, 400, 104);
    const auto folder = scenetest::buildFolder().getChildFile ("scene-previews");
    folder.createDirectory();
    juce::PNGImageFormat png;
    for (const float scale : { 1.0f, 2.0f })
        for (const int beam : { -1, 2 })
        {
            // Beam -1 gives the idle picture, unlit with a faint glow, and beam 2 the firing one
            // at full steps; with two scales that makes four files.
            subject.litStep = beam < 0 ? 0 : 8;
            subject.beamFrame = beam;
            logo.glowStep = beam < 0 ? 1 : 8;
            const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, scale);
            const auto file = folder.getChildFile (juce::String ("scene-") + (beam < 0 ? "idle" : "firing") + "@" + juce::String ((int) scale) + "x.png");
            // A FileOutputStream on an existing file writes at its end, so an old preview has to
            // go first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (png.writeImageToStream (image, out));
        }
}
