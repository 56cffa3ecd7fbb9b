#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace tesk
{
// The editor's twelve shared colours; other code names them by entry number.
struct Palette
{
    Palette();

    const juce::Colour& operator[] (size_t entry) const { return entries[entry]; }

    static constexpr size_t size = 12;
    std::array<juce::Colour, size> entries;
};

const Palette& palette();

// A pair of typefaces and the one rule that makes every font of the look.
// Copies share the typefaces; either may be empty.
struct Fonts
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;

    juce::Font get (bool bold, float height, float tracking) const;
};

// One laid-out text of a widget, in its owner's coordinates.
struct TextItem
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    juce::Justification justification { juce::Justification::centred };
    juce::Colour ink;
    bool flag = false;
};

// One laid-out non-text shape: a disc or ring when round, else a rectangle.
struct Shape
{
    juce::Rectangle<float> area;
    bool round = false;
};

// What a widget draws, rebuilt on every call of its owner's layout().
struct Layout
{
    juce::Array<TextItem> texts;
    juce::Array<Shape> shapes;
};

enum class Icon
{
    none = 0,
    menu = 1,
    save = 2,
    previous = 3,
    next = 4,
    undo = 5,
    redo = 6,
    settings = 7,
    help = 8,
    power = 9
};

// Draws every text of the layout in its own font with drawText (no ellipsis), in its own
// ink or in `ink` where one is given.
void drawTexts (juce::Graphics& g, const Layout& layout,
                std::optional<juce::Colour> ink = std::nullopt);

// A body inset by half a pixel so a one-unit outline falls on whole pixels.
juce::Rectangle<float> insetBody (juce::Rectangle<float> bounds);
} // namespace tesk
