#pragma once

#include "kit/KnobGeometry.h"

namespace teskkit
{
    // Draws a knob: the static layers are rendered once per pixel scale, diameter and
    // finish into cached images; the arc, pointer and rings are drawn as vectors on top.
    class KnobPainter
    {
    public:
        KnobPainter() = default;
        KnobPainter (Finish finishToUse, KnobSize sizeToUse, juce::Colour accentToUse)
            : finish (finishToUse), size (sizeToUse), accent (accentToUse) {}

        Finish finish = pearl;
        KnobSize size = large;
        juce::Colour accent;
        bool centredArc = false;
        float rotaryStart = 1.25f * juce::MathConstants<float>::pi;
        float rotaryEnd = 2.75f * juce::MathConstants<float>::pi;
        juce::Image baseImage, sheenImage;
        juce::Image backdrop;
        juce::Image frostImage;
        bool lightBehind = false;
        float cachedScale = 0, cachedDiameter = 0;
        Finish cachedFinish = graphite;
        float baseSide = 0, sheenSide = 0;
        // Pixels per unit of the cached images: the cache scale, or less where that would
        // make an image side pass maxImageSide.
        float imageScale = 0;

        // Knobs draw at most this wide, and no cached image side passes maxImageSide pixels.
        static constexpr float maxDiameter = 4096.0f;
        static constexpr int maxImageSide = 2048;

        // Times the cached layers were rebuilt; lets tests and benchmarks see cache hits.
        int cacheBuilds = 0;

        void draw (juce::Graphics&, juce::Point<float> centre, float diameter, float proportion, const State&);

        void ensureCache (const KnobGeometry&, float scale);
        void makeFrost (const KnobGeometry&, float scale);
        void paintBase (juce::Graphics&, juce::Point<float>, const KnobGeometry&);
        void paintSheen (juce::Graphics&, juce::Point<float>, const KnobGeometry&);
        void pearlDisc (juce::Graphics&, juce::Point<float>, float radius);
        void paintWindow (juce::Graphics&, juce::Point<float>, float radius);
        void drawArc (juce::Graphics&, juce::Point<float>, const KnobGeometry&, float proportion, const State&);
        void drawPointer (juce::Graphics&, juce::Point<float>, const KnobGeometry&, float proportion, const State&);
        void drawRim (juce::Graphics&, juce::Point<float>, const KnobGeometry&, const State&);

        juce::Colour insideInk() const;

        // The value angle, clockwise from up; a non-finite proportion draws as 0.
        float angleFor (float proportion) const;

        // The scale a cache is built at: far outside any real display is clamped so a host
        // reporting an absurd scale cannot make the images huge.
        static float cacheScale (float scale);
        // The diameter a knob is drawn and cached at: clamped to 0..maxDiameter, 0 when not finite.
        static float cacheDiameter (float diameter);
    };
}
