#pragma once

#include <memory>
#include "effects/AlgorithmBase.h"
#include "effects/HeldPower.h"

namespace kelvara::hosted::fx_Drive
{

// Send drive: a one-pole high-pass whose state alternates between two slots sample by
// sample, a hard limit to ±1, soft-clipping stages that multiply with the drive, an
// attenuating output level and a dry/wet mix.
class Drive final : public AlgorithmOf<Drive>
{
public:
    static constexpr const char* registryKey = "Drive";

    explicit Drive (HostCallback);

protected:
    float displayValue (int index) override;

private:
    friend class AlgorithmOf<Drive>;

    template <typename Sample>
    void processBlock (Sample** inputs, Sample** outputs, int frames);

    struct Stages;
    static double shape (double in, double& highpass, double iir, const Stages& stages, float output, float wet);

    double highpassL[2] {};
    double highpassR[2] {};
    bool alternate = true;
    HeldPower highpassCube { 3.0 };
};

std::unique_ptr<Drive> makeInstance (HostCallback callback);

} // namespace kelvara::hosted::fx_Drive
