/*
 * Paints one night scene twice with the same painters, once under weak red light and once under
 * full light, then writes the results as JPEG files beside a PNG wordmark. Each pass runs its
 * painters back to front and hands them one random generator by reference, so the number and order
 * of draws in one painter decide what the later ones paint. The lit pass is then blended back to
 * the plain one outside an oval round the stack, and only after that are both halved for the small
 * size. Coordinates are picture units, which a scale transform on the graphics context turns into
 * pixels.
 */
#include "SceneGenerator.h"

#include <cmath>

// The night scene: a speaker stack with a red beacon on wet ground, red smoke, a fence
// and trees behind. Painted in picture units (960 x 504) at any density; every random
// choice comes from one fixed seed and is drawn in the same order for the plain and the
// lit pass, so both share their geometry and differ only in the light.
namespace artgen
{
namespace
{
using juce::Colour;
using juce::ColourGradient;
using juce::Graphics;
using juce::Path;

// The lamp's height is fixed here, while the metal base under the dome is placed from stackBase.
// Both must move together: with stackBase at 384 the base starts at 162, 17 units below the lamp,
// and the dome stretches or collapses if only one changes.
constexpr float lampX = 478.0f, lampY = 145.0f;
// Centre of the red light on the scene: the warmth of smoke, wire, posts and puddles falls off
// from here, and blendLit centres its mask here too.
constexpr float glowX = 478.0f, glowY = 245.0f;
// The ground begins at this height, but the stack stands 32 units lower at stackBase, which puts
// it nearer the viewer than the fence. stackBase is also the axis of the mirrored image.
constexpr float groundY = 352.0f;
constexpr float stackBase = 384.0f;
// Every paintPass starts its generator from this value, and addGrain derives its own from it. A
// new value moves every star, tree, puddle and smoke patch.
constexpr juce::int64 seed = 0x5ce1e5eedLL;

const Colour red { 0xffff3d4a };

// Light settings of one pass.
struct Light
{
    bool lit;
    float ambient; // red light from the smoke
    float lamp;    // the beacon itself
};

// Fills a disc whose colour fades from alpha at the centre to nothing at the rim, so no edge
// shows. midAlpha is a share of alpha, not an alpha of its own: with alpha 0.4 and the default
// stops, the colour has 0.14 left at 45% of the radius.
void radial (Graphics& g, float x, float y, float radius, Colour c, float alpha, float midStop = 0.45f, float midAlpha = 0.35f)
{
    // Terms multiplied by a lamp value of 0 end here and paint nothing. Callers have already made
    // their random draws while working out the arguments, so returning early does not shift the
    // sequence.
    if (alpha <= 0.0f || radius <= 0.0f)
        return;
    ColourGradient grad (c.withAlpha (alpha), x, y, c.withAlpha (0.0f), x + radius, y, true);
    grad.addColour (midStop, c.withAlpha (alpha * midAlpha));
    g.setGradientFill (grad);
    g.fillEllipse (x - radius, y - radius, radius * 2.0f, radius * 2.0f);
}

// Draws the round glow of radius rx with the y axis squeezed about its own centre, so rx 420 and
// ry 200 scale y by about 0.48. rx is a divisor and must not be 0. The saved state keeps the
// squeeze from reaching later drawing.
void radialOval (Graphics& g, float x, float y, float rx, float ry, Colour c, float alpha)
{
    Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, x, y));
    radial (g, x, y, rx, c, alpha, 0.5f, 0.4f);
}

void paintSky (Graphics& g, juce::Random& rng, const Light& light)
{
    ColourGradient sky (Colour (0xff03050a), 0, 0, Colour (0xff0c1018), 0, groundY, false);
    sky.addColour (0.55, Colour (0xff070a12));
    g.setGradientFill (sky);
    // Runs 2 units past groundY so that no gap can show at the seam; paintGround later covers the
    // overlap.
    g.fillRect (0.0f, 0.0f, 960.0f, groundY + 2.0f);

    // Faint stars, fewer near the horizon haze.
    for (int i = 0; i < 140; ++i)
    {
        const float x = rng.nextFloat() * 960.0f;
        // The power pulls stars towards the top: a draw of 0.5 gives about 73 rather than 110. The
        // alpha below then dims the low ones, down to about 15% of their brightness at y 220.
        const float y = std::pow (rng.nextFloat(), 1.6f) * 220.0f;
        const float b = 0.15f + 0.55f * rng.nextFloat() * rng.nextFloat();
        const float r = 0.35f + 0.5f * rng.nextFloat();
        g.setColour (Colour (0xffd8e0ff).withAlpha (b * (1.0f - y / 260.0f)));
        g.fillEllipse (x - r, y - r, 2 * r, 2 * r);
    }

    // A low moon behind thin cloud, top left.
    radial (g, 118.0f, 64.0f, 90.0f, Colour (0xff8090b8), 0.10f, 0.3f, 0.4f);
    g.setColour (Colour (0xffc9d2e6).withAlpha (0.75f));
    g.fillEllipse (106.0f, 52.0f, 24.0f, 24.0f);
    // A dark, partly transparent disc shifted right and up dims most of the moon and leaves a
    // brighter crescent at the lower left.
    g.setColour (Colour (0xff0a0d15).withAlpha (0.55f));
    g.fillEllipse (111.0f, 49.0f, 24.0f, 24.0f);

    // Cloud banks lit faintly from below by the town and the smoke.
    for (int i = 0; i < 26; ++i)
    {
        const float x = rng.nextFloat() * 1000.0f - 20.0f;
        const float y = 150.0f + rng.nextFloat() * 110.0f;
        const float rx = 60.0f + rng.nextFloat() * 120.0f;
        radialOval (g, x, y, rx, rx * 0.22f, Colour (0xff1a1d2c), 0.35f + 0.25f * rng.nextFloat());
    }

    // The red haze over the stack.
    radialOval (g, glowX, 230.0f, 420.0f, 200.0f, Colour (0xff8a1420), 0.18f + 0.5f * light.ambient);
    radial (g, lampX, lampY, 260.0f, red, 0.42f * light.lamp, 0.3f, 0.3f);
}

