#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The night scene behind the panel: plain and lit pictures at 1x and 2x, one rescaled
// copy for the last odd pixel scale, and the dark shades laid under the large controls.
// All positions are canvas units of the 960 x 600 panel; a picture covers (0, 40, 960, 504).
class SceneArt
{
public:
    struct Shade
    {
        float x = 0.0f, y = 0.0f, radius = 0.0f, alpha = 0.0f;
    };

    SceneArt();

    // The first embedded resource made from a file of this name, decoded; null if absent.
    static juce::Image image (const juce::String& fileName);

    // The plain picture for a physical pixel scale (a rescaled copy unless it is 1 or 2).
    juce::Image& imageFor (float scale);

    // Paints the scene and the shades with the canvas point `origin` at the context's (0, 0).
    void draw (juce::Graphics& g, juce::Point<float> origin);

    // The lit picture under `area` (canvas units) at `scale` pixels per canvas unit.
    juce::Image litCrop (juce::Rectangle<int> area, float scale) const;
    // The same with the crop's first pixel at any canvas point, `size` pixels large.
    juce::Image litCrop (juce::Point<float> origin, juce::Point<int> size, float scale) const;

    // The context's physical pixel scale, at least 0.25.
    static float physicalScale (juce::Graphics& g);

    // The scale cached images are made at: caches above this would cost hundreds of
    // megabytes on very dense windows, so they stop growing and are drawn scaled instead.
    static constexpr float maxCacheScale = 3.0f;
    static float cacheScale (float physical);

    // size(v): v rounded, results below 2 become 1.
    static int pixels (float v);

    std::vector<Shade> shades;
    juce::Colour accent { 0xffff3d4a };
    juce::Image plain1x, plain2x;
    juce::Image lit1x, lit2x;
    juce::Image cached;
    float cachedScale = -1.0f;
};
