/*
 * Drives a stereo signal into saturation frame by frame. Per block, the parameters become a list
 * of clipping stages, a filter coefficient and two levels; each sample then runs through filter,
 * limit, stages, output level and mix. Filter state and the slot toggle persist between blocks,
 * while the stages are rebuilt each time.
 */
#include "effects/Drive.h"

#include <algorithm>
#include "effects/Hosted.h"

namespace kelvara::hosted
{

namespace fx_Drive
{
    namespace
    {
        const AlgorithmBase::Description table {
            Drive::registryKey, 4,
            { "Drive", "Highpass", "OutLevel", "Dry/Wet" },
            { "%", " ", " ", " " },
            { 0.0f, 0.0f, 1.0f, 1.0f }
        };
    }

    // The soft-clipping chain for one block: how many fixed stages the drive asks for
    // and the drive left for the final stage.
    struct Drive::Stages
    {
        int count = 0;
        double last = 0.0;

        explicit Stages (double drive) : last (drive)
        {
            // Drive 0..1 needs at most six stages; the cap keeps absurd values from
            // stalling the audio thread.
            while (last > 0.6 && count < 1024)
            {
                // A drive of 1.0 becomes one fixed stage of 0.6 with about 0.4 left; 0.6 or less
                // gives no fixed stage.
                last = last + (-0.6);
                ++count;
            }
        }
    };

    double Drive::shape (double in, double& highpass, double iir, const Stages& stages, float output, float wet)
    {
        highpass = iir * in + highpass * (1.0 - iir);
        double x = in - highpass;

        // Written so that not-a-number passes unchanged.
        x = std::min (x, 1.0);
        x = std::max (x, -1.0);

        for (int i = 0; i < stages.count; ++i)
        {
            const double t = std::fabs (x) * 0.6;
            // Same curve as the final stage with its drive set at 0.6: an input of 1 gives (1 -
            // 0.36) * 1.6 = 1.024.
            x = (x - (x * t) * t) * 1.6;
        }

        // With nothing left to apply, u is 0 and the gain 1, so x passes unchanged.
        const double u = stages.last * std::fabs (x);
        x = (stages.last + 1.0) * (x - (x * u) * u);

        if (output < 1.0f)
            x = x * static_cast<double> (output);
        // The dry part is the raw input, before filter and limit.
        if (wet < 1.0f)
            x = x * static_cast<double> (wet) + in * (1.0 - static_cast<double> (wet));
        return x;
    }


    Drive::Drive (HostCallback) : AlgorithmOf (table) {}

    float Drive::displayValue (int index)
    {
        return index == 0 ? parameters[0] * 100.0f : parameters[(size_t) index];
    }

    template <typename Sample>
    void Drive::processBlock (Sample** inputs, Sample** outputs, int frames)
    {
        if (frames <= 0)
            return;

        // Squaring the doubled parameter spreads 0..1 over 0..4: 0.5 gives 1.0.
        const double doubled = static_cast<double> (parameters[0]) + static_cast<double> (parameters[0]);
        const Stages stages (doubled * doubled);
        const double iir = highpassCube.of (parameters[1]) / rateScaleFor (sampleRate);
        const float output = parameters[2];
        const float wet = parameters[3];

        runFrames (inputs, outputs, frames, [&] (double& l, double& r) {
            // Flipped once per frame, so both channels use the same slot.
            alternate = ! alternate;
            const int slot = alternate ? 1 : 0;
            l = shape (l, highpassL[slot], iir, stages, output, wet);
            r = shape (r, highpassR[slot], iir, stages, output, wet);
        });
    }

    std::unique_ptr<Drive> makeInstance (HostCallback callback)
    {
        return std::make_unique<Drive> (callback);
    }
}

void register_Drive()
{
    registerHosted<fx_Drive::Drive>();
}

} // namespace kelvara::hosted