// A ragged line of tree crowns: conifers and round crowns, as one silhouette.
void paintTrees (Graphics& g, juce::Random& rng, float baseY, float minH, float maxH, Colour fill, float density)
{
    Path trees;
    // x is the left edge of a tree and x + w its middle. Starting at -30 and running to 990 lets
    // crowns be cut by the picture's sides instead of stopping short of them.
    float x = -30.0f;
    while (x < 990.0f)
    {
        const float h = minH + (maxH - minH) * rng.nextFloat();
        const float w = 14.0f + 26.0f * rng.nextFloat();
        if (rng.nextFloat() < 0.55f)
        {
            // Conifer: stacked jagged tiers.
            Path p;
            const float top = baseY - h;
            p.startNewSubPath (x, baseY);
            // Between 5 and 8 tiers, each taking a draw per side, so the number of draws varies
            // from tree to tree. It still matches between the two passes because nothing here
            // depends on the light.
            const int tiers = 5 + rng.nextInt (4);
            for (int t = 0; t < tiers; ++t)
            {
                const float f = (float) t / (float) tiers;
                // Puts the tier's notch in the middle of its slice of the height: with 5 tiers and
                // h 100 the notches lie 10, 30, 50, 70 and 90 above baseY. half shrinks with f,
                // which tapers the tree.
                const float yy = baseY - h * (f + 0.5f / (float) tiers);
                const float half = w * (1.0f - f) * (0.8f + 0.3f * rng.nextFloat());
                p.lineTo (x + w - half * 0.2f, yy + 4.0f);
                p.lineTo (x + w + half, yy + 8.0f);
                p.lineTo (x + w + half * 0.25f, yy);
            }
            p.lineTo (x + w, top);
            for (int t = tiers - 1; t >= 0; --t)
            {
                const float f = (float) t / (float) tiers;
                const float yy = baseY - h * (f + 0.5f / (float) tiers);
                const float half = w * (1.0f - f) * (0.8f + 0.3f * rng.nextFloat());
                p.lineTo (x + w - half * 0.25f, yy);
                p.lineTo (x + w - half, yy + 8.0f);
                p.lineTo (x + w + half * 0.2f, yy + 4.0f);
            }
            p.lineTo (x + 2.0f * w, baseY);
            p.closeSubPath();
            trees.addPath (p);
        }
        else
        {
            // Broadleaf: a cluster of overlapping crowns.
            const int blobs = 10 + rng.nextInt (8);
            for (int b = 0; b < blobs; ++b)
            {
                const float r = w * (0.18f + 0.3f * rng.nextFloat());
                const float up = rng.nextFloat();
                const float cx = x + w + (rng.nextFloat() - 0.5f) * w * 1.7f * (1.0f - 0.5f * up);
                const float cy = baseY - h * (0.3f + 0.62f * up);
                trees.addEllipse (cx - r, cy - r, 2 * r, 2 * r * 0.9f);
            }
            trees.addRectangle (x + w - 2.0f, baseY - h * 0.5f, 4.0f, h * 0.5f);
        }
        // A larger density spreads the trees further apart, since it multiplies the step. It must
        // be positive or the loop never ends; the step is 0.6 to 1.4 times w * density.
        x += w * density * (0.6f + 0.8f * rng.nextFloat());
    }
    // A solid strip joins the trunks and reaches below groundY, so no sky shows between the trees
    // and the ground that is painted over it later.
    trees.addRectangle (-40.0f, baseY - 6.0f, 1040.0f, 60.0f);
    g.setColour (fill);
    g.fillPath (trees);
}

