#include "SceneGenerator.h"

#include <iostream>

// skelder-artgen <output folder> <bold typeface file> [preview folder]
// Writes the editor's scene pictures and wordmark; the committed copies in
// src/resources are this program's output.
int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::cerr << "usage: skelder-artgen <output folder> <bold typeface .ttf> [preview folder]\n";
        return 2;
    }
    juce::MemoryBlock fontData;
    if (! juce::File (argv[2]).loadFileAsData (fontData) || fontData.getSize() < 12)
    {
        std::cerr << "cannot read the typeface " << argv[2] << "\n";
        return 1;
    }
    const auto bold = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    const auto result = artgen::writeAll (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), bold);
    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << "\n";
        return 1;
    }
    if (argc == 4)
    {
        // PNG copies for looking at the pictures with tools that read no JPEG.
        const auto previews = juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]);
        previews.createDirectory();
        const auto scene = artgen::makeScene();
        juce::PNGImageFormat png;
        artgen::writeImage (previews.getChildFile ("siren@1x.png"), scene.plain1x, png);
        artgen::writeImage (previews.getChildFile ("siren-lit@1x.png"), scene.lit1x, png);
        artgen::writeImage (previews.getChildFile ("siren@2x.png"), scene.plain2x, png);
        artgen::writeImage (previews.getChildFile ("siren-lit@2x.png"), scene.lit2x, png);
    }
    return 0;
}
