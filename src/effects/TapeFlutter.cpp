#include "effects/TapeFlutter.h"

#include <algorithm>
#include "effects/Hosted.h"

namespace kelvara::hosted
{

namespace fx_TapeFlutter
{
    namespace
    {
        const AlgorithmBase::Description table {
            TapeFlutter::registryKey, 3,
            { "Flutter", "Speed", "Dry/Wet", "" },
            { "", "", "", "" },
            { 0.5f, 0.5f, 1.0f, 0.0f }
        };

        constexpr double twoPi = 6.283185307179586;
        constexpr int ringLength = 1000;
    }

    TapeFlutter::TapeFlutter (HostCallback) : AlgorithmOf (table) {}

    double TapeFlutter::Channel::flutter (double dry, int position, double depth, double speed, std::uint32_t ditherState)
    {
        line[position] = dry;
        const double s = std::sin (phase);
        phase = speed * step + phase;
        if (phase > twoPi)
        {
            phase = phase + (-twoPi);
            // The next cycle's rate factor, between 0.24 and 0.98.
            step = static_cast<double> (ditherState) / 4294967295.0 * 0.74 + 0.24;
        }

        double offset = s * depth + depth;
        // Lies in 0..2 x depth for any sample rate and parameters the system passes; a
        // rate of 0 or a not-a-number parameter would otherwise index outside the ring.
        if (! (offset >= 0.0))
            offset = 0.0;
        // Truncation is the floor here, offset being 0..996, and costs far less.
        const double whole = static_cast<double> (static_cast<int> (offset));
        const double frac = offset - whole;
        const int count = position + static_cast<int> (whole);
        const int a = count < ringLength ? count : count - ringLength;
        const int b = (count < ringLength - 1 ? count : count - ringLength) + 1;
        return (1.0 - frac) * line[a] + frac * line[b];
    }

    template <typename Sample>
    void TapeFlutter::processBlock (Sample** inputs, Sample** outputs, int frames)
    {
        if (frames <= 0)
            return;

        const double rateScale = rateScaleFor (sampleRate);
        double depth = std::min (depthPower.of (parameters[0]) * rateScale * 90.0, 498.0);
        if (! (depth >= 0.0))
            depth = 0.0; // a negative or not-a-number rate

        const double speed = speedCube.of (parameters[1]) * 0.02 / rateScale;
        const float wet = parameters[2];
        const double wetGain = static_cast<double> (wet);

        // Fully wet is the usual setting: its loop skips the mix.
        const auto run = [&] (auto mix) {
            runFrames (inputs, outputs, frames, [&] (double& l, double& r) {
                if (static_cast<unsigned> (writePos) >= static_cast<unsigned> (ringLength - 1))
                    writePos = ringLength - 1;

                const double flutL = left.flutter (l, writePos, depth, speed, ditherStateL);
                const double flutR = right.flutter (r, writePos, depth, speed, ditherStateR);
                mix (l, flutL);
                mix (r, flutR);
                --writePos;
            });
        };

        if (wet == 1.0f)
            run ([] (double& dry, double flut) { dry = flut; });
        else
            run ([wetGain] (double& dry, double flut) { dry = flut * wetGain + dry * (1.0 - wetGain); });
    }

    std::unique_ptr<TapeFlutter> makeInstance (HostCallback callback)
    {
        return std::make_unique<TapeFlutter> (callback);
    }
}

void register_TapeFlutter()
{
    registerHosted<fx_TapeFlutter::TapeFlutter>();
}

} // namespace kelvara::hosted
