/*
 * Saturates a stereo signal along a sine or cosine curve. processBlock turns the parameters into
 * one Shaping per block, then Channels::process applies it frame by frame, left and right together
 * in a Pair. The curve acts on both the sample and an interpolated half-sample point, and the two
 * differences pass through coupled smoothers before rejoining the input. That state carries over
 * from frame to frame, so frames must run in order.
 */
#include "effects/DensitySaturator.h"

#include <algorithm>
#include "effects/Hosted.h"

namespace kelvara::hosted
{

namespace fx_DensitySaturator
{
    namespace
    {
        const AlgorithmBase::Description table {
            DensitySaturator::registryKey, 4,
            { "Density", "Highpass", "Output", "Dry/Wet" },
            { "", "", "", "" },
            { 0.2f, 0.0f, 1.0f, 1.0f }
        };

        constexpr double k = 0.041421356237309505; // sqrt(2) - 1
        constexpr double c = 1.57079633;           // pi/2 to eight decimals, as voiced
        constexpr double g = 0.915965594177219;

        // Parameters within 0..1 (even 1.5) ask for at most 41 folds and a few steps of
        // the blend loop; the limits keep absurd values from stalling the audio thread.
        constexpr int maxFolds = 1024;
        constexpr double blendLoopLimit = 1048576.0;
    }

    // The block's shaping: folds for strong settings, then a blend of a sine (or, for
    // negative density, a 1 - cosine) curve with the signal; high-pass and output level.
    struct DensitySaturator::Shaping
    {
        double strength;
        double blend;
        int folds = 0;
        double iir;
        double output;
        double wet;

        Pair shape (Pair x) const
        {
            // Clamping to c before the sine keeps loud input at the curve's peak instead of
            // folding back down; 0.5 becomes about 0.71, then 0.90 on a second pass.
            for (int i = 0; i < folds; ++i)
                x = signOf (x, sines (atMost (magnitude (x) * c, c)));

            const Pair t = atMost (magnitude (x) * c, c);
            // The sine lifts small values and 1 - cosine lowers them: 0.5 gives about 0.71 or
            // 0.29. At zero strength blend is 0 too, so x passes unchanged.
            const Pair bend = strength > 0.0 ? sines (t) : Pair::both (1.0) - cosines (t);
            return signOf (x, bend * blend) + (1.0 - blend) * x;
        }
    };

    Pair DensitySaturator::Channels::process (Pair in, const Shaping& s)
    {
        // Needs the history before it shifts below; for a constant input the k term cancels and
        // half equals that input.
        const Pair half = ((prev3 - prev2) * k + (prev1 + in)) * 0.5;
        prev3 = prev2;
        prev2 = prev1;
        prev1 = in;

        highpassHalf = s.iir * half + highpassHalf * (1.0 - s.iir);
        // Subtracting the unfiltered half makes the difference also carry the lows that the
        // high-pass removed.
        const Pair halfDiff = s.shape (half - highpassHalf) - half;

        highpassRaw = s.iir * in + highpassRaw * (1.0 - s.iir);
        const Pair diff = s.shape (in - highpassRaw) - in;

        const Pair b1 = (smoothB * g + halfDiff) * g;
        const Pair a1 = (smoothA * g - halfDiff) * g;
        smoothA = a1 + diff;
        smoothB = b1 - diff;
        const Pair sum = b1 + smoothA * g + carry;
        carry = smoothA * g * 0.5;

        // The output level scales only the wet part; the dry share stays at unity.
        return (sum / 1.187 + in) * s.output * s.wet + (1.0 - s.wet) * in;
    }

    DensitySaturator::DensitySaturator (HostCallback) : AlgorithmOf (table) {}

    float DensitySaturator::displayValue (int index)
    {
        return index == 0 ? static_cast<float> (5.0 * static_cast<double> (parameters[0]) - 1.0) : parameters[(size_t) index];
    }

    template <typename Sample>
    void DensitySaturator::processBlock (Sample** inputs, Sample** outputs, int frames)
    {
        const double density = static_cast<double> (parameters[0]) * 5.0 - 1.0;
        double blend = std::fabs (density);
        if (blend > blendLoopLimit)
            blend = blend - (std::ceil (blend) - 1.0); // where subtracting 1 no longer moves it
        // Whole numbers end at 1, not 0: density 4 blends fully, 2.5 gives 0.5.
        while (blend > 1.0)
            blend = blend - 1.0;

        if (frames <= 0)
            return;

        Shaping shaping;
        shaping.strength = density * std::fabs (density);
        shaping.blend = blend;
        // Density 2.5 has strength 6.25 and so 6 folds; negative density gets none.
        for (double n = shaping.strength; n > 1.0 && shaping.folds < maxFolds; n = n - 1.0)
            ++shaping.folds;
        shaping.iir = smoothingCube.of (parameters[1]) / rateScaleFor (sampleRate);
        shaping.output = static_cast<double> (parameters[2]);
        shaping.wet = static_cast<double> (parameters[3]);

        runFrames (inputs, outputs, frames, [&] (double& l, double& r) {
            const Pair out = channels.process (Pair::of (l, r), shaping);
            l = out.left();
            r = out.right();
        });
    }

    std::unique_ptr<DensitySaturator> makeInstance (HostCallback callback)
    {
        return std::make_unique<DensitySaturator> (callback);
    }
}

void register_DensitySaturator()
{
    registerHosted<fx_DensitySaturator::DensitySaturator>();
}

} // namespace kelvara::hosted
