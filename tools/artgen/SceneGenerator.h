#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints the editor's scene pictures and the maker's wordmark, deterministically.
namespace artgen
{
constexpr int wordmarkWidth = 987, wordmarkHeight = 101;
constexpr const char* wordmarkFile = "kelvara-wordmark-white.png";
constexpr float jpegQuality = 0.9f;

struct Scene
{
    juce::Image plain1x, plain2x, lit1x, lit2x;
};

Scene makeScene();
juce::Image makeWordmark (juce::Typeface::Ptr bold);
bool writeImage (const juce::File& file, const juce::Image& image, juce::ImageFileFormat& format);
// Writes the four scene pictures and the wordmark into the folder.
juce::Result writeAll (const juce::File& folder, juce::Typeface::Ptr bold);
}
