#pragma once

#include "kit/LookPalette.h"
#include "kit/LookTypeface.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace looktest
{
// An embedded resource found by its file name, as the editor finds it.
inline const char* resource (const char* fileName, int& size)
{
    size = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (juce::String (BinaryData::originalFilenames[i]) == fileName)
            return BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
    return nullptr;
}

// The two embedded typefaces, loaded once the way the editor loads them.
inline const tesk::Fonts& dmSans()
{
    static const tesk::Fonts fonts = []
    {
        tesk::Fonts f;
        int size = 0;
        if (const auto* data = resource ("DMSans-Regular.ttf", size))
            f.regular = tesk::loadTypeface (data, (size_t) size);
        if (const auto* data = resource ("DMSans-Bold.ttf", size))
            f.bold = tesk::loadTypeface (data, (size_t) size);
        return f;
    }();
    return fonts;
}

inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// Pixel at logical coordinates (x, y) of an image painted at `scale`.
inline juce::Colour at (const juce::Image& image, float x, float y, float scale = 1.0f)
{
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// A colour painted over another at the given alpha, as the renderer blends it.
inline juce::Colour over (juce::Colour background, juce::Colour top, float alpha)
{
    return background.overlaidWith (top.withMultipliedAlpha (alpha));
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p,
                                 juce::ModifierKeys mods = {}, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, p, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &c, &c, now, p, now, clicks, false);
}
} // namespace looktest