// Draws the fence from y 286 to 356, back to front: mesh, rails, posts, then wire. It must run
// before paintGround, which covers the last 4 units and so plants the posts in the ground.
void paintFence (Graphics& g, juce::Random& rng, const Light& light)
{
    const float top = 286.0f, bottom = groundY + 4.0f;

    // Chain-link mesh: two sets of thin diagonals, lit red toward the stack.
    {
        Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<int> (0, (int) top + 4, 960, (int) (bottom - top)));
        // Each d gives one diagonal in each direction, both spanning d to d + 70 at 45 degrees.
        // The range overshoots the picture on both sides so that the mesh has no bare corners.
        for (float d = -200.0f; d < 1160.0f; d += 7.0f)
        {
            const float dist = std::abs (d - glowX) / 480.0f;
            // At the centre this reaches 1.15 when ambient is 1; interpolatedWith treats a
            // proportion above 1 as the full second colour, so no further limit is needed.
            const float warm = juce::jlimit (0.0f, 1.0f, 1.0f - dist) * (0.25f + 0.9f * light.ambient);
            const Colour wire = Colour (0xff2a3040).interpolatedWith (Colour (0xffb02432), warm);
            g.setColour (wire.withAlpha (0.28f + 0.1f * rng.nextFloat()));
            g.drawLine (d, top, d + (bottom - top), bottom, 0.55f);
            g.drawLine (d + (bottom - top), top, d, bottom, 0.55f);
        }
    }

    // Rails and posts.
    for (float y : { top + 3.0f, bottom - 14.0f })
    {
        g.setColour (Colour (0xff161a22));
        g.fillRect (0.0f, y, 960.0f, 2.2f);
        g.setColour (Colour (0xff3a4152).withAlpha (0.5f));
        g.fillRect (0.0f, y, 960.0f, 0.6f);
    }
    for (float x = 18.0f; x < 960.0f; x += 74.0f)
    {
        const float lean = (rng.nextFloat() - 0.5f) * 2.0f;
        Path post;
        post.addQuadrilateral (x, top - 6.0f, x + 4.0f + lean * 0.2f, top - 6.0f, x + 4.0f, bottom, x, bottom);
        g.setColour (Colour (0xff10131a));
        g.fillPath (post);
        const float warm = juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (x - glowX) / 360.0f);
        g.setColour (Colour (0xff4a5266).interpolatedWith (red, warm).withAlpha (0.45f + 0.4f * warm * light.ambient));
        // The bright edge goes on the side facing the glow: left of glowX it starts 3.2 units in
        // and ends flush with the right side of the 4 unit post, and otherwise it sits on the left
        // side.
        g.fillRect (x + (x < glowX ? 3.2f : 0.0f), top - 6.0f, 0.8f, bottom - top + 6.0f);
        g.setColour (Colour (0xff1a1e28));
        g.fillEllipse (x - 1.0f, top - 8.0f, 6.0f, 3.0f);
    }

    // Barbed wire along the top.
    g.setColour (Colour (0xff2a303e).withAlpha (0.8f));
    Path wire;
    wire.startNewSubPath (0.0f, top - 4.0f);
    for (float x = 0.0f; x <= 960.0f; x += 12.0f)
        wire.lineTo (x, top - 4.0f + std::sin (x * 0.05f) * 0.8f);
    g.strokePath (wire, juce::PathStrokeType (0.6f));
}

// Covers everything already painted below groundY, including the feet of the fence and the tree
// strips, so it has to come after them. The haze then straddles the seam from 14 units above it to
// 16 below.
void paintGround (Graphics& g, const Light& light)
{
    ColourGradient ground (Colour (0xff0c0e14), 0, groundY, Colour (0xff030405), 0, 504, false);
    ground.addColour (0.3, Colour (0xff08090d));
    g.setGradientFill (ground);
    g.fillRect (0.0f, groundY, 960.0f, 504.0f - groundY);

    // Haze where the ground meets the fence.
    ColourGradient haze (Colour (0xff3a1018).withAlpha (0.35f + 0.4f * light.ambient), glowX, groundY,
                         Colour (0xff3a1018).withAlpha (0.0f), glowX + 460.0f, groundY, true);
    g.setGradientFill (haze);
    g.fillRect (0.0f, groundY - 14.0f, 960.0f, 30.0f);
}

// Takes all its draws whatever the light, so both passes get the same puddles, streaks and glints.
// paintPass calls it with drawing clipped to below stackBase, so patches that fall higher are cut
// off there.
void paintWetSurface (Graphics& g, juce::Random& rng, const Light& light)
{
    // Puddles: smooth patches that mirror the sky and the red light.
    for (int i = 0; i < 34; ++i)
    {
        const float y = groundY + 8.0f + std::pow (rng.nextFloat(), 0.8f) * 140.0f;
        // Runs from about 0.05 at the far side to 0.97 near the viewer and sets the perspective:
        // nearer puddles are wider and less flattened. At y 428 depth is 0.5, so rx lies between
        // 42.5 and 87.5 and ry is 0.08 times rx.
        const float depth = (y - groundY) / 152.0f;
        const float x = rng.nextFloat() * 1000.0f - 20.0f;
        const float rx = 20.0f + 90.0f * depth * (0.5f + rng.nextFloat());
        const float ry = rx * (0.05f + 0.06f * depth);
        const float warm = juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (x - glowX) / 420.0f);
        const Colour tone = Colour (0xff1a2130).interpolatedWith (Colour (0xff6a1822), warm * (0.4f + 0.6f * light.ambient));
        radialOval (g, x, y, rx, ry, tone, 0.6f + 0.3f * rng.nextFloat());
    }

    // The stack's red light mirrored in the wet surface: long vertical streaks.
    for (int i = 0; i < 90; ++i)
    {
        // The product of the two factors keeps the streaks within 175 units of glowX and makes
        // them denser near the middle.
        const float x = glowX + (rng.nextFloat() - 0.5f) * 250.0f * (0.4f + rng.nextFloat());
        const float w = 0.8f + 3.0f * rng.nextFloat();
        const float len = 40.0f + 100.0f * rng.nextFloat();
        const float a = (0.05f + 0.09f * rng.nextFloat()) * (0.35f + 0.9f * light.ambient)
                        * (1.0f - std::abs (x - glowX) / 260.0f);
        if (a <= 0.0f)
            continue;
        ColourGradient streak (red.withAlpha (a), x, stackBase, red.withAlpha (0.0f), x, stackBase + len, false);
        g.setGradientFill (streak);
        g.fillRect (x - w * 0.5f, stackBase, w, len);
    }
    // The lamp's own reflection far down the wet ground.
    radialOval (g, lampX, 468.0f, 26.0f, 46.0f, red, 0.10f + 0.5f * light.lamp);
    radialOval (g, lampX, 468.0f, 6.0f, 30.0f, Colour (0xffffc8c8), 0.7f * light.lamp);

    // Specular glints of wet grit.
    for (int i = 0; i < 260; ++i)
    {
        const float x = rng.nextFloat() * 960.0f;
        const float y = groundY + 4.0f + rng.nextFloat() * 148.0f;
        const float warm = juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (x - glowX) / 300.0f);
        const float a = 0.12f + 0.3f * rng.nextFloat();
        g.setColour (Colour (0xff8a96b4).interpolatedWith (Colour (0xffff6a74), warm).withAlpha (a * (0.4f + 0.6f * warm)));
        g.fillRect (x, y, 1.0f + 3.0f * rng.nextFloat(), 0.5f);
    }
}

