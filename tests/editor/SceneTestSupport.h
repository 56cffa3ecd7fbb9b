#pragma once

#include "editor/SceneArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace scenetest
{
// Largest per-channel difference of two same-sized images over an area (all when empty),
// and how many pixels differ at all.
struct Difference
{
    int largest = 0;
    int pixels = 0;
};

inline Difference compare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    Difference d;
    if (area.isEmpty())
        area = a.getBounds();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int diff = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                         std::abs (p.getBlue() - q.getBlue()));
            d.largest = juce::jmax (d.largest, diff);
            d.pixels += diff > 0 ? 1 : 0;
        }
    return d;
}

inline float meanRed (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getRed();
    return (float) (sum / juce::jmax (1, area.getWidth() * area.getHeight()));
}

// The scene as drawn into an image of `size` pixels with `scale` pixels per canvas unit.
inline juce::Image drawScene (SceneArt& art, float scale, juce::Point<float> origin, juce::Point<int> size)
{
    juce::Image image (juce::Image::RGB, size.x, size.y, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    art.draw (g, origin);
    return image;
}

// The editor's seven shades.
inline void addEditorShades (SceneArt& art)
{
    art.shades = { { 168, 332, 150, 0.42f }, { 792, 332, 150, 0.42f }, { 372, 480, 62, 0.40f }, { 480, 480, 62, 0.40f },
                   { 588, 480, 62, 0.40f },  { 168, 488, 110, 0.35f }, { 792, 488, 100, 0.30f } };
}

inline juce::File buildFolder() { return juce::File (SKELDER_BINARY_DIR); }
inline juce::File sourceFolder() { return juce::File (SKELDER_TEST_DATA_DIR).getParentDirectory().getParentDirectory(); }
} // namespace scenetest
