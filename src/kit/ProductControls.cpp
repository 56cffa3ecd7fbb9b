/*
 * Adds popup clicks, momentary keys, per-segment tooltips and undo-friendly wheel handling to the
 * kit's controls. The keys and the choice row decide on mouse-down whether a gesture is a popup
 * click and keep that in `swallow` until mouse-up, so one gesture cannot be both. PopupKey
 * forwards plain gestures to the kit key and then calls pressed() or released(), which HoldKey
 * turns into paired reports. RoomKnob keeps its own centre and diameter for hit testing and for
 * drawing the mini size, and leaves other sizes to the base knob.
 */
#include "kit/ProductControls.h"

#include "kit/LookPalette.h"

namespace skldkit
{
    using teskkit::Knob;

    //==============================================================================
    void PopupKey::mouseDown (const juce::MouseEvent& e)
    {
        // Decided once per gesture: letting go of the control key before the mouse button does not
        // turn a popup click into a press.
        swallow = Knob::isPopupClick (e.mods);
        if (swallow)
        {
            if (popupHook)
                popupHook();
            return;
        }
        // The base class goes first, so pressed() runs on a key that has already taken the press.
        Key::mouseDown (e);
        pressed();
    }

    // The button's own drag would mark it pressed, so a popup click that moves would
    // operate the key on release.
    void PopupKey::mouseDrag (const juce::MouseEvent& e)
    {
        if (! swallow)
            Key::mouseDrag (e);
    }

    void PopupKey::mouseUp (const juce::MouseEvent& e)
    {
        if (swallow)
        {
            swallow = false;
            repaint();
            return;
        }
        Key::mouseUp (e);
        released();
    }

    FootKey::FootKey (const teskkit::KitFonts& fonts, teskkit::Finish finish, juce::String name, juce::String text,
                      juce::Colour accent, bool lamp)
        : PopupKey (fonts, finish, text, accent, teskkit::none, lamp)
    {
        setName (name);
        setTitle (name);
    }

    //==============================================================================
    HoldKey::HoldKey (const teskkit::KitFonts& fonts, teskkit::Finish finish, juce::String name, juce::String text,
                      juce::Colour accent)
        : PopupKey (fonts, finish, text, accent, teskkit::none, false)
    {
        setName (name);
        setTitle (name);
        // A click must not latch the key; `held` alone tracks the press.
        setClickingTogglesState (false);
    }

    void HoldKey::pressed()
    {
        // The `held` test makes reports alternate: a second press without a release in between is
        // not reported. The flag changes before the hook runs, so the hook already sees the new
        // state.
        if (! held && isEnabled())
        {
            held = true;
            if (holdHook)
                holdHook (true);
        }
    }

    // A press that was reported is always released, even if the key was disabled
    // meanwhile, so FIRE cannot stay on.
    void HoldKey::released()
    {
        if (held)
        {
            held = false;
            if (holdHook)
                holdHook (false);
        }
    }

    //==============================================================================
    ChoiceKeys::ChoiceKeys (const teskkit::KitFonts& fonts, teskkit::Finish finish, juce::String name,
                            juce::StringArray items, juce::Colour accent)
        : teskkit::Segmented (fonts, finish, std::move (items), accent)
    {
        setName (name);
        setTitle (name);
    }

    // The base class is not told of the press at all. A plain click reaches it only on mouse-up.
    void ChoiceKeys::mouseDown (const juce::MouseEvent& e)
    {
        swallow = Knob::isPopupClick (e.mods);
        if (swallow && popupHook)
            popupHook();
    }

    void ChoiceKeys::mouseUp (const juce::MouseEvent& e)
    {
        if (! swallow)
            Segmented::mouseUp (e);
        // Cleared after the test so that the next gesture starts fresh.
        swallow = false;
    }

    juce::String ChoiceKeys::tooltipAt (int x)
    {
        const int i = indexAt (x);
        // A segment without its own entry, or a position outside the segments, falls back to the
        // tooltip of the whole row. An entry that exists but is empty is returned as it is.
        if (i >= 0 && i < segmentTips.size())
            return segmentTips[i];
        return SettableTooltipClient::getTooltip();
    }

    juce::String ChoiceKeys::getTooltip()
    {
        // JUCE asks for a tooltip without giving a position, so the pointer is looked up here.
        return tooltipAt (getMouseXYRelative().x);
    }