// Scatters count soft ovals over a band. y grows downwards, so yLow is the band's upper edge.
// paintPass calls this at several depths, each time between the layers the smoke should hide and
// those that should hide it.
void paintSmoke (Graphics& g, juce::Random& rng, const Light& light, int count, float yLow, float yHigh, float spread, float alphaScale)
{
    for (int i = 0; i < count; ++i)
    {
        // Multiplying by a second draw crowds the patches towards glowX, while spread stays the
        // furthest offset to either side.
        const float x = glowX + (rng.nextFloat() - 0.5f) * 2.0f * spread * rng.nextFloat();
        const float y = yLow + (yHigh - yLow) * rng.nextFloat();
        const float r = 24.0f + 80.0f * rng.nextFloat();
        // 1 at the glow's centre, 0 from 360 units away, with vertical distance counted 1.3 times.
        // It both brightens the tone and raises the alpha, so smoke far from the stack stays dark
        // and thin.
        const float near = juce::jlimit (0.0f, 1.0f, 1.0f - std::hypot (x - glowX, (y - glowY) * 1.3f) / 360.0f);
        const Colour tone = Colour (0xff5a1a24).interpolatedWith (Colour (0xffff4452), near * light.ambient);
        radialOval (g, x, y, r * 1.5f, r * 0.8f, tone, alphaScale * (0.05f + 0.08f * rng.nextFloat()) * (0.4f + near));
    }
}

// Rising plumes from smoke machines either side of the stack, curling away from it.
void paintPlumes (Graphics& g, juce::Random& rng, const Light& light)
{
    for (int side = -1; side <= 1; side += 2)
        for (int plume = 0; plume < 3; ++plume)
        {
            // Starts 135 to 165 units from the middle, just outside the bass bins, which reach 118
            // units to each side.
            float x = glowX + (float) side * (135.0f + 30.0f * rng.nextFloat());
            float y = stackBase - 6.0f;
            float drift = (float) side * (0.3f + 0.5f * rng.nextFloat());
            for (int step = 0; step < 34; ++step)
            {
                const float f = (float) step / 34.0f;
                const float r = 10.0f + 46.0f * f;
                const float near = juce::jlimit (0.0f, 1.0f, 1.0f - std::hypot (x - glowX, (y - glowY) * 1.2f) / 330.0f);
                const Colour tone = Colour (0xff4a1620).interpolatedWith (Colour (0xffff5a66), near * light.ambient);
                radialOval (g, x, y, r * 1.3f, r, tone, (0.07f + 0.05f * rng.nextFloat()) * (1.0f - f) * (0.5f + near));
                // Each puff continues from the one before it, so the plume is a random walk. It
                // climbs 4 to 6 units a step, 136 to 204 in all, while drift grows outwards by
                // 0.04 a step, which bends the column away from the stack.
                x += drift * 5.0f + (rng.nextFloat() - 0.5f) * 6.0f;
                y -= 4.0f + 2.0f * rng.nextFloat();
                drift += (float) side * 0.04f;
            }
        }
}

