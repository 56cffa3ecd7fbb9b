#pragma once

#include "kit/OverlayFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kelvaranotices
{
// The open-source notices in a dimmed modal panel with a read-only text and "Close".
// Hidden and childless until opened; its children are released shortly after dismissal.
class Overlay : public juce::Component
{
public:
    Overlay();
    ~Overlay() override;

    void open();
    void dismiss();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    juce::Rectangle<int> panelBounds() const;

    std::unique_ptr<juce::TextEditor> textView;
    std::unique_ptr<juce::TextButton> closeButton;
    juce::Colour panelColour { 0xff1c1e22 };
    juce::Colour inkColour { 0xffe8e8e8 };
    juce::Colour buttonColour { 0xff3a78f2 };
    juce::Colour textBackground { 0xff121417 };

private:
    // The read-only text view leaves every key to its parent: the reading keys scroll it.
    bool scrollText (const juce::KeyPress& key);

    tesk::OverlayFocus focusKeeper { *this, [this]() -> juce::Component& { return *this; } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};

// The embedded notices text, UTF-8; empty when the resource is missing.
juce::String text();

// Adds "Third-party notices…" to the menu; choosing it opens the overlay if it still exists.
void addMenuItem (juce::PopupMenu& menu, Overlay& overlay);
} // namespace kelvaranotices
