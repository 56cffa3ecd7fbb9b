#pragma once

#include "kit/LookPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tesk
{
// A mouse-down with the control key or the right button asks for a control's menu.
bool isPopupClick (const juce::ModifierKeys& mods);

// The round power switch at the end of the footer, with its caption to the left.
class EngageKey : public juce::Button
{
public:
    explicit EngageKey (const Fonts& fonts);
    ~EngageKey() override;

    bool engaged = true;
    std::function<void()> popupHook;

    Layout layout() const;

    // The disc and the square that answers the mouse, for the key's present size.
    juce::Rectangle<float> disc() const;
    juce::Rectangle<int> hitSquare() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

private:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const Fonts& fonts;
    // Set while a popup click's gesture lasts, so its drag and release never press the key.
    bool popupGesture = false;
};
} // namespace tesk
