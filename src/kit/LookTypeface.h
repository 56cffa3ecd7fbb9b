#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace tesk
{
// Makes a typeface from font file data held in memory. Data that is not a usable
// scalable font (empty, truncated, garbage, no character map, no family name) gives an
// empty pointer, so the fonts fall back to the system's sans-serif: the framework's own
// loader would crash on such data.
juce::Typeface::Ptr loadTypeface (const void* data, size_t size);

// True when the data opens as a scalable font with a character map and a family name.
bool isUsableFontData (const void* data, size_t size);
} // namespace tesk
