/*
 * Supplies the shared colours and the small helpers through which widgets get their fonts and draw
 * laid-out text. Colours are read from one constant table, and fonts come from a typeface pair
 * with a system fallback.
 */
#include "kit/LookPalette.h"

#include <cmath>

namespace tesk
{
Palette::Palette()
    : entries { juce::Colour (0xff000000u), juce::Colour (0xff1b1b1du), juce::Colour (0xff2a2a2eu),
                juce::Colour (0xff2e2e33u), juce::Colour (0xfff4f4f4u), juce::Colour (0xffa9abb0u),
                juce::Colour (0xff000000u), juce::Colour (0xffff3d4au), juce::Colour (0xffffb020u),
                juce::Colour (0xff121214u), juce::Colour (0xff34353au), juce::Colour (0xff2a2b30u) }
{
}

const Palette& palette()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation, and C++ makes that first call thread-safe.
    static const Palette shared;
    return shared;
}

juce::Font Fonts::get (bool wantBold, float height, float tracking) const
{
    const auto& face = wantBold ? bold : regular;
    // A typeface without a name is one the loader could not make sense of: fall back.
    const bool present = face != nullptr && face->getName().isNotEmpty();
    auto font = present ? juce::Font (face).withHeight (height)
                        : juce::Font (height, wantBold ? juce::Font::bold : juce::Font::plain);
    // Tracking is a proportion of the font height; zero leaves the font as built.
    if (! (tracking == 0.0f))
        font = font.withExtraKerningFactor (tracking);
    return font;
}

void drawTexts (juce::Graphics& g, const Layout& layout, std::optional<juce::Colour> ink)
{
    for (const auto& item : layout.texts)
    {
        g.setColour (ink.value_or (item.ink));
        g.setFont (item.font);
        g.drawText (item.text, item.area, item.justification, false);
    }
}

juce::Rectangle<float> insetBody (juce::Rectangle<float> bounds)
{
    // A width of 0.5 would give -0.5, so sizes stop at zero.
    return { bounds.getX() + 0.5f, bounds.getY() + 0.5f,
             std::max (bounds.getWidth() - 1.0f, 0.0f), std::max (bounds.getHeight() - 1.0f, 0.0f) };
}
} // namespace tesk
