#pragma once

#include <memory>
#include "effects/AlgorithmBase.h"
#include "effects/AllpassReverbCore.h"

namespace kelvara::hosted::fx_AllpassReverb
{

// Six-type stereo reverb: 26 allpass lines in two banks per channel, shaped in and out,
// with peak gates that fade the wet signal. Parameters: Type (the network), Size (line
// lengths, re-tuned one line per block), Gating (gate release) and Dry/Wet.
// The object holds about 7.5 MB of delay lines: build it on the heap.
class AllpassReverb final : public AlgorithmBase
{
public:
    static constexpr const char* registryKey = "AllpassReverb";

    explicit AllpassReverb (HostCallback);

    void processFloat (float** inputs, float** outputs, int frames) override;
    void processDouble (double** inputs, double** outputs, int frames) override;

    // Type shows the name of its network.
    void writeParamDisplay (int index, char* text) override;

    const ReverbCore& core() const noexcept { return reverb; }

private:
    Parameters current() const noexcept;

    ReverbCore reverb;
};

std::unique_ptr<AllpassReverb> makeInstance (HostCallback callback);

} // namespace kelvara::hosted::fx_AllpassReverb