// A loudspeaker cone in a round baffle cut-out.
void paintCone (Graphics& g, float cx, float cy, float r, const Light& light, float warmth)
{
    // warmth runs from 0 to 1 and says how strongly the red light reaches this cone. It is mostly
    // multiplied by the pass's light, so the same call serves both passes.
    const Colour glint = Colour (0xff9aa4c0).interpolatedWith (red, warmth);
    // Baffle ring and surround.
    g.setColour (Colour (0xff050506));
    // The rim is 1.08 r, and callers must leave room for it inside the cabinet's inset: the bass
    // cone at r 38 needs 41 units where the inset offers 43 above and below its centre.
    g.fillEllipse (cx - r * 1.08f, cy - r * 1.08f, r * 2.16f, r * 2.16f);
    ColourGradient surround (Colour (0xff2a2b30), cx - r * 0.5f, cy - r, Colour (0xff0a0a0c), cx + r * 0.4f, cy + r, false);
    g.setGradientFill (surround);
    g.fillEllipse (cx - r, cy - r, r * 2.0f, r * 2.0f);
    g.setColour (glint.withAlpha (0.25f + 0.3f * warmth * light.ambient));
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, r * 2.0f - 1.0f, r * 2.0f - 1.0f, 0.6f);
    // Cone: dark paper, lighter toward the top where the beacon's light falls.
    const float rc = r * 0.84f;
    ColourGradient cone (Colour (0xff1d1e22).interpolatedWith (Colour (0xff5a1c24), warmth * light.ambient), cx, cy - rc,
                         Colour (0xff060607), cx, cy + rc, false);
    g.setGradientFill (cone);
    g.fillEllipse (cx - rc, cy - rc, rc * 2.0f, rc * 2.0f);
    // Ribs of the paper.
    g.setColour (Colour (0xff000000).withAlpha (0.35f));
    for (float f : { 0.68f, 0.5f })
        g.drawEllipse (cx - rc * f, cy - rc * f, rc * 2.0f * f, rc * 2.0f * f, 0.5f);
    // Darkens the cone from clear at the centre to over half black at its rim, which makes it look
    // hollow. It comes after the ribs so that they sink into the shade too, and before the cap,
    // which must stay bright.
    ColourGradient inner (Colour (0xff000000).withAlpha (0.0f), cx, cy, Colour (0xff000000).withAlpha (0.55f), cx + rc, cy, true);
    g.setGradientFill (inner);
    g.fillEllipse (cx - rc, cy - rc, rc * 2.0f, rc * 2.0f);
    // Dust cap with a hot spot.
    const float rd = r * 0.26f;
    ColourGradient cap (Colour (0xff3a3b42).interpolatedWith (Colour (0xffc04050), warmth * light.ambient * 0.8f), cx - rd * 0.4f, cy - rd * 0.5f,
                        Colour (0xff08080a), cx + rd * 0.6f, cy + rd, false);
    g.setGradientFill (cap);
    g.fillEllipse (cx - rd, cy - rd, rd * 2.0f, rd * 2.0f);
    radial (g, cx - rd * 0.35f, cy - rd * 0.45f, rd * 0.7f, Colour (0xffffe0e0), 0.18f + 0.35f * warmth * light.lamp, 0.3f, 0.3f);
}

// A cabinet box: black tolex with worn edges, corner protectors, lit red from above.
void paintCabinet (Graphics& g, juce::Rectangle<float> box, const Light& light, float warmth)
{
    // The drop shadow goes first, shifted right and down, so only its offset edge stays visible
    // beside the box.
    g.setColour (Colour (0xff000000).withAlpha (0.6f));
    g.fillRoundedRectangle (box.translated (2.0f, 3.0f), 3.0f);
    ColourGradient body (Colour (0xff1c1c20), box.getX(), box.getY(), Colour (0xff0b0b0d), box.getX(), box.getBottom(), false);
    g.setGradientFill (body);
    g.fillRoundedRectangle (box, 2.5f);
    // Grain of the covering.
    ColourGradient warm (red.withAlpha (0.10f + 0.32f * warmth * light.ambient), box.getCentreX(), box.getY(),
                         red.withAlpha (0.0f), box.getCentreX(), box.getBottom(), false);
    g.setGradientFill (warm);
    g.fillRoundedRectangle (box, 2.5f);
    // Inset baffle.
    auto baffle = box.reduced (5.0f);
    g.setColour (Colour (0xff070708));
    g.fillRoundedRectangle (baffle, 1.5f);
    // Edges: warm top, cool moonlit left.
    g.setColour (Colour (0xffff7a82).withAlpha (0.18f + 0.5f * warmth * light.ambient));
    g.fillRect (box.getX() + 2.0f, box.getY(), box.getWidth() - 4.0f, 1.0f);
    g.setColour (Colour (0xff5a6a8a).withAlpha (0.35f));
    g.fillRect (box.getX(), box.getY() + 2.0f, 0.8f, box.getHeight() - 4.0f);
    g.setColour (Colour (0xff000000).withAlpha (0.8f));
    g.drawRoundedRectangle (box, 2.5f, 0.8f);
    // Corner protectors.
    for (auto corner : { box.getTopLeft(), box.getTopRight(), box.getBottomLeft(), box.getBottomRight() })
    {
        // The signs point from the corner into the box, so one triangle serves all four: at the
        // top right sx is -1 and sy is 1. The 9 unit legs just miss the baffle, whose corner lies
        // 5 units in on both axes.
        const float sx = corner.x < box.getCentreX() ? 1.0f : -1.0f;
        const float sy = corner.y < box.getCentreY() ? 1.0f : -1.0f;
        Path p;
        p.addTriangle (corner.x, corner.y, corner.x + sx * 9.0f, corner.y, corner.x, corner.y + sy * 9.0f);
        g.setColour (Colour (0xff2e2f36));
        g.fillPath (p);
        g.setColour (Colour (0xffc0c4d0).withAlpha (0.25f + 0.3f * warmth * light.ambient));
        g.fillEllipse (corner.x + sx * 2.6f - 0.9f, corner.y + sy * 2.6f - 0.9f, 1.8f, 1.8f);
    }
}

