#pragma once

#include "kit/KnobPainter.h"

#include <functional>

namespace teskkit
{
    // The texts of a knob placed around (or inside) its disc.
    Layout knobLayout (const KitFonts& fonts, Finish finish, KnobSize size, juce::Point<float> centre, float diameter,
                       const KnobTexts& texts, const State& state, juce::Colour accent, juce::Colour insideInk);

    // The kit's rotary control. A popup click (right button or ctrl) goes to `popupHook`
    // and never moves the value.
    class Knob : public juce::Slider
    {
    public:
        Knob (const KitFonts& fonts, Finish finish, KnobSize size, juce::String label, juce::Colour accent);
        ~Knob() override;

        KnobPainter painter;
        KnobTexts texts;
        std::function<juce::String (double)> valueFormatter, meaningFormatter;
        std::function<void()> popupHook;
        const KitFonts& fonts;
        KnobSize size;
        float diameter = 160;
        juce::Point<float> centre;
        bool swallow = false;
        bool armed = false;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        bool hitTest (int x, int y) override;
        void paint (juce::Graphics&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;

        State state() const;
        Layout layout() const;

        static juce::Rectangle<int> boundsFor (KnobSize size, juce::Point<float> centre, float diameter);

        // Right button or ctrl: the click that opens a control's MIDI-learn menu.
        static bool isPopupClick (const juce::ModifierKeys& mods) noexcept
        {
            return mods.testFlags (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::rightButtonModifier);
        }

        // The smallest integer rectangle that contains the given edges.
        static juce::Rectangle<int> enclosing (float left, float top, float right, float bottom);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
    };
}
