/*
 * Paints a button and a row of exclusive choices by handing their present state to the shared
 * drawing functions, both inside the same inset body. In the row, a mouse release and the arrow
 * keys each work out an index and pass it to choose, which alone changes the selection here and
 * reports it. Hover is tracked separately and affects painting only.
 */
#include "kit/Key.h"

#include <cmath>

namespace teskkit
{
    // The fonts are held by reference and must outlive the key.
    Key::Key (const KitFonts& fontsToUse, Finish finishToUse, juce::String name, juce::Colour accentToUse, Icon iconToUse,
              bool lampToUse)
        : juce::Button (name), fonts (fontsToUse), finish (finishToUse), accent (accentToUse), icon (iconToUse),
          lamp (lampToUse)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setTitle (name);
    }

    Key::~Key() = default;

    juce::Rectangle<float> Key::bodyArea (juce::Rectangle<int> local)
    {
        const auto b = local.toFloat();
        // Half a pixel goes from each side and one from top and bottom: 40 x 24 becomes 39 x 22 at
        // (0.5, 1). The floor at 0 keeps a tiny component from giving a negative size.
        return { b.getX() + 0.5f, b.getY() + 1, juce::jmax (b.getWidth() - 1, 0.0f), juce::jmax (b.getHeight() - 2, 0.0f) };
    }

    void Key::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        State state;
        state.over = highlighted;
        state.down = down;
        state.disabled = ! isEnabled();
        Draw::button (g, fonts, finish, bodyArea (getLocalBounds()), getButtonText(), getToggleState(), state, accent,
                      icon, lamp);
    }

    //==============================================================================
    Segmented::Segmented (const KitFonts& fontsToUse, Finish finishToUse, juce::StringArray itemsToUse,
                          juce::Colour accentToUse)
        : fonts (fontsToUse), finish (finishToUse), items (std::move (itemsToUse)), accent (accentToUse)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setWantsKeyboardFocus (true);
    }

    Segmented::~Segmented() = default;

    int Segmented::segmentIndex (float x, float width, int n)
    {
        // Written as a negated comparison so that a NaN width is caught too.
        if (n <= 0 || ! (width > 0) || ! std::isfinite (x))
            return 0;
        // With width 120 and n 4 a segment is 30 wide: x = 95 gives 3, and x = 120, just past the
        // end, gives 4 and is held to 3.
        const float sw = width / (float) n;
        // Clamp in floating point first: a huge or tiny quotient must never reach the int cast.
        const float q = juce::jlimit (0.0f, (float) (n - 1), std::trunc (x / sw));
        return (int) q;
    }

    int Segmented::indexAt (int x) const
    {
        return segmentIndex ((float) x, (float) getWidth(), items.size());
    }

    void Segmented::mouseMove (const juce::MouseEvent& e)
    {
        const int i = indexAt (e.x);
        // Moves within one segment cause no repaint. After an exit hover is -1, so the next move
        // always registers.
        if (i != hover)
        {
            hover = i;
            repaint();
        }
    }

    void Segmented::mouseExit (const juce::MouseEvent&)
    {
        hover = -1;
        repaint();
    }

    void Segmented::choose (int index)
    {
        // Choosing the current segment again is silent: onChange hears changes only.
        if (items.isEmpty() || index == selected)
            return;
        selected = index;
        repaint();
        // Called last, so the callback already sees the new selection.
        if (onChange)
            onChange (index);
    }

    void Segmented::mouseUp (const juce::MouseEvent& e)
    {
        // indexAt clamps, so without the bounds test a release outside would still pick a segment.
        // The segment under the release counts, not the one first pressed.
        if (! isEnabled() || ! getLocalBounds().contains (e.getPosition()))
            return;
        choose (indexAt (e.x));
    }

    bool Segmented::keyPressed (const juce::KeyPress& k)
    {
        int d;
        if (k.getKeyCode() == juce::KeyPress::rightKey)
            d = 1;
        else if (k.getKeyCode() == juce::KeyPress::leftKey)
            d = -1;
        else
            return false;

        const int n = items.size();
        // Stops at the ends without wrapping: from 3 of 4 items, right gives 3 again and choose
        // does nothing. The key still counts as handled.
        const int next = juce::jmin (juce::jmax (selected + d, 0), juce::jmax (n - 1, 0));
        choose (next);
        return true;
    }

    void Segmented::paint (juce::Graphics& g)
    {
        State state;
        state.disabled = ! isEnabled();
        Draw::segmented (g, fonts, finish, Key::bodyArea (getLocalBounds()), items, selected, hover, state, accent, icons);
    }
}
