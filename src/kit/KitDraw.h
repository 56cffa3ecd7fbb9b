#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The control kit's shared records and stateless painters. Everything draws in logical
// (component) units on the message thread.
namespace teskkit
{
    // Surface finish of every control; the product uses pearl.
    enum Finish : int
    {
        graphite = 0,
        matte = 1,
        smoke = 2,
        glass = 3,
        pearl = 4,
        pearlGlass = 5
    };

    // Knob size class: drag sensitivity, geometry weight and text sizes.
    enum KnobSize : int
    {
        large = 0,
        small = 1,
        mini = 2
    };

    // Visual state handed to every painter.
    struct State
    {
        bool over = false;
        bool down = false;
        bool disabled = false;
        bool focused = false;
        bool armed = false;
    };

    // The kit's typeface pair; a missing typeface falls back to the default sans-serif.
    struct KitFonts
    {
        juce::Typeface::Ptr regular;
        juce::Typeface::Ptr bold;

        juce::Font get (bool isBold, float height, float kerning) const;
    };

    // The kit's ink table, one shared instance.
    struct Inks
    {
        Inks();
        std::array<juce::Colour, 8> colours;
        juce::Colour operator[] (int index) const noexcept { return colours[(size_t) index]; }
    };

    const Inks& inks();

    // One laid-out text, optionally with a soft halo behind it.
    struct TextItem
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<float> area;
        juce::Justification justification { juce::Justification::centred };
        juce::Colour ink;
        bool halo = false;
        juce::Colour haloInk;

        void draw (juce::Graphics& g) const;
    };

    // What a knob draws as text, plus the bounding squares of its discs.
    struct Layout
    {
        std::vector<TextItem> texts;
        std::vector<juce::Rectangle<float>> rings;
    };

    enum Icon : int
    {
        none = 0,
        play = 1,
        stop = 2,
        download = 3,
        close = 4,
        grip = 5,
        power = 6,
        snowflake = 7,
        block = 8,
        chevronDown = 9,
        dot = 10,
        sineWave = 11,
        triangleWave = 12,
        squareWave = 13,
        rampWave = 14
    };

    // The icon as a fillable path inside the given square; empty for none and unknown values.
    juce::Path iconPath (Icon icon, juce::Rectangle<float> area);

    struct Draw
    {
        static void button (juce::Graphics&, const KitFonts&, Finish, juce::Rectangle<float> area,
                            const juce::String& caption, bool on, const State&, juce::Colour accent,
                            Icon, bool lamp);
        static void keyBody (juce::Graphics&, Finish, juce::Rectangle<float>, bool on, const State&,
                             juce::Colour accent);
        static juce::Colour keyInk (Finish, bool on, const State&, juce::Colour accent);
        static void text (juce::Graphics&, const KitFonts&, const juce::String&, juce::Rectangle<float>,
                          juce::Colour ink, float size);
        static void glassBody (juce::Graphics&, juce::Rectangle<float>, float radius, bool on, const State&,
                               juce::Colour accent, float alpha);
        static void pearlBody (juce::Graphics&, juce::Rectangle<float>, float radius, bool on, const State&,
                               juce::Colour accent, float alpha);
        static juce::Colour accentOnWhite (juce::Colour);
        static void segmented (juce::Graphics&, const KitFonts&, Finish, juce::Rectangle<float>,
                               const juce::StringArray& items, int selected, int hover, const State&,
                               juce::Colour accent, const std::vector<Icon>& icons);

        // The font a one-line caption is drawn in: shrunk to fit `width` less 8, never
        // below 0.72 of `size`.
        static juce::Font captionFont (const KitFonts&, const juce::String& upperCaseText, float width, float size);

        // Caption size of a key of height h.
        static float captionSize (float h);

        // Corner radius of a key or selector body of height h.
        static float cornerRadius (Finish, float h);
    };

    // Helpers shared by the painters.
    namespace paint
    {
        juce::Rectangle<float> inset (juce::Rectangle<float> r, float by);
        juce::Rectangle<float> grown (juce::Rectangle<float> r, float by);
        float deviceScale (juce::Graphics& g);
        float snap (float v, float scale);
        // A finite value, or the fallback.
        inline float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
        void fillVertical (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour top,
                           juce::Colour bottom);
        void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour c);
        void outline (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour c, float thickness);
        void highlightLine (juce::Graphics& g, juce::Rectangle<float> body, float radius, juce::Colour c);
    }
}