void paintHorn (Graphics& g, juce::Rectangle<float> box, const Light& light)
{
    paintCabinet (g, box, light, 1.0f);
    auto mouth = box.reduced (12.0f, 8.0f);
    ColourGradient throat (Colour (0xff2a2c33).interpolatedWith (Colour (0xff6a2028), light.ambient), mouth.getCentreX(), mouth.getY(),
                           Colour (0xff000000), mouth.getCentreX(), mouth.getCentreY(), false);
    g.setGradientFill (throat);
    g.fillRect (mouth);
    // Flare walls converging on a slot.
    const auto slot = juce::Rectangle<float> (mouth.getCentreX() - 14.0f, mouth.getCentreY() - 2.0f, 28.0f, 4.0f);
    Path walls;
    // Each wall is a trapezoid from a side of the mouth to the near end of the slot. The corners
    // are listed in order round the outline, as addQuadrilateral needs; swapping two would make
    // the shape cross itself.
    walls.addQuadrilateral (mouth.getX(), mouth.getY(), slot.getX(), slot.getY(), slot.getX(), slot.getBottom(), mouth.getX(), mouth.getBottom());
    walls.addQuadrilateral (mouth.getRight(), mouth.getY(), mouth.getRight(), mouth.getBottom(), slot.getRight(), slot.getBottom(), slot.getRight(), slot.getY());
    g.setColour (Colour (0xff000000).withAlpha (0.45f));
    g.fillPath (walls);
    g.setColour (Colour (0xff000000));
    g.fillRect (slot);
    g.setColour (Colour (0xff8a96b0).withAlpha (0.3f));
    g.drawRect (mouth, 0.6f);
}

// Builds the stack upwards from stackBase, with cabinet tops at 288, 218 and 176 and the beacon's
// base at 162. The parts get warmth 0.45, 0.75 and 1.0 as they near the beacon. It takes no random
// generator, so paintPass can call it twice, for the reflection and for the stack itself, without
// shifting later draws.
void paintStack (Graphics& g, const Light& light)
{
    // Contact shadow on the wet ground.
    radialOval (g, glowX, stackBase + 2.0f, 150.0f, 10.0f, Colour (0xff000000), 0.85f);

    // Bass bins.
    for (int i = 0; i < 2; ++i)
    {
        // Two boxes 117 wide at a step of 119 leave a 2 unit gap centred on 478, the x of the lamp
        // and the glow. The mid cabinets keep the same gap, so a change of width needs a new start
        // and step.
        const juce::Rectangle<float> box (360.0f + (float) i * 119.0f, stackBase - 96.0f, 117.0f, 96.0f);
        paintCabinet (g, box, light, 0.45f);
        paintCone (g, box.getCentreX(), box.getCentreY(), 38.0f, light, 0.45f);
    }
    // Mid cabinets, two cones each.
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> box (381.0f + (float) i * 98.0f, stackBase - 96.0f - 70.0f, 96.0f, 70.0f);
        paintCabinet (g, box, light, 0.75f);
        for (int c = 0; c < 2; ++c)
            paintCone (g, box.getX() + 25.0f + (float) c * 46.0f, box.getCentreY(), 19.0f, light, 0.75f);
    }
    // Horn top.
    paintHorn (g, { 403.0f, stackBase - 166.0f - 42.0f, 150.0f, 42.0f }, light);

    // Beacon: metal base and red glass dome, lamp at (478, 145).
    const float baseTop = stackBase - 208.0f - 14.0f; // 162
    ColourGradient metal (Colour (0xff3a3c44), lampX - 16.0f, 0, Colour (0xff101014), lampX + 16.0f, 0, false);
    metal.addColour (0.35, Colour (0xff6a6e7a));
    g.setGradientFill (metal);
    g.fillRoundedRectangle (lampX - 17.0f, baseTop, 34.0f, 14.0f, 2.0f);
    g.setColour (Colour (0xff000000).withAlpha (0.6f));
    g.fillRect (lampX - 17.0f, baseTop + 10.0f, 34.0f, 1.0f);

    Path dome;
    dome.startNewSubPath (lampX - 14.0f, baseTop);
    dome.lineTo (lampX - 14.0f, lampY - 2.0f);
    dome.quadraticTo (lampX - 14.0f, lampY - 17.0f, lampX, lampY - 17.0f);
    dome.quadraticTo (lampX + 14.0f, lampY - 17.0f, lampX + 14.0f, lampY - 2.0f);
    dome.lineTo (lampX + 14.0f, baseTop);
    dome.closeSubPath();
    ColourGradient glass (Colour (0xff5a0c14).interpolatedWith (Colour (0xffff5a64), light.lamp), lampX - 8.0f, lampY - 12.0f,
                          Colour (0xff1a0306).interpolatedWith (Colour (0xffb01826), light.lamp), lampX + 10.0f, baseTop, false);
    g.setGradientFill (glass);
    g.fillPath (dome);
    // Ribs of the glass.
    g.setColour (Colour (0xff000000).withAlpha (0.25f));
    for (float dx : { -7.0f, 0.0f, 7.0f })
        g.drawLine (lampX + dx, lampY - 15.0f + std::abs (dx) * 0.3f, lampX + dx, baseTop, 0.6f);
    // Specular highlight on the glass.
    g.setColour (Colour (0xffffffff).withAlpha (0.35f + 0.3f * light.lamp));
    g.fillRoundedRectangle (lampX - 10.0f, lampY - 11.0f, 3.0f, 13.0f, 1.5f);
    // The lamp: a hot core inside the glass when lit.
    radial (g, lampX, lampY, 15.0f, Colour (0xffff2a36), light.lamp, 0.5f, 0.7f);
    radial (g, lampX, lampY - 8.0f, 4.0f, Colour (0xffffe8e0), 0.9f * light.lamp, 0.5f, 0.6f);
}