    //==============================================================================
    juce::Rectangle<int> RoomKnob::miniBounds (juce::Point<float> c, float diameter)
    {
        // Leaves room for the label above and the value below: a diameter of 40 gives 80 across,
        // 36 above the centre and 37 below, which holds the text boxes of kitLayout().
        const float R = diameter / 2, half = (diameter + 40) / 2;
        return Knob::enclosing (c.x - half, c.y - R - 16, c.x + half, c.y + R + 17);
    }

    // `fonts` is kept as a reference, so the caller's object must outlive the knob.
    RoomKnob::RoomKnob (const teskkit::KitFonts& fontsToUse, teskkit::Finish finish, teskkit::KnobSize sizeToUse,
                        juce::String labelToUse, juce::Colour accent, juce::Point<float> centreInParent, float diameter)
        : Knob (fontsToUse, finish, sizeToUse, labelToUse, accent),
          label (labelToUse), size (sizeToUse), roomDiameter (diameter), fonts (fontsToUse)
    {
        if (size == teskkit::mini)
        {
            const auto b = miniBounds (centreInParent, diameter);
            setBounds (b);
            // Turns the centre from the parent's coordinates into the knob's own, which painting
            // and hit testing use.
            roomCentre = centreInParent - b.getPosition().toFloat();
        }
        else
        {
            // The base knob's diameter and centre are in place before setBounds, so anything that
            // reacts to the new size reads the right values.
            Knob::diameter = diameter;
            const auto b = Knob::boundsFor (size, centreInParent, diameter);
            Knob::centre = centreInParent - b.getPosition().toFloat();
            setBounds (b);
            roomCentre = Knob::centre;
        }
    }

    void RoomKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        const double now = clock ? clock() : juce::Time::getMillisecondCounterHiRes();
        // Measured from the previous step, not from the start of the burst: steps at 0, 600 and
        // 1200 ms all join, since each gap is under 650. The very low starting value makes the
        // first step count as a new one.
        const double elapsed = now - lastWheelMs;
        lastWheelMs = now;

        // A step soon after the previous one joins its undo step: the gesture it opens takes
        // no checkpoint.
        if (undoHistory != nullptr && elapsed < wheelBurstMs)
        {
            // Suppression lasts as long as this object, so the base call has to stay inside the
            // block.
            skld::UndoHistory::ScopedSuppress quiet (*undoHistory);
            Slider::mouseWheelMove (e, wheel);
            return;
        }
        Slider::mouseWheelMove (e, wheel);
    }

    bool RoomKnob::hitTest (int x, int y)
    {
        // Only the disc and a 4-unit rim take the mouse, so clicks on the label or value miss the
        // knob: a diameter of 40 reacts up to 24 from the centre.
        return juce::Point<float> ((float) x, (float) y).getDistanceFrom (roomCentre) <= roomDiameter / 2 + 4;
    }

    void RoomKnob::valueChanged()
    {
        repaint();
    }

    void RoomKnob::paint (juce::Graphics& g)
    {
        if (size != teskkit::mini)
        {
            Knob::paint (g);
            return;
        }
        // The proportion includes the slider's skew, so the drawing follows knob travel and not
        // the raw value.
        painter.draw (g, roomCentre, roomDiameter, (float) valueToProportionOfLength (getValue()), state());
        for (const auto& item : kitLayout().texts)
            item.draw (g);
    }

    teskkit::Layout RoomKnob::kitLayout() const
    {
        if (size != teskkit::mini)
            return layout();

        teskkit::Layout out;
        const float R = roomDiameter / 2, cx = roomCentre.x, cy = roomCentre.y;
        const auto& palette = tesk::palette();
        const auto haloInk = juce::Colours::black.withAlpha (0.42f);
        // Without a formatter the value text stays empty, though its item is still in the layout.
        const auto value = valueFormatter ? valueFormatter (getValue()) : juce::String();

        out.texts.push_back ({ label.toUpperCase(), fonts.get (true, 11.0f, 0.16f), { cx - 40, cy - R - 15, 80, 14 },
                               juce::Justification::centred, isEnabled() ? palette[4] : palette[5], false, haloInk });
        out.texts.push_back ({ value.toUpperCase(), fonts.get (false, 10.0f, 0.1f), { cx - 40, cy + R + 3, 80, 13 },
                               juce::Justification::centred, palette[5], false, haloInk });
        // For the mini size paint() draws only the texts from this layout; the ring records the
        // disc's place, which the painter draws itself.
        out.rings.push_back ({ cx - R, cy - R, roomDiameter, roomDiameter });
        return out;
    }
}
