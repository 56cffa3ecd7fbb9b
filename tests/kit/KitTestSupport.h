#pragma once

#include "LookTestSupport.h"
#include "kit/KitDraw.h"

#include <gtest/gtest.h>

// Shared by the kit suites: synthesised mouse events and image probes.
namespace kittest
{
    inline juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
    inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }
    inline juce::ModifierKeys ctrlLeft()
    {
        return juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    }

    // A mouse event on `c` at `pos`, as the desktop's main mouse source would send it.
    inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                                   juce::Point<float> downPos, double timeMs = 0, int clicks = 1, bool dragged = false)
    {
        const auto t = juce::Time ((juce::int64) timeMs);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, t, downPos, t,
                                 clicks, dragged);
    }

    inline juce::MouseEvent at (juce::Component& c, float x, float y, juce::ModifierKeys mods = {}, double timeMs = 0)
    {
        return mouse (c, { x, y }, mods, { x, y }, timeMs);
    }

    inline juce::MouseWheelDetails wheelUp (float dy = 1.0f)
    {
        juce::MouseWheelDetails w {};
        w.deltaX = 0;
        w.deltaY = dy;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        return w;
    }

    // The embedded DM Sans pair, as the editor hands it to the kit.
    const teskkit::KitFonts& fonts();

    using looktest::snapshot;

    // Paints `painter` into a cleared ARGB image of w x h logical units at `scale`.
    template <typename Fn>
    juce::Image render (int w, int h, float scale, Fn&& painter, juce::Colour background = juce::Colours::transparentBlack)
    {
        juce::Image img (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), true);
        juce::Graphics g (img);
        g.fillAll (background);
        g.addTransform (juce::AffineTransform::scale (scale));
        painter (g);
        return img;
    }

    // Pixel at logical (x, y) of an image painted at a scale; colour closeness.
    inline juce::Colour pixel (const juce::Image& img, float x, float y, float scale = 1.0f)
    {
        return looktest::at (img, x, y, scale);
    }
    using looktest::near;

    // Redness: how far a pixel leans to the product accent.
    inline int redness (juce::Colour c) { return (int) c.getRed() - ((int) c.getGreen() + (int) c.getBlue()) / 2; }

    const juce::Colour accent { 0xffff3d4a };
}
