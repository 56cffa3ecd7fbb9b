#pragma once

#include "kit/KitDraw.h"

#include <functional>
#include <vector>

namespace teskkit
{
    // A button painted as a kit key: body, optional lamp, optional icon, caption.
    class Key : public juce::Button
    {
    public:
        Key (const KitFonts& fonts, Finish finish, juce::String name, juce::Colour accent, Icon icon, bool lamp);
        ~Key() override;

        const KitFonts& fonts;
        Finish finish;
        juce::Colour accent;
        Icon icon;
        bool lamp;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        // The area a key or selector body is drawn in: a small gap to its neighbours.
        static juce::Rectangle<float> bodyArea (juce::Rectangle<int> localBounds);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Key)
    };

    // A row of mutually exclusive choices, chosen on release or with the arrow keys.
    class Segmented : public juce::Component
    {
    public:
        Segmented (const KitFonts& fonts, Finish finish, juce::StringArray items, juce::Colour accent);
        ~Segmented() override;

        std::function<void (int)> onChange;
        std::vector<Icon> icons;
        const KitFonts& fonts;
        Finish finish;
        juce::StringArray items;
        juce::Colour accent;
        int selected = 0;
        int hover = -1;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;

        // The segment under local x: 0 for an empty or zero-width row.
        int indexAt (int x) const;

        // Segment index for x across a row of n segments `width` wide, clamped to 0..n-1.
        static int segmentIndex (float x, float width, int n);

    private:
        void choose (int index);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
    };
}
