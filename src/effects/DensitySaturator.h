#pragma once

#include <memory>
#include "effects/AlgorithmBase.h"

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

    struct Channel
    {
        // Inlined into the block loop: as a call it costs a good share of the stage.
        [[gnu::always_inline]] inline double process (double in, const Shaping& shaping);

        double prev3 = 0.0, prev2 = 0.0, prev1 = 0.0;
        double smoothA = 0.0, smoothB = 0.0;
        double carry = 0.0;
        double highpassRaw = 0.0;
        double highpassHalf = 0.0;
    };

    Channel left, right;
};

std::unique_ptr<DensitySaturator> makeInstance (HostCallback callback);

} // namespace kelvara::hosted::fx_DensitySaturator