// Lays the beacon's glow over the finished stack, so it has to follow paintStack. All its alphas
// are multiples of light.lamp, which means the plain pass gets nothing from it.
void paintLampBloom (Graphics& g, const Light& light)
{
    radial (g, lampX, lampY, 90.0f, red, 0.55f * light.lamp, 0.25f, 0.35f);
    radial (g, lampX, lampY, 34.0f, Colour (0xffff4a54), 0.6f * light.lamp, 0.3f, 0.4f);
    // Lit area: the light falling on the stack's face and the smoke around it.
    radialOval (g, glowX, glowY, 200.0f, 150.0f, red, 0.22f * light.lamp);
}

void paintVignette (Graphics& g)
{
    // The second point only sets the radius, about 543 units, so the bottom corners get nearly the
    // full 0.7. At 60% of that distance the darkening is still just 0.12.
    ColourGradient v (Colour (0xff000000).withAlpha (0.0f), 480.0f, 250.0f, Colour (0xff000000).withAlpha (0.7f), 0.0f, 504.0f, true);
    v.addColour (0.6, Colour (0xff000000).withAlpha (0.12f));
    g.setGradientFill (v);
    g.fillRect (0.0f, 0.0f, 960.0f, 504.0f);
}

// Film grain, the same for both passes.
void addGrain (juce::Image& image)
{
    // A generator of its own keeps the grain independent of how many draws the painters made. The
    // same pixel gets the same noise in both passes, so the grain causes almost no difference
    // between them.
    juce::Random rng (seed ^ 0x9a1a);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            // One value from -3 to 3 is added to all three channels, so the noise changes
            // brightness and not hue. The limit stops dark or bright pixels from wrapping round.
            const int n = rng.nextInt (7) - 3;
            auto* p = data.getPixelPointer (x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = (juce::uint8) juce::jlimit (0, 255, (int) p[c] + n);
        }
}

// Paints the whole scene at the given width, with k pixels to a picture unit: 1920 gives k 2 and a
// height of 1008. The order of the calls is the depth order and also fixes the random sequence, so
// adding, dropping or moving a painter that draws random numbers changes what follows it.
juce::Image paintPass (int width, const Light& light)
{
    const float k = (float) width / 960.0f;
    juce::Image image (juce::Image::RGB, width, juce::roundToInt (504.0f * k), true, juce::SoftwareImageType());
    Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (k));
    juce::Random rng (seed);

    paintSky (g, rng, light);
    // Town light low on the horizon, so the tree line stands out against it.
    radialOval (g, 480.0f, 345.0f, 760.0f, 120.0f, Colour (0xff222a3e), 0.85f);
    // The far row is taller, lighter and more widely spaced than the near one below, and the smoke
    // between them separates the two.
    paintTrees (g, rng, 338.0f, 60.0f, 120.0f, Colour (0xff0d111a), 1.5f);
    paintSmoke (g, rng, light, 40, 170.0f, 330.0f, 420.0f, 1.0f);
    paintTrees (g, rng, 344.0f, 40.0f, 95.0f, Colour (0xff05070b), 1.2f);
    paintFence (g, rng, light);
    paintGround (g, light);
    paintSmoke (g, rng, light, 60, 200.0f, 370.0f, 300.0f, 1.4f);
    paintPlumes (g, rng, light);
    {
        // The stack mirrored in the wet ground, fading with distance.
        juce::Image layer (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
        {
            Graphics lg (layer);
            lg.addTransform (juce::AffineTransform::scale (k));
            // The stack is painted upright into a transparent layer of the same pixel size, so
            // that it can be flipped and faded as one picture; 30% opacity on each shape would let
            // the hidden ones show through.
            paintStack (lg, light);
        }
        Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<int> (0, (int) stackBase, 960, 504 - (int) stackBase));
        g.setOpacity (0.3f);
        // The layer is in pixels while g already scales by k, so it is first shrunk back to
        // picture units and then flipped, y becoming 768 - y. The bass bins' top at 288 lands at
        // 480, and parts of the stack above 264 fall outside the picture.
        g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / k)
                                           .followedBy (juce::AffineTransform::verticalFlip (2.0f * stackBase)));
        g.setOpacity (1.0f);
        ColourGradient fade (Colour (0xff040507).withAlpha (0.0f), 0, stackBase, Colour (0xff040507), 0, stackBase + 130.0f, false);
        g.setGradientFill (fade);
        g.fillRect (300.0f, stackBase, 360.0f, 130.0f);
        paintWetSurface (g, rng, light);
    }
    // Comes after the reflection and wet surface so that the real stack covers whatever reaches
    // its foot.
    paintStack (g, light);
    paintLampBloom (g, light);
    // Smoke drifting in front of the stack's foot.
    paintSmoke (g, rng, light, 36, 330.0f, 400.0f, 330.0f, 1.2f);
    paintVignette (g);
    addGrain (image);
    return image;
}

