// The engine's own delay line, filters and compressor against the juce::dsp classes they
// replace, run side by side on the same signals with parameters moving under them: every
// output sample must carry the same bits, so the rendered sound cannot drift.

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <juce_dsp/juce_dsp.h>
#include "engine/LagrangeDelay.h"
#include "engine/OnePoleHighPass.h"
#include "engine/PeakCompressor.h"
#include "engine/TptStateVariable.h"

namespace
{
    enum class Signal { noiseBursts, sineSweep, fadingTail, nonFinite };

    struct Case
    {
        // Becomes the test's name suffix through the generator lambda below, so it must be unique
        // among the cases and hold only letters, digits and underscores.
        const char* name;
        double rate;
        Signal signal;
    };

    // At 97 samples a block this makes 248 blocks, the last only 41 samples long (247 * 97 =
    // 23959), which is why the loops clamp their end to length.
    constexpr int length = 24000;
    constexpr int block = 97; // parameters move at every block edge

    // Two decorrelated channels of the case's signal.
    std::vector<float> makeSignal (const Case& c, int channel)
    {
        std::mt19937 rng (1234u + (unsigned) channel);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> x ((size_t) length);
        double phase = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const auto t = (double) i / length;
            switch (c.signal)
            {
                case Signal::noiseBursts: // loud and quiet stretches, so envelopes attack and release
                    // Stretches of 1500 samples repeat every 4500: samples 0 to 1499 at 1.8,
                    // beyond full scale, then 0.05, then exact silence from 3000 to 4499.
                    x[(size_t) i] = uniform (rng) * ((i / 1500) % 3 == 0 ? 1.8f : (i / 1500) % 3 == 1 ? 0.05f : 0.0f);
                    break;
                case Signal::sineSweep:
                    // Accumulating the phase keeps the wave continuous while the frequency climbs
                    // from 20 Hz towards 20 kHz: halfway, at t = 0.5, it is about 632 Hz. The
                    // channel index added in the sine below puts the right channel one radian
                    // ahead.
                    phase += 2.0 * 3.141592653589793 * (20.0 * std::pow (1000.0, t)) / c.rate;
                    x[(size_t) i] = (float) (1.2 * std::sin (phase + channel));
                    break;
                case Signal::fadingTail: // decays into the range where state is flushed to zero
                    // The input is exactly zero from sample 400 on, when the envelope has only
                    // fallen to about 0.51; the long decay after that comes from each stage's own
                    // state.
                    x[(size_t) i] = i < 400 ? uniform (rng) : 0.0f;
                    x[(size_t) i] *= (float) std::exp (-t * 40.0);
                    break;
                case Signal::nonFinite:
                    x[(size_t) i] = uniform (rng) * 0.7f;
                    // The left channel gets its NaN one sample before the right, so state leaking
                    // between the channels can show; the infinity below reaches both at once.
                    if (i == 5000 + channel)
                        x[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
                    if (i == 9000)
                        x[(size_t) i] = std::numeric_limits<float>::infinity();
                    break;
            }
        }
        return x;
    }

    std::uint32_t bitsOf (float x)
    {
        // Copying the bytes gives the bit pattern without an aliasing violation, and it tells -0
        // from +0, which a float == would treat as equal.
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    // Counts the samples whose bits differ; reports the first one.
    int differences (const std::vector<float>& expected, const std::vector<float>& actual, const char* what)
    {
        int count = 0;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            // A NaN's sign and payload follow the compiler's operand order, not the arithmetic.
            if (bitsOf (expected[i]) == bitsOf (actual[i]) || (std::isnan (expected[i]) && std::isnan (actual[i])))
                continue;
            // The post-increment lets just the first mismatch add a failure, while later ones are
            // still counted for the caller.
            if (count++ == 0)
                ADD_FAILURE() << what << ": first difference at sample " << i << ": " << expected[i] << " against " << actual[i];
        }
        return count;
    }

    struct Outputs
    {
        std::vector<float> frameworkL, frameworkR, ownL, ownR;
        Outputs() : frameworkL ((size_t) length), frameworkR ((size_t) length), ownL ((size_t) length), ownR ((size_t) length) {}
    };

    // One block through a framework stage and its own counterpart, channel by channel.
    template <typename Framework, typename Own>
    void runBlock (Framework& framework, Own& own, const std::vector<float>& inL, const std::vector<float>& inR,
                   int start, Outputs& out)
    {
        for (int i = start; i < std::min (start + block, length); ++i)
        {
            const auto k = (size_t) i;
            out.frameworkL[k] = framework.processSample (0, inL[k]);
            out.frameworkR[k] = framework.processSample (1, inR[k]);
            // The own stage takes both channels in one call and works in place, so the inputs are
            // copied into the output slots first; the framework stage takes one channel at a time
            // and returns the result.
            out.ownL[k] = inL[k];
            out.ownR[k] = inR[k];
            skld::lanes::processFrame (own, out.ownL[k], out.ownR[k]);
        }
    }

