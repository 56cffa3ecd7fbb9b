// Makes the Standalone's desktop icon from the lit scene: the speaker stack under its
// beacon, cropped square, in a rounded tile.
//   skelder-icon OUTPUT.png [SIZE]

#include "editor/SceneArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: skelder-icon OUTPUT.png [SIZE]\n";
        return 2;
    }
    const int size = argc > 2 ? juce::jlimit (16, 1024, juce::String (argv[2]).getIntValue()) : 256;
    juce::ScopedJuceInitialiser_GUI juce;

    const auto scene = SceneArt::image ("siren-lit@2x.jpg");
    if (! scene.isValid())
    {
        std::cerr << "skelder-icon: the scene picture is missing\n";
        return 1;
    }
    // The stack and its lamp, in the 2x picture: the lamp sits at (956, 290).
    const auto k = (float) scene.getWidth() / 960.0f;
    const auto crop = juce::Rectangle<float> (478.0f - 150.0f, 118.0f, 300.0f, 300.0f) * k;

    juce::Image icon (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (icon);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto tile = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size);
        juce::Path rounded;
        rounded.addRoundedRectangle (tile, (float) size * 0.18f);
        g.reduceClipRegion (rounded);
        g.drawImage (scene, tile.getX(), tile.getY(), tile.getWidth(), tile.getHeight(),
                     juce::roundToInt (crop.getX()), juce::roundToInt (crop.getY()),
                     juce::roundToInt (crop.getWidth()), juce::roundToInt (crop.getHeight()));
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (icon, stream))
    {
        std::cerr << "skelder-icon: could not write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