// lit = plain + mask (litPass - plain): outside the beacon's reach both pictures match.
void blendLit (juce::Image& lit, const juce::Image& plain)
{
    // Both pictures must have the same size, since p is read at l's coordinates. Dividing by k
    // turns pixels into picture units, so the mask covers the same area at any density.
    const float k = (float) lit.getWidth() / 960.0f;
    juce::Image::BitmapData l (lit, juce::Image::BitmapData::readWrite);
    juce::Image::BitmapData p (plain, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
        {
            const float dx = ((float) x / k - glowX) / 186.0f;
            // Reaches the lamp fully and fades out inside the siren view's area.
            const float dy = ((float) y / k - glowY) / ((float) y / k < glowY ? 142.0f : 145.0f);
            const float d = std::sqrt (dx * dx + dy * dy);
            // Full strength up to d 0.7, then a fall to 0 at d 1, smoothed on the next line so
            // that no ring shows; d 0.85 gives a weight of 0.5. The lamp itself lies at d 0.70 and
            // keeps over 99% of its light.
            const float m = juce::jlimit (0.0f, 1.0f, (1.0f - d) / 0.3f);
            const float w = m * m * (3.0f - 2.0f * m);
            auto* lp = l.getPixelPointer (x, y);
            const auto* pp = p.getPixelPointer (x, y);
            // The channel difference is an int and may be negative. With w between 0 and 1 the
            // result stays between the two source values, so it fits a byte without a limit.
            for (int c = 0; c < 3; ++c)
                lp[c] = (juce::uint8) juce::roundToInt ((float) pp[c] + w * (float) (lp[c] - pp[c]));
        }
}
// Halves an RGB picture by averaging each 2 x 2 block: exact and repeatable (the
// framework's rescale leaves the new picture uncleared under its edges).
juce::Image halved (const juce::Image& source)
{
    // Integer division drops a last odd row or column, which also keeps the reads at 2 * x + 1 and
    // 2 * y + 1 inside the source.
    juce::Image result (juce::Image::RGB, source.getWidth() / 2, source.getHeight() / 2, true, juce::SoftwareImageType());
    juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            auto* o = out.getPixelPointer (x, y);
            for (int c = 0; c < 3; ++c)
            {
                const int sum = in.getPixelPointer (2 * x, 2 * y)[c] + in.getPixelPointer (2 * x + 1, 2 * y)[c]
                              + in.getPixelPointer (2 * x, 2 * y + 1)[c] + in.getPixelPointer (2 * x + 1, 2 * y + 1)[c];
                // Adding 2 before dividing rounds to the nearest value, with halves going up: 10,
                // 10, 11 and 11 sum to 42 and give 11, where plain division would give 10.
                o[c] = (juce::uint8) ((sum + 2) / 4);
            }
        }
    return result;
}
} // namespace

// Paints only at 1920 pixels and derives the rest. The blend must come before the halving, so that
// the small lit picture also matches the small plain one outside the mask. Nothing varies between
// calls, so the preview step can call this again and get the same pictures.
Scene makeScene()
{
    Scene scene;
    scene.plain2x = paintPass (1920, { false, 0.35f, 0.0f });
    scene.lit2x = paintPass (1920, { true, 1.0f, 1.0f });
    blendLit (scene.lit2x, scene.plain2x);
    scene.plain1x = halved (scene.plain2x);
    scene.lit1x = halved (scene.lit2x);
    return scene;
}

// Turns the lettering into one outline and fits that into the image, so the font height of 100
// only sets the scale the outline is made at. A null typeface falls back to the default bold sans
// serif.
juce::Image makeWordmark (juce::Typeface::Ptr bold)
{
    const juce::String name ("KELVARA");
    juce::Font font = bold != nullptr ? juce::Font (bold) : juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::bold);
    font = font.withHeight (100.0f).withExtraKerningFactor (0.22f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, name, 0.0f, 0.0f);
    Path path;
    glyphs.createPath (path);
    juce::Image image (juce::Image::ARGB, wordmarkWidth, wordmarkHeight, true, juce::SoftwareImageType());
    Graphics g (image);
    g.setColour (juce::Colours::white);
    // Fits the ink of the letters, not their line box, into the image less 2 pixels at the sides
    // and 6 at top and bottom. The last argument keeps the proportions, so one direction may have
    // room to spare.
    g.fillPath (path, path.getTransformToScaleToFit (juce::Rectangle<float> (2.0f, 6.0f, (float) wordmarkWidth - 4.0f, (float) wordmarkHeight - 12.0f), true));
    return image;
}

// Creates the folder if needed, then writes the four pictures and the wordmark. It stops at the
// first failure and names the file; those written before it stay on disk.
juce::Result writeAll (const juce::File& folder, juce::Typeface::Ptr bold)
{
    if (! folder.createDirectory())
        return juce::Result::fail ("cannot create " + folder.getFullPathName());
    const auto scene = makeScene();
    // The table points into scene, which therefore has to outlive the loop.
    const std::pair<const char*, const juce::Image*> pictures[] = {
        { "siren-lit@1x.jpg", &scene.lit1x }, { "siren-lit@2x.jpg", &scene.lit2x },
        { "siren@1x.jpg", &scene.plain1x },   { "siren@2x.jpg", &scene.plain2x },
    };
    for (const auto& [name, picture] : pictures)
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (jpegQuality);
        if (! writeImage (folder.getChildFile (name), *picture, jpeg))
            return juce::Result::fail (juce::String ("cannot write ") + name);
    }
    juce::PNGImageFormat png;
    if (! writeImage (folder.getChildFile (wordmarkFile), makeWordmark (bold), png))
        return juce::Result::fail (juce::String ("cannot write ") + wordmarkFile);
    return juce::Result::ok();
}

bool writeImage (const juce::File& file, const juce::Image& image, juce::ImageFileFormat& format)
{
    // FileOutputStream opens an existing file at its end, so without the delete a new picture
    // would be appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && format.writeImageToStream (image, out);
}
} // namespace artgen
