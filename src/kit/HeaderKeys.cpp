/*
 * Draws the vector icons and paints two kinds of button: a dark key with an icon or caption, and a
 * field showing a preset name and a tag. Icons are described in units of an 18 by 18 grid, which
 * drawIcon scales to the area it is given. Each button's layout works out its texts and shapes
 * from the current size and state, and its paintButton calls layout again on each paint, so no
 * stored geometry can go stale.
 */
#include "kit/HeaderKeys.h"

namespace tesk
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Builds icon paths in grid units around a centre.
struct Grid
{
    juce::Point<float> c;
    // Pixels per grid unit: 1 for an 18-pixel area, 2 for a 36-pixel one.
    float u;

    juce::Point<float> at (float x, float y) const { return { c.x + x * u, c.y + y * u }; }

    // Takes its points in grid units and begins a sub-path of its own, so several calls can add
    // separate strokes to one path.
    void polyline (juce::Path& p, std::initializer_list<juce::Point<float>> points, bool close = false) const
    {
        bool first = true;
        for (auto q : points)
        {
            const auto pt = at (q.x, q.y);
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        if (close)
            p.closeSubPath();
    }

    // Angles are in radians, clockwise from twelve o'clock; from may be larger than to, which runs
    // the arc the other way. The arc starts a new sub-path and leaves the path's end at to, ready
    // for a following lineTo.
    void arc (juce::Path& p, float x, float y, float r, float from, float to) const
    {
        const auto centre = at (x, y);
        p.addCentredArc (centre.x, centre.y, r * u, r * u, 0.0f, from, to, true);
    }

    void circle (juce::Path& p, float r) const { p.addEllipse (c.x - r * u, c.y - r * u, 2 * r * u, 2 * r * u); }
};
} // namespace

