/*
 * Decodes the embedded scene pictures and paints them at the device's pixel scale. draw() measures
 * the scale, caps it with cacheScale(), takes a picture from imageFor() and lays the shades over
 * it. litCrop() cuts pieces out of the lit picture with the same canvas geometry, so a crop lines
 * up with the scene behind it. imageFor() refills a single cache slot, so a reference to that copy
 * keeps its contents until a call with another odd scale.
 */
#include "editor/SceneArt.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
bool near (float a, float b, float tolerance) { return std::abs (a - b) < tolerance; }

// Like Image::rescaled, but onto a cleared picture: the framework leaves an opaque copy
// uncleared, and its edge pixels then blend with whatever memory held.
juce::Image rescale (const juce::Image& source, int width, int height)
{
    juce::Image result (source.getFormat(), width, height, true);
    juce::Graphics g (result);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (source, juce::AffineTransform::scale ((float) width / (float) source.getWidth(),
                                                                  (float) height / (float) source.getHeight()));
    return result;
}
}

SceneArt::SceneArt()
{
    // A missing resource leaves a null image. The drawing code tests isValid() and falls back to
    // the other size.
    plain1x = image ("siren@1x.jpg");
    plain2x = image ("siren@2x.jpg");
    lit1x = image ("siren-lit@1x.jpg");
    lit2x = image ("siren-lit@2x.jpg");
}

juce::Image SceneArt::image (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (fileName != BinaryData::originalFilenames[i])
            continue;
        int size = 0;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        if (data == nullptr || size <= 0)
            return {};
        return juce::ImageCache::getFromMemory (data, size);
    }
    return {};
}

int SceneArt::pixels (float v)
{
    // The cap comes before rounding so the value fits an int. 2.6 gives 3, while 1.4, -5 and NaN
    // give 1.
    const int r = std::isfinite (v) ? juce::roundToInt (juce::jmin (v, 1.0e6f)) : 1;
    return r < 2 ? 1 : r;
}

float SceneArt::physicalScale (juce::Graphics& g)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The floor also keeps a zero scale away from later divisions.
    return std::isfinite (s) ? juce::jmax (s, 0.25f) : 1.0f;
}

float SceneArt::cacheScale (float physical)
{
    return juce::jmin (physical, maxCacheScale);
}

juce::Image& SceneArt::imageFor (float s)
{
    if (plain1x.isValid() && near (s, 1.0f, 0.001f))
        return plain1x;
    if (plain2x.isValid() && near (s, 2.0f, 0.001f))
        return plain2x;
    if (cached.isValid() && std::abs (s - cachedScale) <= 0.001f)
        return cached;

    // Scales above 1 shrink or enlarge the 2x picture: 1.5 makes a 1440 x 756 copy from it. Scales
    // below 1 start from the 1x picture.
    const auto& source = (s > 1.0f && plain2x.isValid()) ? plain2x : (plain1x.isValid() ? plain1x : plain2x);
    cached = source.isValid() ? rescale (source, pixels (960.0f * s), pixels (504.0f * s)) : juce::Image();
    cachedScale = s;
    return cached;
}

void SceneArt::draw (juce::Graphics& g, juce::Point<float> origin)
{
    const float s = physicalScale (g);
    juce::Graphics::ScopedSaveState save (g);

    if (! plain1x.isValid() && ! plain2x.isValid())
    {
        juce::ColourGradient fallback (accent.withMultipliedBrightness (0.34f).withMultipliedSaturation (0.85f),
                                       juce::Point<float> (480.0f, 231.52f) - origin,
                                       juce::Colour (0xff050807), juce::Point<float> (0.0f, 544.0f) - origin, true);
        fallback.addColour (0.55, accent.withMultipliedBrightness (0.13f));
        g.setGradientFill (fallback);
        g.fillRect (juce::Rectangle<float> (0.0f, 40.0f, 960.0f, 504.0f) - origin);
    }
    else
    {
        // Above the cache limit the largest cached copy is drawn enlarged.
        const auto& picture = imageFor (cacheScale (s));
        // k is the picture's own pixels per canvas unit. At a physical scale of 4 the cached copy
        // has 2880 pixels, so k is 3 and the drawing is filtered. At 2 both agree and pixels copy
        // one to one.
        const float k = (float) picture.getWidth() / 960.0f;
        g.setImageResamplingQuality (std::abs (k - s) >= 0.001f ? juce::Graphics::mediumResamplingQuality
                                                                 : juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f);
        // Scaling comes first, so the translation is in canvas units. 40 is the picture's top edge
        // on the canvas.
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / k).translated (-origin.x, 40.0f - origin.y));
    }

    for (const auto& shade : shades)
    {
        const auto c = juce::Point<float> (shade.x, shade.y) - origin;
        juce::ColourGradient grad (juce::Colours::black.withAlpha (shade.alpha), c,
                                   juce::Colours::black.withAlpha (0.0f), c + juce::Point<float> (shade.radius, 0.0f), true);
        // The middle stop bends the falloff: a shade of alpha 0.42 still has 0.252 at 60 % of its
        // radius, where a straight ramp would have 0.168.
        grad.addColour (0.6, juce::Colours::black.withAlpha (0.6f * shade.alpha));
        g.setGradientFill (grad);
        g.fillEllipse (c.x - shade.radius, c.y - shade.radius, 2.0f * shade.radius, 2.0f * shade.radius);
    }
}

juce::Image SceneArt::litCrop (juce::Rectangle<int> area, float s) const
{
    return litCrop (area.getPosition().toFloat(), { pixels ((float) area.getWidth() * s), pixels ((float) area.getHeight() * s) }, s);
}

juce::Image SceneArt::litCrop (juce::Point<float> origin, juce::Point<int> size, float s) const
{
    const auto& source = (s > 1.0f && lit2x.isValid()) ? lit2x : (lit1x.isValid() ? lit1x : lit2x);
    // Cleared ARGB, so parts of a crop outside the picture stay transparent.
    juce::Image result (juce::Image::ARGB, juce::jmax (size.x, 1), juce::jmax (size.y, 1), true);
    if (source.isValid())
    {
        const float k = (float) source.getWidth() / 960.0f;
        juce::Graphics g (result);
        g.setImageResamplingQuality (std::abs (k - s) >= 0.001f ? juce::Graphics::highResamplingQuality
                                                                 : juce::Graphics::lowResamplingQuality);
        // Here the translation is in output pixels, hence the factor s. Origin (290, 150) at scale
        // 2 shifts the picture by (-580, -220).
        g.drawImageTransformed (source, juce::AffineTransform::scale (s / k).translated (-origin.x * s, (40.0f - origin.y) * s));
    }
    return result;
}
