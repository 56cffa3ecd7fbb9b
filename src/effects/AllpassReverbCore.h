#pragma once

// The reverb's signal path without the hosting layer: block-start values and line
// re-tuning, the per-sample input stage (guard, peak gates, sine shaping), the selected
// network and the output stage (cosine shaping, gated wet/dry mix), for both precisions.

#include "effects/AllpassReverbLines.h"
#include "effects/HeldPower.h"

#include <cstdint>

namespace kelvara::hosted::fx_AllpassReverb
{

// The four parameter values in index order: Type, Size, Gating, Dry/Wet.
struct Parameters
{
    float type = 0.0f;
    float size = 0.5f;
    float gating = 0.0f;
    float dryWet = 0.5f;
};

// Network selected by a Type value: 0..5, or -1 (no network) for anything outside.
int networkFor (float type) noexcept;

// Display name of a network index; null outside 0..5.
const char* networkName (int network) noexcept;

class ReverbCore
{
public:
    // One block of two channels; inputs and outputs may be the same buffers. The block
    // start (tuning step included) also runs for frames <= 0. The dither states advance
    // once per sample; the float path ends each sample with the output dither.
    void process (const Parameters& p, const float* const* inputs, float* const* outputs, int frames,
                  std::uint32_t& ditherL, std::uint32_t& ditherR) noexcept;
    void process (const Parameters& p, const double* const* inputs, double* const* outputs, int frames,
                  std::uint32_t& ditherL, std::uint32_t& ditherR) noexcept;

    const Lines& lines() const noexcept { return network; }
    double gateLeft() const noexcept    { return gateL; }
    double gateRight() const noexcept   { return gateR; }

private:
    struct Block
    {
        int type;
        double size, gating, boost, wet, dryness;
    };

    Block begin (const Parameters& p) noexcept;

    template <typename Sample>
    void run (const Parameters& p, const Sample* const* inputs, Sample* const* outputs, int frames,
              std::uint32_t& ditherL, std::uint32_t& ditherR) noexcept;

    // Gating's cube, held between blocks: hosts mostly hold it, and the power costs as
    // much as a few samples of the input stage.
    HeldPower gatingCube { 3.0 };

    Lines network;
    double gateL = 1.0;
    double gateR = 1.0;

    // Per-chunk working values of the input stage.
    Pair shaped[Lines::chunk] {};
    Pair guarded[Lines::chunk] {};
    Pair gates[Lines::chunk] {};
    double roomWetness[Lines::chunk] {};
};

} // namespace kelvara::hosted::fx_AllpassReverb
