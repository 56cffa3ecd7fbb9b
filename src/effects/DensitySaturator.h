#pragma once

#include <memory>
#include "effects/AlgorithmBase.h"
#include "effects/HeldPower.h"
#include "effects/PairSteps.h"

namespace kelvara::hosted::fx_DensitySaturator
{

// Loop saturation: each channel is shaped by the density curve twice, on the input and
// on a half-sample interpolation of it; the differences the shaping makes pass through
// cross-coupled smoothing states and are added back to the dry input.
class DensitySaturator final : public AlgorithmOf<DensitySaturator>
{
public:
    static constexpr const char* registryKey = "DensitySaturator";

    explicit DensitySaturator (HostCallback);

protected:
    float displayValue (int index) override;

private:
    friend class AlgorithmOf<DensitySaturator>;

    template <typename Sample>
    void processBlock (Sample** inputs, Sample** outputs, int frames);

    struct Shaping;

    // Both channels' states side by side: the channels run the same steps, so one vector
    // instruction does each step for both; only the curve's sines go lane by lane.
    struct Channels
    {
        // Inlined into the block loop: as a call it costs a good share of the stage.
        [[gnu::always_inline]] inline Pair process (Pair in, const Shaping& shaping);

        Pair prev3 {}, prev2 {}, prev1 {};
        Pair smoothA {}, smoothB {};
        Pair carry {};
        Pair highpassRaw {};
        Pair highpassHalf {};
    };

    Channels channels;
    HeldPower smoothingCube { 3.0 };
};

std::unique_ptr<DensitySaturator> makeInstance (HostCallback callback);

} // namespace kelvara::hosted::fx_DensitySaturator
