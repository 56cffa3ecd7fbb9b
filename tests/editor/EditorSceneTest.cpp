#include "core/PluginProcessor.h"
#include "editor/TeskEditor.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

// The siren view inside the whole window, with the beacon lit and its beams turning: the
// light ends before the view's edges at every window width and display density, so the
// rows and columns just inside the view are no brighter than the window without the view.
TEST (EditorScene, BeaconLightEndsBeforeTheSirenViewsEdgesAtEverySize)
{
    TempConfig config;
    SKLDProcessor processor;
    TeskEditor editor (processor);
    auto& view = editor.content.subject;

    for (const int width : { 720, 960, 1440, 1920 })
    {
        editor.setSize (width, width * 5 / 8);
        // The window around the view, in whole window units.
        const auto onWindow = (view.getBounds().toFloat() * ((float) width / 960.0f)).getSmallestIntegerContainer().expanded (4);
        for (const float density : { 1.0f, 2.0f })
        {
            const float s = density * (float) width / 960.0f;
            view.setVisible (false);
            const auto behind = editor.createComponentSnapshot (onWindow, true, density);
            view.setVisible (true);

            // The view's device pixels in the snapshot, less those its edges share with what
            // is around it.
            const auto area = view.getBounds().toFloat() * s - onWindow.getPosition().toFloat() * density;
            const auto inside = juce::Rectangle<float>::leftTopRightBottom (std::ceil (area.getX()), std::ceil (area.getY()),
                                                                          std::floor (area.getRight()), std::floor (area.getBottom()))
                                    .toNearestInt();
            const int rim = juce::roundToInt (2 * s);
            const juce::Rectangle<int> rims[] = { inside.withHeight (rim), inside.withTrimmedTop (inside.getHeight() - rim),
                                                  inside.withWidth (rim), inside.withTrimmedLeft (inside.getWidth() - rim) };

            for (const int frame : { 0, 4, 9, 13, 17 })
            {
                view.litStep = 8;
                view.beamFrame = frame;
                const auto shown = editor.createComponentSnapshot (onWindow, true, density);
                int brighter = 0;
                for (const auto& r : rims)
                    for (int y = r.getY(); y < r.getBottom(); ++y)
                        for (int x = r.getX(); x < r.getRight(); ++x)
                        {
                            const auto p = shown.getPixelAt (x, y), q = behind.getPixelAt (x, y);
                            brighter = juce::jmax (brighter, p.getRed() - q.getRed(), p.getGreen() - q.getGreen(),
                                                   p.getBlue() - q.getBlue());
                        }
                EXPECT_LE (brighter, 3) << width << " wide at " << density << "x, frame " << frame;
            }
        }
    }
}
