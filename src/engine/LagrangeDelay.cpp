/*
 * Sizes the ring and turns a delay into the offset and weights pop reads with; positions step
 * backwards, so larger offsets reach older frames.
 */
#include "engine/LagrangeDelay.h"

#include <algorithm>
#include <cmath>

namespace skld
{
    void LagrangeDelay::prepare (int maximumDelaySamples)
    {
        size = std::max (4, maximumDelaySamples + 1);
        frames.assign ((size_t) (2 * (size + guard)), 0.0f);
        readPos = writePos = 0;
    }

    void LagrangeDelay::reset() noexcept
    {
        std::fill (frames.begin(), frames.end(), 0.0f);
        readPos = writePos = 0;
    }

    LagrangeDelay::Tap LagrangeDelay::tapFor (float delaySamples) const noexcept
    {
        const auto upper = (float) maximumDelay();
        const auto delay = delaySamples < 0.0f ? 0.0f : (upper < delaySamples ? upper : delaySamples);

        Tap tap;
        tap.offset = static_cast<int> (std::floor (delay));
        tap.frac = delay - (float) tap.offset;
        // A delay of 5.25 becomes offset 4, fraction 1.25; below 1 the offset must stay at 0.
        if (tap.offset >= 1)
        {
            tap.frac++;
            tap.offset--;
        }

        const auto d1 = tap.frac - 1.f;
        const auto d2 = tap.frac - 2.f;
        const auto d3 = tap.frac - 3.f;
        // c2 to c4 lack the factor frac, which read applies once to their weighted sum.
        tap.c1 = -d1 * d2 * d3 / 6.f;
        tap.c2 = d2 * d3 * 0.5f;
        tap.c3 = -d1 * d3 * 0.5f;
        tap.c4 = d1 * d2 / 6.f;
        return tap;
    }
}