    const juce::dsp::ProcessSpec specFor (double rate) { return { rate, (juce::uint32) block, 2 }; }

    // Own carries its response as a template argument while the framework filter gets it at run
    // time, so the caller must pass a type that matches Own.
    template <typename Framework, typename Own>
    Outputs runSvf (const Case& c, const std::vector<float>& inL, const std::vector<float>& inR,
                    juce::dsp::StateVariableTPTFilterType type)
    {
        Framework framework;
        Own own;
        framework.prepare (specFor (c.rate));
        framework.setType (type);
        own.prepare (c.rate);

        std::mt19937 rng (99u);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        Outputs out;
        for (int start = 0; start < length; start += block)
        {
            // Cut-offs from 10 Hz to 0.45 fs on a log scale, the resonance now and then.
            const auto hz = 10.0f * std::pow (0.045f * (float) c.rate, unit (rng));
            // Both filters get the very same float. At 48 kHz the base 0.045 * 48000 = 2160 turns
            // a draw of 0.5 into 10 * sqrt (2160), about 465 Hz, and a draw near 1 into nearly
            // 21600 Hz.
            framework.setCutoffFrequency (hz);
            own.setCutoff (hz);
            if (start % (5 * block) == 0)
            {
                // The first block uses 1 / sqrt (2) without drawing a number; from then on every
                // fifth block draws a value from 0.3 up to 4.3.
                const auto q = start == 0 ? 0.70710677f : 0.3f + 4.0f * unit (rng);
                framework.setResonance (q);
                own.setResonance (q);
            }

            for (int i = start; i < std::min (start + block, length); ++i)
            {
                const auto k = (size_t) i;
                out.frameworkL[k] = framework.processSample (0, inL[k]);
                out.frameworkR[k] = framework.processSample (1, inR[k]);
                auto l = inL[k], r = inR[k];
                skld::lanes::processFrame (own, l, r);
                out.ownL[k] = l;
                out.ownR[k] = r;
            }
            // processSample leaves denormal state to the caller, so the framework filter is
            // flushed here once a block. The own filter must flush at the same sample, or the two
            // tails would part once one state is zeroed and the other is not.
            framework.snapToZero();
            own.flushState();
        }
        return out;
    }

    void expectSame (const Outputs& o, const char* what)
    {
        EXPECT_EQ (differences (o.frameworkL, o.ownL, what), 0) << what << " left";
        EXPECT_EQ (differences (o.frameworkR, o.ownR, what), 0) << what << " right";
    }

    class OwnDspStages : public ::testing::TestWithParam<Case> {};
}

