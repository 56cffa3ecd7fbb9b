/*
 * Turns a JUCE slider into a round control that paints its own disc and texts and can hand a click
 * to a popup instead of changing the value. Mouse events pass on to Slider unless `swallow` is
 * set, and `state()` folds that flag together with hover, press and focus into the record the
 * painters read. A paint first draws the disc through `painter` and then asks `layout()` for the
 * texts, which `knobLayout` places after the formatters have run. `centre` and `diameter` drive
 * the hit test, the drawing and the text placement alike.
 */
#include "kit/Knob.h"

#include <cmath>

namespace teskkit
{
    namespace
    {
        constexpr float pi = juce::MathConstants<float>::pi;
    }

    // Keeps a reference to the fonts, so they must outlive the knob. The size class goes to both
    // `painter` and `size`; the drawing reads one and the text placement the other, so the two
    // must stay equal.
    Knob::Knob (const KitFonts& fontsToUse, Finish finish, KnobSize sizeToUse, juce::String label, juce::Colour accent)
        : painter (finish, sizeToUse, accent), fonts (fontsToUse), size (sizeToUse)
    {
        setSliderStyle (RotaryHorizontalVerticalDrag);
        setTextBoxStyle (NoTextBox, true, 0, 0);
        // Angles run clockwise from twelve o'clock, so this is a 270 degree sweep from the lower
        // left (225 degrees) to the lower right, with the middle pointing straight up. The painter
        // draws from its own `rotaryStart` and `rotaryEnd`, so changing these numbers alone
        // doesn't move the drawing.
        setRotaryParameters (1.25f * pi, 2.75f * pi, true);
        setMouseDragSensitivity (size == large ? 260 : size == small ? 220 : 160);
        setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::shiftModifier);
        setPopupDisplayEnabled (false, false, nullptr, 2000);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setName (label);
        setTitle (label);
        texts.title = label;
        setWantsKeyboardFocus (true);
    }

    Knob::~Knob() = default;

    void Knob::mouseEnter (const juce::MouseEvent& e)
    {
        Slider::mouseEnter (e);
        repaint();
    }

    void Knob::mouseExit (const juce::MouseEvent& e)
    {
        Slider::mouseExit (e);
        repaint();
    }

    void Knob::mouseDown (const juce::MouseEvent& e)
    {
        if (isPopupClick (e.mods))
        {
            // Set before the hook runs, so a repaint during the hook shows no hover or press. The
            // drag and release of this click are then kept from Slider, which never saw its mouse
            // down.
            swallow = true;
            if (popupHook)
                popupHook();
            return;
        }
        swallow = false;
        Slider::mouseDown (e);
    }

    void Knob::mouseDrag (const juce::MouseEvent& e)
    {
        if (! swallow)
            Slider::mouseDrag (e);
    }

    void Knob::mouseUp (const juce::MouseEvent& e)
    {
        if (! swallow)
            Slider::mouseUp (e);
        // Cleared after the check, so the release of a popup click is withheld too; the repaint
        // then brings back the hover look that `swallow` had hidden.
        swallow = false;
        repaint();
    }

    void Knob::mouseDoubleClick (const juce::MouseEvent& e)
    {
        // A right-button double-click belongs to the popup, not to the reset-to-value.
        if (isPopupClick (e.mods) || swallow)
            return;
        Slider::mouseDoubleClick (e);
    }

    bool Knob::hitTest (int x, int y)
    {
        // Only a circle four units wider in radius than the disc takes the mouse, 84 units from
        // `centre` at diameter 160, so clicks on outer texts or corners pass to whatever lies
        // behind.
        return juce::Point<float> ((float) x, (float) y).getDistanceFrom (centre) <= diameter / 2 + 4;
    }

    void Knob::paint (juce::Graphics& g)
    {
        const auto p = (float) valueToProportionOfLength (getValue());
        // Must come before `layout()`: drawing may rebuild the painter's cache, which decides
        // whether the inside texts need dark or light ink. It also puts the disc beneath the texts
        // placed on it.
        painter.draw (g, centre, diameter, p, state());
        for (const auto& item : layout().texts)
            item.draw (g);
    }

    void Knob::focusGained (FocusChangeType) { repaint(); }
    void Knob::focusLost (FocusChangeType) { repaint(); }

    State Knob::state() const
    {
        State s;
        const bool overOrDragging = isMouseOverOrDragging();
        s.over = overOrDragging && ! swallow;
        s.down = isMouseButtonDown() && ! swallow;
        s.disabled = ! isEnabled();
        s.focused = hasKeyboardFocus (false) && ! overOrDragging;
        s.armed = armed;
        return s;
    }

    Layout Knob::layout() const
    {
        // Works on a copy, so a formatter's result replaces the stored value or meaning for this
        // drawing and leaves `texts` unchanged.
        auto t = texts;
        if (valueFormatter)
            t.value = valueFormatter (getValue());
        if (meaningFormatter)
            t.meaning = meaningFormatter (getValue());
        return knobLayout (fonts, painter.finish, size, centre, diameter, t, state(), painter.accent, painter.insideInk());
    }

    juce::Rectangle<int> Knob::enclosing (float left, float top, float right, float bottom)
    {
        // Edges round outwards: 10.2 to 20.1 becomes 10 to 21, a width of 11. Reversed edges give
        // a zero size, not a negative one.
        const int x0 = (int) std::floor (left), y0 = (int) std::floor (top);
        const int x1 = (int) std::ceil (right), y1 = (int) std::ceil (bottom);
        return { x0, y0, juce::jmax (x1 - x0, 0), juce::jmax (y1 - y0, 0) };
    }

    juce::Rectangle<int> Knob::boundsFor (KnobSize size, juce::Point<float> c, float diameter)
    {
        // The margins leave room for texts that `knobLayout` places around the disc, so a change
        // there may need one here. A large knob of diameter 160 centred at (120, 108) gets 0, 0,
        // 240, 234. The result is in the coordinates of the point passed in.
        const float R = diameter / 2;
        switch (size)
        {
            case large: return enclosing (c.x - R - 40, c.y - R - 28, c.x + R + 40, c.y + R + 46);
            case small: return enclosing (c.x - R - 40, c.y - R - 23, c.x + R + 40, c.y + R + 22);
            case mini:
            default: return enclosing (c.x - R - 54, c.y - R - 1, c.x + R + 62, c.y + R + 1);
        }
    }

    //==============================================================================
    Layout knobLayout (const KitFonts& fonts, Finish finish, KnobSize size, juce::Point<float> c, float diameter,
                       const KnobTexts& texts, const State& state, juce::Colour accent, juce::Colour insideInk)
    {
        Layout out;
        const float R = diameter / 2;
        const float cx = c.x, cy = c.y;
        const auto& k = inks();
        const auto white = juce::Colours::white;
        const bool glassy = finish == glass || finish == pearl || finish == pearlGlass;

        const auto add = [&] (const juce::String& text, juce::Font font, juce::Rectangle<float> area, juce::Colour ink,
                              juce::Justification just, bool halo)
        {
            if (text.isEmpty())
                return;
            out.texts.push_back ({ text.toUpperCase(), font, area, just, ink, halo, juce::Colours::black.withAlpha (0.42f) });
        };

        const juce::Colour A = state.disabled ? k[2] : state.down ? accent.interpolatedWith (white, 0.35f) : k[0];
        const juce::Colour B = state.disabled ? k[2] : k[0];

        // A mini knob has a single row, title on the left and value on the right; meaning, low and
        // high are not drawn.
        if (size == mini)
        {
            add (texts.title, fonts.get (true, 10.5f, 0.16f), { cx - R - 52, cy - 7, 46, 14 }, k[1],
                 juce::Justification::centredRight, false);
            add (texts.value, fonts.get (false, 10.5f, 0.06f), { cx + R + 6, cy - 7, 52, 14 }, A,
                 juce::Justification::centredLeft, false);
            out.rings.push_back ({ cx - R, cy - R, diameter, diameter });
            return out;
        }

        const bool isLarge = size == large;
        const float titleSize = isLarge ? 12.5f : 11.0f;
        const float titleGap = isLarge ? 26.0f : 21.0f;
        const float valueSize = isLarge ? 17.0f : 12.5f;
        const float valueGap = isLarge ? 3.0f : 2.0f;
        const float meaningSize = isLarge ? 10.5f : 9.5f;
        const float meaningHeight = isLarge ? 14.0f : 12.0f;
        const float meaningGapInside = isLarge ? 6.0f : 3.0f;
        const float insideFraction = isLarge ? 0.40f : 0.56f;
        const float smokeFraction = isLarge ? 0.17f : 0.24f;
        const float maxWidthFactor = isLarge ? 1.3f : 1.4f;
        const float unitSize = isLarge ? 10.0f : 8.0f;
        const float captionSize = isLarge ? 9.5f : 8.5f;
        const auto meaningFont = fonts.get (false, meaningSize, 0.14f);
        const float colX = cx - R - 40, colW = diameter + 80;

        add (texts.title, fonts.get (true, titleSize, 0.18f), { colX, cy - R - titleGap, colW, titleSize + 4 }, B,
             juce::Justification::centred, true);

        if (finish == smoke || glassy)
        {
            // Splits at the first blank, so "440 Hz" gives the number 440 above the unit Hz, while
            // a text without a blank is all number.
            const int blank = texts.value.indexOfChar (' ');
            const auto number = blank >= 0 ? texts.value.substring (0, blank) : texts.value;
            const auto unit = blank >= 0 ? texts.value.substring (blank + 1) : juce::String();

            const auto geo = KnobGeometry::make (finish, diameter, size);
            const float ir = finish == smoke ? 0.96f * R : finish == pearlGlass ? geo.windowRadius : geo.bodyRadius;

            // A large pearl knob of diameter 160 has a body radius of 65, so the number starts at
            // size 26 and may be 84.5 wide. Text 120 wide scales it by 0.70 to about 18.3. The
            // factor stops at 0.55, so a very long number can still run past the limit.
            float ns = finish == smoke ? smokeFraction * diameter : insideFraction * ir;
            const float maxWidth = maxWidthFactor * ir;
            const float width = fonts.get (true, ns, 0.0f).getStringWidthFloat (number.toUpperCase());
            if (width > 0 && width > maxWidth)
                ns *= juce::jmax (maxWidth / width, 0.55f);

            juce::Colour C = A;
            bool light = false;
            if (glassy && ! insideInk.isTransparent())
            {
                // `light` means the surface is light, inferred from a dark inside ink. A pressed
                // accent then gets darker instead of lighter and the halo turns white, so both
                // keep their contrast.
                light = insideInk.getPerceivedBrightness() < 0.5f;
                C = state.disabled ? k[2]
                    : state.down   ? (light ? accent.darker (0.45f) : accent.interpolatedWith (white, 0.35f))
                                   : insideInk;
            }

            const auto inside = [&] (const juce::String& text, juce::Font font, juce::Rectangle<float> area, juce::Colour ink)
            {
                if (text.isEmpty())
                    return;
                out.texts.push_back ({ text.toUpperCase(), font, area, juce::Justification::centred, ink, glassy,
                                       light ? white.withAlpha (0.35f) : juce::Colours::black.withAlpha (0.42f) });
            };

            // With a unit the number box moves up by 0.15 of the text size: it runs from 0.75
            // above the centre to 0.45 below, exactly where the unit box begins.
            const float f = unit.isEmpty() ? 0.6f : 0.75f;
            inside (number, fonts.get (true, ns, 0.0f), { cx - 0.9f * ir, cy - f * ns, 1.8f * ir, 1.2f * ns }, C);
            if (unit.isNotEmpty())
                inside (unit, fonts.get (true, unitSize, 0.16f), { cx - 0.8f * ir, cy + 0.45f * ns, 1.6f * ir, 12 },
                        C.withAlpha (light ? 0.75f : 0.7f));
            add (texts.meaning, meaningFont, { colX, cy + R + meaningGapInside, colW, meaningHeight }, k[1],
                 juce::Justification::centred, true);
        }
        else
        {
            add (texts.value, fonts.get (true, valueSize, 0.04f), { colX, cy + R + valueGap, colW, valueSize + 3 }, A,
                 juce::Justification::centred, true);
            add (texts.meaning, meaningFont, { colX, cy + R + valueGap + valueSize + 2, colW, meaningHeight }, k[1],
                 juce::Justification::centred, true);
        }

        if (texts.low.isNotEmpty() || texts.high.isNotEmpty())
        {
            // Places the range captions just outside the lower ends of the sweep, centred 0.86 R
            // below the middle.
            const float dx = 0.7f * R + 6, y = cy + 0.86f * R - 6;
            const auto font = fonts.get (false, captionSize, 0.1f);
            add (texts.low, font, { cx - dx - 56, y, 56, 12 }, k[1], juce::Justification::centredRight, true);
            add (texts.high, font, { cx + dx, y, 56, 12 }, k[1], juce::Justification::centredLeft, true);
        }

        out.rings.push_back ({ cx - R, cy - R, diameter, diameter });
        return out;
    }
}
