#include "effects/AllpassReverbCore.h"

#include "effects/AlgorithmBase.h"

#include <algorithm>
#include <cmath>

namespace kelvara::hosted::fx_AllpassReverb
{

namespace
{
// Odd sine saturation of the driven input.
inline double shapeIn (double x) noexcept
{
    return x > 0 ? std::sin (std::fabs (x)) : -std::sin (std::fabs (x));
}

// Odd cosine softening of the network output.
inline double shapeOut (double y) noexcept
{
    return y > 0 ? y - (1.0 - std::cos (y)) : y + (1.0 - std::cos (y));
}

inline void store (double value, double& out, std::uint32_t& state) noexcept
{
    out = value;
    advanceDither (state);
}

inline void store (double value, float& out, std::uint32_t& state) noexcept
{
    out = ditherToFloat (value, state);
}
} // namespace

int networkFor (float type) noexcept
{
    // Values far outside 0..1 (or NaN) would overflow the conversion: they select nothing.
    const double scaled = (double) type * 5.999;
    return scaled > -1.0 && scaled < (double) networkCount ? (int) scaled : -1;
}

const char* networkName (int network) noexcept
{
    static const char* const names[networkCount] = { "Chamber", "Spring", "Tiled", "Room", "Stretch", "Cavern" };
    return network >= 0 && network < networkCount ? names[network] : nullptr;
}

ReverbCore::Block ReverbCore::begin (const Parameters& p) noexcept
{
    const double size = (double) p.size, dryWet = (double) p.dryWet;

    Block b;
    b.type = networkFor (p.type);
    b.size = size * size * 1.9 + 0.1;
    b.gating = gatingCube.of (p.gating) * 8e-5;
    b.boost = 0.5 + dryWet * 0.5;
    b.wet = dryWet;
    b.dryness = 1.0 - dryWet;

    if (b.gating == 0.0)
        gateL = gateR = 1.0;

    network.requestTuning (b.size);
    network.tuningStep();
    return b;
}

template <typename Sample>
void ReverbCore::run (const Parameters& p, const Sample* const* inputs, Sample* const* outputs, int frames,
                      std::uint32_t& ditherL, std::uint32_t& ditherR) noexcept
{
    const Block b = begin (p);
    if (frames <= 0)
        return;

    // The Room network weights its sum by the right gate's wet share of the sample before.
    double wetness = b.wet;

    for (int start = 0; start < frames; start += Lines::chunk)
    {
        const int n = std::min (Lines::chunk, frames - start);

        // Input stage for the whole chunk first (it reads every input before any output
        // is written, so in-place buffers are safe). The guards use each sample's dither
        // state before its advance, which the output stage performs.
        std::uint32_t sL = ditherL, sR = ditherR;
        for (int i = 0; i < n; ++i)
        {
            const double inL = guardInput ((double) inputs[0][start + i], sL);
            const double inR = guardInput ((double) inputs[1][start + i], sR);
            advanceDither (sL);
            advanceDither (sR);

            gateL = std::min (1.0, std::max (std::fabs (2.0 * inL), gateL - b.gating));
            gateR = std::min (1.0, std::max (std::fabs (2.0 * inR), gateR - b.gating));

            guarded[i] = Pair::of (inL, inR);
            gates[i] = Pair::of (gateL, gateR);
            shaped[i] = Pair::of (shapeIn (b.boost * inL), shapeIn (b.boost * inR));
            roomWetness[i] = wetness;
            wetness = gateR * b.wet;
        }

        if (b.type == spring)
            network.runSpring (shaped, n);
        else if (b.type >= 0)
            for (int i = 0; i < n; ++i)
                shaped[i] = network.runSample (b.type, shaped[i], guarded[i], b.dryness, roomWetness[i]);

        for (int i = 0; i < n; ++i)
        {
            const Pair y = Pair::of (shapeOut (shaped[i].left()), shapeOut (shaped[i].right())) / b.boost;
            const Pair g = gates[i] * b.wet;
            const Pair out = g * y + guarded[i] * (Pair::both (1.0) - g);
            store (out.left(), outputs[0][start + i], ditherL);
            store (out.right(), outputs[1][start + i], ditherR);
        }
    }
}

void ReverbCore::process (const Parameters& p, const float* const* inputs, float* const* outputs, int frames,
                          std::uint32_t& ditherL, std::uint32_t& ditherR) noexcept
{
    run (p, inputs, outputs, frames, ditherL, ditherR);
}

void ReverbCore::process (const Parameters& p, const double* const* inputs, double* const* outputs, int frames,
                          std::uint32_t& ditherL, std::uint32_t& ditherR) noexcept
{
    run (p, inputs, outputs, frames, ditherL, ditherR);
}

} // namespace kelvara::hosted::fx_AllpassReverb
