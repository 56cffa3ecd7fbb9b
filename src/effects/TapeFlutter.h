#pragma once

#include <memory>
#include "effects/AlgorithmBase.h"
#include "effects/HeldPower.h"

namespace kelvara::hosted::fx_TapeFlutter
{

// Tape wobble: a short delay per channel read back at an offset a sine sweeps between
// zero and twice the depth. Every completed sweep cycle takes a new rate from the
// channel's dither state, so the wobble never repeats and the channels drift apart.
class TapeFlutter final : public AlgorithmOf<TapeFlutter>
{
public:
    static constexpr const char* registryKey = "TapeFlutter";

    explicit TapeFlutter (HostCallback);

private:
    friend class AlgorithmOf<TapeFlutter>;

    template <typename Sample>
    void processBlock (Sample** inputs, Sample** outputs, int frames);

    struct Channel
    {
        double line[1002] {};
        double phase = 3.141592653589793;
        double step = 0.5;

        // Inlined into the block loop: as a call it costs a good share of the stage.
        [[gnu::always_inline]] inline double flutter (double dry, int writePos, double depth, double speed,
                                                      std::uint32_t ditherState);
    };

    Channel left, right;
    int writePos = 0;
    HeldPower depthPower { 4.0 }, speedCube { 3.0 };
};

std::unique_ptr<TapeFlutter> makeInstance (HostCallback callback);

} // namespace kelvara::hosted::fx_TapeFlutter
