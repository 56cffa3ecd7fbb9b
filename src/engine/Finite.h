#pragma once

#include <cmath>

// Guards for the audio path: a non-finite sample never reaches a filter's state, and never
// leaves one. Clearing filter state after the fact is not reliable (JUCE's snap-to-zero is
// a no-op on some processors), so the value is replaced on the way in as well as on the way out.
namespace skld
{
    inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    // One sample through a stateful per-channel filter (anything with processSample (channel, x)).
    template <typename Filter>
    inline float filterFinite (Filter& filter, int channel, float x) noexcept
    {
        return finiteOrZero (filter.processSample (channel, finiteOrZero (x)));
    }
}