TEST_P (OwnDspStages, MatchTheFrameworkBitForBit)
{
    const auto& c = GetParam();
    const auto inL = makeSignal (c, 0);
    const auto inR = makeSignal (c, 1);

    expectSame (runSvf<juce::dsp::StateVariableTPTFilter<float>, skld::TptStateVariable<skld::SvfResponse::highPass>> (
                    c, inL, inR, juce::dsp::StateVariableTPTFilterType::highpass),
                "state-variable high-pass");
    expectSame (runSvf<juce::dsp::StateVariableTPTFilter<float>, skld::TptStateVariable<skld::SvfResponse::lowPass>> (
                    c, inL, inR, juce::dsp::StateVariableTPTFilterType::lowpass),
                "state-variable low-pass");

    {
        // First-order high-pass: the cut-off moves every block, the rate is set after it.
        juce::dsp::FirstOrderTPTFilter<float> framework;
        skld::OnePoleHighPass own;
        framework.setType (juce::dsp::FirstOrderTPTFilterType::highpass);
        framework.setCutoffFrequency (10.0f);
        own.setCutoff (10.0f);
        framework.prepare (specFor (c.rate));
        own.prepare (c.rate);
        Outputs out;
        for (int start = 0; start < length; start += block)
        {
            // The first block keeps the 10 Hz set before prepare, so it tests that preparing
            // recomputes the filter for the new rate. Later cut-offs wander between 5 and 4004 Hz:
            // start 97 gives 5 + 679 = 684 Hz, start 582 gives 5 + 4074 % 4000 = 79 Hz.
            if (start > 0)
            {
                const auto hz = 5.0f + (float) ((start * 7) % 4000);
                framework.setCutoffFrequency (hz);
                own.setCutoff (hz);
            }
            runBlock (framework, own, inL, inR, start, out);
            framework.snapToZero();
            own.flushState();
        }
        expectSame (out, "first-order high-pass");
    }

    {
        // Compressor: the two limiter settings the engine uses, then ordinary compression
        // with settings changing every few blocks.
        struct Setting { float thresholdDb, ratio, attackMs, releaseMs; };
        // The fourth entry holds edge values: ratio 1, which asks for no gain reduction, a zero
        // attack and a release far shorter than one sample.
        const Setting settings[] = { { 0.0f, 1000.0f, 0.001f, 100.0f }, { -1.5f, 1000.0f, 0.001f, 60.0f },
                                     { -20.0f, 4.0f, 5.0f, 250.0f }, { -6.0f, 1.0f, 0.0f, 0.0005f },
                                     { -40.0f, 20.0f, 0.5f, 10.0f } };
        juce::dsp::Compressor<float> framework;
        skld::PeakCompressor own;
        framework.prepare (specFor (c.rate));
        own.prepare (c.rate);
        Outputs out;
        for (int start = 0, b = 0; start < length; start += block, ++b)
        {
            // Settings change every 50 blocks, or 4850 samples, so the 248 blocks visit each of
            // the five entries once. Nothing is reset in between: the envelope carries over from
            // one setting to the next, and that has to match too.
            if (b % 50 == 0)
            {
                const auto& s = settings[(size_t) (b / 50) % std::size (settings)];
                framework.setThreshold (s.thresholdDb);
                framework.setRatio (s.ratio);
                framework.setAttack (s.attackMs);
                framework.setRelease (s.releaseMs);
                own.configure (s.thresholdDb, s.ratio, s.attackMs, s.releaseMs);
            }
            runBlock (framework, own, inL, inR, start, out);
        }
        expectSame (out, "compressor");
    }

    {
        // Delay line, read in chunks and then fed the chunk back, as the echo loop does:
        // held delays (whole, fractional, under one sample, past the end) and glides.
        constexpr int maxDelay = 600;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> framework;
        skld::LagrangeDelay own;
        framework.setMaximumDelayInSamples (maxDelay);
        framework.prepare (specFor (c.rate));
        own.prepare (maxDelay);

        const float held[] = { 37.0f, 12.25f, 0.4f, 1.0f, 2.999f, 599.5f, 600.0f, 900.0f, 0.0f, 250.125f };
        Outputs out;
        for (int start = 0, b = 0; start < length; start += block, ++b)
        {
            const int n = std::min (block, length - start);
            // The whole chunk is read before anything of it is written. With a delay shorter than
            // the chunk, later reads reach slots not yet refilled, so the two lines must agree on
            // what was left there as well.
            for (int i = 0; i < n; ++i)
            {
                const auto k = (size_t) (start + i);
                float dL, dR;
                if (b % 4 == 3) // a glide across the whole range, the channels apart
                {
                    // Left rises from 0.05 to about 603.8 samples while right falls from 610 to
                    // about 574.8, so both spend part of the block past the 600 maximum.
                    dL = 0.05f + 610.0f * (float) i / (float) n;
                    dR = 610.0f - 0.37f * (float) (i * i) / (float) n;
                }
                else
                {
                    dL = held[(size_t) b % std::size (held)];
                    dR = held[(size_t) (b + 3) % std::size (held)];
                }
                out.frameworkL[k] = framework.popSample (0, dL);
                out.frameworkR[k] = framework.popSample (1, dR);
                own.pop (own.tapFor (dL), own.tapFor (dR), out.ownL[k], out.ownR[k]);
            }
            for (int i = 0; i < n; ++i)
            {
                const auto k = (size_t) (start + i);
                // Each side feeds the other at half gain. The framework and the own line are each
                // fed from their own outputs, so a difference would circulate instead of vanishing
                // after one sample.
                const auto l = inL[k] + 0.5f * out.frameworkR[k];
                const auto r = inR[k] + 0.5f * out.frameworkL[k];
                framework.pushSample (0, l);
                framework.pushSample (1, r);
                own.push (inL[k] + 0.5f * out.ownR[k], inR[k] + 0.5f * out.ownL[k]);
            }
            // Block 150 ends at sample 14646, after the NaN and infinity of the nonFinite case, so
            // the reset must clear those from the buffers as well; the remaining blocks then check
            // a line started over.
            if (b == 150)
            {
                framework.reset();
                own.reset();
            }
        }
        expectSame (out, "Lagrange delay line");
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsAndRates, OwnDspStages,
                          ::testing::Values (Case { "noise_44k1", 44100.0, Signal::noiseBursts },
                                             Case { "sweep_48k", 48000.0, Signal::sineSweep },
                                             Case { "tail_48k", 48000.0, Signal::fadingTail },
                                             Case { "nan_96k", 96000.0, Signal::nonFinite },
                                             Case { "noise_192k", 192000.0, Signal::noiseBursts },
                                             Case { "sweep_192k", 192000.0, Signal::sineSweep }),
                          [] (const auto& info) { return std::string (info.param.name); });
