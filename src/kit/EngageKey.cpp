/*
 * Paints a round power button with a caption and splits its mouse gestures in two: a plain press
 * goes to juce::Button, a popup click calls popupHook at mouse-down and is kept from the base
 * class until release. The engaged field picks the look; setting it does not repaint, so the
 * caller has to.
 */
#include "kit/EngageKey.h"

#include "kit/HeaderKeys.h"

namespace tesk
{
bool isPopupClick (const juce::ModifierKeys& mods)
{
    // Tests the raw bits, so a control-click counts on every platform, also where JUCE's own popup
    // test looks at the right button alone.
    return (mods.getRawFlags() & (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::rightButtonModifier)) != 0;
}

EngageKey::EngageKey (const Fonts& f) : juce::Button ("Engage"), fonts (f)
{
    setUpLookButton (*this, "Engage");
}

EngageKey::~EngageKey() = default;

juce::Rectangle<float> EngageKey::disc() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    return { w - 36.0f, h / 2.0f - 17.0f, 34.0f, 34.0f };
}

juce::Rectangle<int> EngageKey::hitSquare() const
{
    const int w = getWidth();
    // At height 48 this gives 3 and the bottom 45: a 42-pixel square around the disc's centre,
    // running 2 pixels past the right edge.
    const int top = (int) std::ceil ((float) getHeight() / 2.0f - 21.0f);
    const int bottom = (int) std::ceil ((float) getHeight() / 2.0f + 21.0f);
    return { w - 40, top, 42, bottom - top };
}

Layout EngageKey::layout() const
{
    Layout result;
    const float w = (float) getWidth(), h = (float) getHeight();
    result.texts.add ({ "ENGAGE", fonts.get (true, 11.0f, 0.16f), { 0, 0, std::max (w - 50.0f, 0.0f), h },
                        juce::Justification::centredRight, palette()[4], false });
    result.shapes.add ({ disc(), true });
    return result;
}

void EngageKey::mouseDown (const juce::MouseEvent& e)
{
    popupGesture = isPopupClick (e.mods);
    if (! popupGesture)
    {
        juce::Button::mouseDown (e);
        return;
    }
    if (popupHook)
        popupHook();
}

void EngageKey::mouseDrag (const juce::MouseEvent& e)
{
    if (! popupGesture)
        juce::Button::mouseDrag (e);
}

void EngageKey::mouseUp (const juce::MouseEvent& e)
{
    // Clears the flag for the next gesture and skips the base class, which never saw the press.
    if (std::exchange (popupGesture, false))
        return;
    juce::Button::mouseUp (e);
}

bool EngageKey::hitTest (int x, int y)
{
    return hitSquare().contains (x, y);
}

void EngageKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const auto d = disc();
    juce::Colour ink;
    if (engaged)
    {
        g.setColour (down ? p[4].darker (0.15f) : p[4]);
        g.fillEllipse (d);
        ink = p[6];
    }
    else
    {
        g.setColour (highlighted ? p[2] : p[1]);
        g.fillEllipse (d);
        g.setColour (p[3].brighter (0.3f));
        // Inset by half a pixel so that the 1-pixel outline stays inside the 34-pixel disc.
        g.drawEllipse (d.getX() + 0.5f, d.getY() + 0.5f, 33.0f, 33.0f, 1.0f);
        ink = p[5];
    }
    drawIcon (g, Icon::power, { d.getX() + 8.0f, d.getY() + 8.0f, 18.0f, 18.0f }, ink);
    drawTexts (g, layout());
}
} // namespace tesk
