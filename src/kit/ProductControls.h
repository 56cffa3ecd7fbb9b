#pragma once

#include "core/UndoHistory.h"
#include "kit/Key.h"
#include "kit/Knob.h"

#include <functional>

// The product's panel controls on top of the generic kit.
namespace skldkit
{
    // A kit key whose popup click (right button or ctrl) goes to `popupHook`; the whole
    // gesture, drag and release included, then never operates the key.
    class PopupKey : public teskkit::Key
    {
    public:
        using teskkit::Key::Key;

        std::function<void()> popupHook;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    protected:
        // A plain press after the button took it, and its release after the button's.
        virtual void pressed() {}
        virtual void released() {}

    private:
        bool swallow = false;
    };

    // Latching footer key (SYNC, LATCH).
    class FootKey : public PopupKey
    {
    public:
        FootKey (const teskkit::KitFonts& fonts, teskkit::Finish finish, juce::String name, juce::String text,
                 juce::Colour accent, bool lamp);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootKey)
    };

    // Momentary key (FIRE): reports press and release instead of toggling.
    class HoldKey : public PopupKey
    {
    public:
        HoldKey (const teskkit::KitFonts& fonts, teskkit::Finish finish, juce::String name, juce::String text,
                 juce::Colour accent);

        std::function<void (bool)> holdHook;
        bool held = false;

    protected:
        void pressed() override;
        void released() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldKey)
    };

    // Choice row (SHAPE, ECHO TIME) with one tooltip per segment.
    class ChoiceKeys : public teskkit::Segmented, public juce::SettableTooltipClient
    {
    public:
        ChoiceKeys (const teskkit::KitFonts& fonts, teskkit::Finish finish, juce::String name, juce::StringArray items,
                    juce::Colour accent);

        std::function<void()> popupHook;
        juce::StringArray segmentTips;
        bool swallow = false;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        juce::String getTooltip() override;

        // The tooltip for a pointer at local x.
        juce::String tooltipAt (int x);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceKeys)
    };

    // The panel's knob: placed around a centre given in the parent, with its own mini
    // drawing, and a burst of wheel steps undoes as one step.
    class RoomKnob : public teskkit::Knob
    {
    public:
        RoomKnob (const teskkit::KitFonts& fonts, teskkit::Finish finish, teskkit::KnobSize size, juce::String label,
                  juce::Colour accent, juce::Point<float> centre, float diameter);

        juce::String label;
        teskkit::KnobSize size;
        float roomDiameter;
        skld::UndoHistory* undoHistory = nullptr;
        juce::Point<float> roomCentre;
        const teskkit::KitFonts& fonts;
        double lastWheelMs = -1.0e9;

        // Milliseconds now; replaceable so the burst rule can be driven without waiting.
        std::function<double()> clock;

        // Wheel steps closer together than this belong to one undo step.
        static constexpr double wheelBurstMs = 650.0;

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool hitTest (int x, int y) override;
        void paint (juce::Graphics&) override;
        void valueChanged() override;

        teskkit::Layout kitLayout() const;

        // Component bounds of a mini knob around a centre in the parent.
        static juce::Rectangle<int> miniBounds (juce::Point<float> centre, float diameter);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomKnob)
    };
}