void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour (colour);
    const int value = (int) icon;
    // An icon value outside 1 to 9 draws nothing, but the graphics context already has the new
    // colour by then.
    if (value < 1 || value > 9)
        return;

    // The shorter side sets the scale, so an icon in an oblong area keeps its proportions and sits
    // in the middle.
    const Grid grid { area.getCentre(), std::min (area.getWidth(), area.getHeight()) / 18.0f };
    const float u = grid.u;
    const juce::PathStrokeType stroke (1.6f * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path p;

    switch (icon)
    {
        case Icon::menu:
            for (float y : { -5.0f, 0.0f, 5.0f })
                grid.polyline (p, { { -7, y }, { 7, y } });
            break;
        case Icon::save:
            grid.polyline (p, { { -7, -7 }, { 4, -7 }, { 7, -4 }, { 7, 7 }, { -7, 7 } }, true);
            grid.polyline (p, { { -4, -7 }, { -4, -3 }, { 3, -3 }, { 3, -7 } });
            grid.polyline (p, { { -4, 7 }, { -4, 2 }, { 4, 2 }, { 4, 7 } });
            break;
        case Icon::previous:
            grid.polyline (p, { { 2.5f, -6 }, { -3, 0 }, { 2.5f, 6 } });
            break;
        case Icon::next:
            grid.polyline (p, { { -2.5f, -6 }, { 3, 0 }, { -2.5f, 6 } });
            break;
        case Icon::undo:
        case Icon::redo:
        {
            // Mirrors the icon left to right: undo sweeps clockwise from about -112 to 153
            // degrees, redo from 112 to -153, and the arrow head's x values change sign with it.
            const float side = icon == Icon::undo ? 1.0f : -1.0f;
            grid.arc (p, 0, 0.5f, 6.5f, -0.62f * pi * side, 0.85f * pi * side);
            // Arc and head are stroked separately here, so the case returns before the shared
            // stroke at the end would draw the arc twice.
            g.strokePath (p, stroke);
            juce::Path head;
            grid.polyline (head, { { -6 * side, -7.6f }, { -6 * side, -3.6f }, { -2 * side, -3 } });
            g.strokePath (head, stroke);
            return;
        }
        case Icon::settings:
        {
            juce::Path teeth;
            for (int k = 0; k < 8; ++k)
            {
                juce::Path tooth;
                // One tooth at twelve o'clock, spanning 8.2 to 4.8 units from the centre. Its
                // inner end lies under the 5.5-unit ring, whose stroke covers 4.7 to 6.3, so no
                // gap shows.
                const auto corner = grid.at (-1.6f, -8.2f);
                tooth.addRoundedRectangle (corner.x, corner.y, 3.2f * u, 3.4f * u, 0.8f * u);
                // Steps of 45 degrees about the icon's centre: k = 2 puts the tooth at three
                // o'clock.
                tooth.applyTransform (juce::AffineTransform::rotation ((float) k * pi / 4, grid.c.x, grid.c.y));
                teeth.addPath (tooth);
            }
            g.fillPath (teeth);
            grid.circle (p, 5.5f);
            grid.circle (p, 2.2f);
            break;
        }
        case Icon::help:
        {
            grid.circle (p, 8.0f);
            grid.arc (p, 0, -2, 2.8f, -pi / 2, 0.75f * pi);
            // Continues from the arc's end, so it must directly follow the arc call; a new
            // sub-path in between would detach the stem from the hook.
            p.lineTo (grid.at (0, 2));
            const auto dot = grid.at (0, 5);
            g.fillEllipse (dot.x - 1.1f * u, dot.y - 1.1f * u, 2.2f * u, 2.2f * u);
            break;
        }
        case Icon::power:
        {
            // Leaves a gap of about 79 degrees at the top, from 320 to 40, for the upright bar.
            grid.arc (p, 0, 0.8f, 6.5f, 0.22f * pi, 1.78f * pi);
            grid.polyline (p, { { 0, -7.5f }, { 0, -0.5f } });
            // This icon has a heavier line than the shared stroke, hence its own call and return.
            g.strokePath (p, juce::PathStrokeType (1.9f * u, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
            return;
        }
        case Icon::none:
            return;
    }
    g.strokePath (p, stroke);
}

void setUpLookButton (juce::Button& button, const juce::String& title)
{
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setTitle (title);
    // The button does not take keyboard focus for itself; the title above is what accessibility
    // clients read out.
    button.setWantsKeyboardFocus (false);
}

//==============================================================================
DarkKey::DarkKey (const Fonts& f, const juce::String& name, Icon i, const juce::String& c)
    : juce::Button (name), fonts (f), icon (i), caption (c)
{
    setUpLookButton (*this, name);
}

DarkKey::~DarkKey() = default;

Layout DarkKey::layout() const
{
    Layout result;
    const auto bounds = getLocalBounds().toFloat();
    if (caption.isNotEmpty())
        result.texts.add ({ caption, fonts.get (true, 12.0f, 0.06f), bounds, juce::Justification::centred,
                            lit ? palette()[6] : palette()[4], true });
    result.shapes.add ({ bounds, false });
    return result;
}

void DarkKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const auto body = insetBody (getLocalBounds().toFloat());
    const bool enabled = isEnabled();
    // A disabled key shows the unlit disabled look even while lit: black ink on the
    // dimmed dark body would not be legible.
    const bool showLit = lit && enabled;

    auto fill = showLit ? p[4] : (highlighted ? p[2] : p[1]);
    if (down)
        fill = fill.darker (0.15f);
    // Assigned last so that the disabled look overrides the hover and pressed fills.
    if (! enabled)
        fill = p[1].withAlpha (0.6f);

    g.setColour (fill);
    g.fillRoundedRectangle (body, 6.0f);
    if (! showLit)
    {
        g.setColour (p[3]);
        g.drawRoundedRectangle (body, 6.0f, 1.0f);
    }

    const auto ink = showLit ? p[6] : p[4].withAlpha (enabled ? 1.0f : 0.35f);
    if (icon != Icon::none)
        drawIcon (g, icon, juce::Rectangle<float> (18.0f, 18.0f).withCentre (body.getCentre()), ink);
    drawTexts (g, layout(), ink);
}

//==============================================================================
PresetField::PresetField (const Fonts& f) : juce::Button ("Preset"), fonts (f)
{
    setUpLookButton (*this, "Preset");
}

PresetField::~PresetField() = default;

Layout PresetField::layout() const
{
    Layout result;
    const auto b = getLocalBounds().toFloat();
    // Upper-cased before measuring, because the width must be that of the text as drawn.
    const auto tagText = tag.toUpperCase();
    const auto tagFont = fonts.get (true, 9.0f, 0.18f);
    const float tagWidth = tagFont.getStringWidthFloat (tagText);

    // With a width of 200 and a 40-pixel tag the name gets 188 - 70 = 118 pixels and ends at 130,
    // 14 short of the tag's area at 144. A field too narrow for both gives the name zero width,
    // not a negative one.
    const float nameWidth = std::max (std::max (b.getWidth() - 12.0f, 0.0f) - (tagWidth + 30.0f), 0.0f);
    result.texts.add ({ presetName.toUpperCase(), fonts.get (true, 13.0f, 0.06f),
                        { b.getX() + 12.0f, b.getY(), nameWidth, b.getHeight() },
                        juce::Justification::centredLeft, palette()[4], false });
    // The area is 4 pixels wider than the measured tag, which gives slack for rounding; its right
    // edge lies 12 pixels in, matching the name's left margin.
    result.texts.add ({ tagText, tagFont, { b.getRight() - 16.0f - tagWidth, b.getY(), tagWidth + 4.0f, b.getHeight() },
                        juce::Justification::centredRight, palette()[5], false });
    result.shapes.add ({ b, false });
    return result;
}

void PresetField::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const auto body = insetBody (getLocalBounds().toFloat());
    const auto fill = down ? p[1].darker (0.15f) : (highlighted ? p[2] : p[1]);
    g.setColour (fill);
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (p[3]);
    g.drawRoundedRectangle (body, 6.0f, 1.0f);

    // Painting from layout keeps the drawn texts and the reported ones the same.
    for (const auto& item : layout().texts)
    {
        g.setColour (item.ink);
        g.setFont (item.font);
        // Keeps to one line: a long name is squeezed to at most 80 percent of its width, then cut
        // short with an ellipsis.
        g.drawFittedText (item.text, item.area.toNearestInt(), item.justification, 1, 0.8f);
    }
}
} // namespace tesk
