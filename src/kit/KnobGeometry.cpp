/*
 * Works out the radii and stroke widths of one knob from its finish, diameter and size class, so
 * that the painter and the text placement use the same numbers. Measures scale from a reference
 * diameter of 160, and the smaller size classes get heavier strokes for their diameter. Every
 * finish but pearlGlass works inwards from the outer edge, taking off the ring and then a gap to
 * reach the body.
 */
#include "kit/KnobGeometry.h"

namespace teskkit
{
    KnobGeometry KnobGeometry::make (Finish finish, float d, KnobSize size)
    {
        KnobGeometry g;
        // A non-finite or negative diameter makes an empty knob rather than poisoning every measure.
        if (! std::isfinite (d) || d < 0)
            d = 0;
        g.diameter = d;

        const float s = d / 160.0f;
        const float w = size == large ? 1.0f : size == small ? 1.18f : 1.55f;
        const bool m = size == mini;
        const float R = d / 2;
        const float sw = s * w;
        using juce::jmax;

        // A ring of one width around the body, with a pointer: the glass and pearl finishes.
        const auto ringedPointer = [&] (float arc, float arcMin, float glow, float bodyGap, float from, float to,
                                        float pointer, float shadow) {
            // Large pearl at diameter 160: the arc is 4 wide, its radius is 80 - 2 - 3 = 75 and
            // the body radius 75 - 2 - 8 = 65. The minimums take over on small knobs, where scaled
            // strokes would become too thin.
            g.arcWidth = jmax (arc * sw, arcMin);
            g.trackWidth = g.arcWidth;
            g.glowWidth = m ? 0 : glow * g.arcWidth;
            g.arcRadius = R - g.arcWidth / 2 - (m ? 0.5f : 3 * s);
            g.bodyRadius = g.arcRadius - g.arcWidth / 2 - jmax (bodyGap * sw, 2.0f);
            g.pointerFrom = from;
            g.pointerTo = to;
            g.pointerWidth = jmax (pointer * sw, 1.5f);
            g.shadowSize = jmax (shadow * s, 3.0f);
        };

        switch (finish)
        {
            case graphite:
                g.arcWidth = jmax (3 * sw, 1.5f);
                // The track is wider than the arc and the radius is taken from the track, so the
                // arc lies inside a groove: 7 against 3 for a large knob of diameter 160.
                g.trackWidth = jmax (4 * sw, 2.0f) + g.arcWidth;
                g.glowWidth = m ? 0 : 2.6f * g.arcWidth;
                g.arcRadius = R - g.trackWidth / 2 - (m ? 0.5f : 2 * s);
                g.bodyRadius = g.arcRadius - g.trackWidth / 2 - jmax (9 * sw, 2.0f);
                g.pointerFrom = 0.5f;
                g.pointerTo = 0.88f;
                g.pointerWidth = g.arcWidth;
                g.shadowSize = jmax (10 * s, 2.0f);
                break;
            case matte:
                g.arcWidth = jmax (7 * sw, 2.5f);
                g.trackWidth = g.arcWidth;
                g.glowWidth = m ? 0 : 2.4f * g.arcWidth;
                g.arcRadius = R - g.arcWidth / 2 - (m ? 0.5f : 5 * s);
                g.bodyRadius = g.arcRadius - g.arcWidth / 2 - jmax (8 * sw, 2.0f);
                g.dotRadius = jmax (4.2f * sw, 1.6f);
                g.shadowSize = jmax (16 * s, 3.0f);
                break;
            case smoke:
                g.arcWidth = jmax (2.6f * sw, 1.5f);
                g.trackWidth = jmax (1.4f * sw, 1.0f);
                g.glowWidth = m ? 0 : 3 * g.arcWidth;
                g.arcRadius = R - (m ? 1.5f : 6 * s);
                g.bodyRadius = g.arcRadius - jmax (6 * s, 1.5f);
                g.dotRadius = jmax (5.5f * sw, 2.0f);
                break;
            case glass:
                ringedPointer (3.2f, 1.6f, 2.4f, 7, 0.74f, 0.93f, 2.6f, 12);
                break;
            case pearl:
                ringedPointer (4, 2.0f, 2, 8, 0.72f, 0.91f, 3, 16);
                break;
            case pearlGlass:
                g.arcWidth = jmax (3.4f * sw, 1.6f);
                g.trackWidth = g.arcWidth;
                g.glowWidth = 0;
                // Here the body comes first and the arc lies on it: at large size and diameter
                // 160, 78 for the body, 72.3 for the arc and 54.6 for the window. The pointer's
                // ends stay zero because the painter derives them from the window and the arc.
                g.bodyRadius = R - (m ? 0.5f : 2 * s);
                g.arcRadius = g.bodyRadius - g.arcWidth / 2 - jmax (4 * sw, 1.5f);
                g.pointerWidth = jmax (2.4f * sw, 1.5f);
                g.shadowSize = jmax (14 * s, 3.0f);
                g.windowRadius = g.bodyRadius * (m ? 0.55f : 0.7f);
                break;
            default:
                return g;
        }

        // Tiny knobs: a radius never goes below zero.
        g.arcRadius = jmax (g.arcRadius, 0.0f);
        // The fixed minimums can add up to more than the radius: a mini pearl knob of diameter 4
        // would get a body radius of -2.5.
        g.bodyRadius = jmax (g.bodyRadius, 0.0f);
        g.windowRadius = jmax (g.windowRadius, 0.0f);
        return g;
    }
}
