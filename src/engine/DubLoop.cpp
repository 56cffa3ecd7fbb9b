/*
 * Runs a stereo feedback delay whose echoes are coloured again on every pass. process works in
 * chunks: readEchoes fetches delayed samples, runChain puts them through flutter, density, filters
 * and limiter, and the result goes both to the output and, scaled by the feedback and added to the
 * input, back into the delay line. set only moves the smoothers' targets, which the chunks then
 * approach; snap jumps to them at once. prepare has to come before process, because it sizes the
 * delay line and the scratch buffer.
 */
#include "engine/DubLoop.h"

#include <algorithm>
#include <cmath>

namespace skld
{
    namespace
    {
        constexpr float butterworthQ = 0.70710677f;
        // A delay in motion bends the pitch of the echoes; its ramp is four times as long as that
        // of the other settings.
        constexpr double delayRampSeconds = 0.2;
        constexpr double settingRampSeconds = 0.05;
        constexpr double shortestDelay = 8.0;

        // A setting that is not a number leaves the previous target in place.
        template <typename Smoother, typename Value>
        void aim (Smoother& smoother, Value target)
        {
            if (std::isfinite (target))
                smoother.setTargetValue (target);
        }

        template <typename Smoother>
        void jumpToTarget (Smoother& smoother)
        {
            smoother.setCurrentAndTargetValue (smoother.getTargetValue());
        }
    }

    // Either effect may be null; reset and runChain test for that and leave the stage out.
    DubLoop::DubLoop (const juce::String& scope, const juce::String& pathPrefix)
        : flutterFx (detail::makeHostedEffect ("TapeFlutter", scope, pathPrefix + ".wobble")),
          densityFx (detail::makeHostedEffect ("DensitySaturator", scope, pathPrefix + ".saturation"))
    {
        highPass.setResonance (butterworthQ);
        lowPass.setResonance (butterworthQ);
    }

    DubLoop::~DubLoop() = default;

    void DubLoop::prepare (double newSampleRate, int /*maxBlock*/, double maxSeconds)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        // Two seconds at 48000 Hz give 96000 samples. The floor of 8 keeps the upper bound in
        // heldDelay from falling below its lower one.
        maxDelaySamples = std::max (shortestDelay, std::ceil (std::max (maxSeconds, 0.0) * sampleRate));

        delayLine.prepare ((int) maxDelaySamples + 8);
        highPass.prepare (sampleRate);
        lowPass.prepare (sampleRate);
        loopLimiter.prepare (sampleRate);

        highPass.setResonance (butterworthQ);
        lowPass.setResonance (butterworthQ);
        loopLimiter.configure (0.0f, 1000.0f, 0.001f, 100.0f);

        // The loop runs in chunks of its own: the scratch holds one chunk, not a host block.
        scratch.setSize (2, chunkLimit);

        delayL.reset (sampleRate, delayRampSeconds);
        delayR.reset (sampleRate, delayRampSeconds);
        for (auto* s : { &hpHz, &lpHz })
            s->reset (sampleRate, settingRampSeconds);
        for (auto* s : { &density, &densityOutDiv, &flutter })
            s->reset (sampleRate, settingRampSeconds);

        // Comes last because it also hands the new sample rate and the fixed parameters to the
        // effects.
        reset();
    }

    // Rebuilds both effects, which is not real-time safe, so this does not belong on the audio
    // thread. The smoothers keep their values and targets.
    void DubLoop::reset()
    {
        delayLine.reset();
        highPass.reset();
        lowPass.reset();
        loopLimiter.reset();

        // A reset rebuilds each algorithm from its seed; rate and fixed parameters go again.
        for (auto* fx : { flutterFx.get(), densityFx.get() })
        {
            if (fx != nullptr)
            {
                fx->reset();
                fx->setSampleRate (sampleRate);
            }
        }

        if (flutterFx != nullptr)
            flutterFx->setParameter (2, 1.0f); // fully wet

        if (densityFx != nullptr)
        {
            densityFx->setParameter (1, 0.0f); // Highpass off
            densityFx->setParameter (3, 1.0f); // fully wet
        }

        sentFlutter.forget();
        sentDensity.forget();
    }

    // The mean delay that the flutter adds: its sweep runs from zero to twice this depth. The
    // fourth power, the factor 90 and the ceiling of 498 must match TapeFlutter::processBlock, or
    // the echoes drift off their set time. An amount of 0.5 at 44100 Hz gives 5.625 samples.
    double DubLoop::flutterDelay (float amount) const noexcept
    {
        const double f = amount;
        return std::min (498.0, sampleRate / 44100.0 * (f * f * f * f) * 90.0);
    }

    void DubLoop::set (const LoopSettings& s)
    {
        // Has to precede the delays, which are shortened according to this target. If the setting
        // is not a number, they use the target already held.
        if (std::isfinite (s.flutter))
            flutter.setTargetValue (juce::jlimit (0.0f, 1.0f, s.flutter));
        if (std::isfinite (s.flutterSpeed))
            flutterSpeed = juce::jlimit (0.0f, 1.0f, s.flutterSpeed);

        // The flutter adds its depth to every pass, so the line is shortened by as much.
        const auto depth = flutterDelay (flutter.getTargetValue());
        // With a depth of 5.625, a requested 1000 samples becomes 994.375. A request that is not a
        // number passes through the limits unchanged and is then dropped by aim.
        const auto heldDelay = [this, depth] (double samples) {
            return juce::jlimit (shortestDelay, maxDelaySamples, samples - depth);
        };
        aim (delayL, heldDelay (s.delayL));
        aim (delayR, heldDelay (s.delayR));

        const auto rate = (float) sampleRate;
        aim (hpHz, juce::jlimit (10.0f, 0.2f * rate, s.hpHz));
        aim (lpHz, juce::jlimit (200.0f, 0.45f * rate, s.lpHz));

        aim (density, juce::jlimit (0.0f, 1.0f, s.density));
        // The floor keeps the division in runChain away from zero.
        aim (densityOutDiv, juce::jmax (s.densityOutDiv, 0.1f));
        pingPong = s.pingPong;
    }

    void DubLoop::snap()
    {
        jumpToTarget (delayL);
        jumpToTarget (delayR);
        jumpToTarget (hpHz);
        jumpToTarget (lpHz);
        jumpToTarget (density);
        jumpToTarget (densityOutDiv);
        jumpToTarget (flutter);
        // The filters hold cutoffs of their own, so they are set here as well as the smoothers.
        highPass.setCutoff (hpHz.getCurrentValue());
        lowPass.setCutoff (lpHz.getCurrentValue());
    }

    void DubLoop::readEchoes (float* left, float* right, int n) noexcept
    {
        if (! delayL.isSmoothing() && ! delayR.isSmoothing())
        {
            // Held delays: the interpolation weights are worked out once for the chunk.
            const auto tapL = delayLine.tapFor ((float) delayL.getTargetValue());
            const auto tapR = delayLine.tapFor ((float) delayR.getTargetValue());
            for (int i = 0; i < n; ++i)
                delayLine.pop (tapL, tapR, left[i], right[i]);
            return;
        }

        // One moving delay is enough to bring both channels here; a held one simply keeps
        // returning its target.
        for (int i = 0; i < n; ++i)
        {
            const auto tapL = delayLine.tapFor ((float) delayL.getNextValue());
            const auto tapR = delayLine.tapFor ((float) delayR.getNextValue());
            delayLine.pop (tapL, tapR, left[i], right[i]);
        }
    }

    void DubLoop::process (const float* inL, const float* inR, const float* feedback, float* outL, float* outR, int n)
    {
        auto* echoL = scratch.getWritePointer (0);
        auto* echoR = scratch.getWritePointer (1);

        for (int done = 0; done < n;)
        {
            // Lagrange reads reach one sample short of the delay: a chunk four samples shorter
            // than the shortest delay in play never reads what it writes itself.
            const auto shortest = std::floor (std::min ({ delayL.getCurrentValue(), delayL.getTargetValue(),
                                                          delayR.getCurrentValue(), delayR.getTargetValue() }));
            // Both ends of each ramp count, since the delay may shrink within the chunk. A delay
            // moving from 100 to 20 samples allows 20 - 4 = 16; the minimum of 8 allows 4. Below 5
            // the loop goes sample by sample, so it still advances.
            const int length = shortest < 5.0 ? 1
                                               : (int) std::min ({ shortest - 4.0, (double) (n - done),
                                                                   (double) chunkLimit });

            readEchoes (echoL, echoR, length);
            runChain (echoL, echoR, length);

            // Only the feedback changes sides: a sound entering on the left is first heard on the
            // left, then on the right, then on the left again.
            const auto* backL = pingPong ? echoR : echoL;
            const auto* backR = pingPong ? echoL : echoR;
            const auto* fb = feedback + done;
            const auto* xL = inL + done;
            const auto* xR = inR + done;
            for (int i = 0; i < length; ++i)
            {
                // Negative or non-finite feedback counts as none. There is no upper limit here,
                // because runChain holds each echo to ±1 before it is fed back.
                const auto g = std::isfinite (fb[i]) ? std::max (fb[i], 0.0f) : 0.0f;
                const auto pushL = backL[i] * g + xL[i];
                const auto pushR = backR[i] * g + xR[i];
                // A non-finite sample stored here would come round again with the echoes, so
                // silence is stored instead.
                delayLine.push (std::isfinite (pushL) ? pushL : 0.0f, std::isfinite (pushR) ? pushR : 0.0f);
            }
            // Written once the chunk's inputs and feedback have been read, so process can run in
            // place.
            std::copy (echoL, echoL + length, outL + done);
            std::copy (echoR, echoR + length, outR + done);

            done += length;
        }
    }

    // Call once per chunk with the chunk's exact length, since each skip moves its ramp on by n
    // samples. The settings therefore change in steps, one per chunk.
    void DubLoop::runChain (float* left, float* right, int n)
    {
        // Skipped ahead even without an effect, so the ramp keeps time.
        const auto flutterNow = flutter.skip (n);
        if (flutterFx != nullptr)
            sentFlutter.send (*flutterFx, flutterNow, flutterSpeed);

        const auto densityNow = density.skip (n);
        // A divisor of 2 gives a level of 0.5. Divisors below 1 would give more than 1 and are
        // limited to 1 when sent.
        const auto outLevel = 1.0f / densityOutDiv.skip (n);
        if (densityFx != nullptr)
            sentDensity.send (*densityFx, densityNow, juce::jlimit (0.0f, 1.0f, outLevel));

        highPass.setCutoff (hpHz.skip (n));
        lowPass.setCutoff (lpHz.skip (n));

        float* channels[] { left, right };
        for (auto* fx : { flutterFx.get(), densityFx.get() })
            if (fx != nullptr)
                fx->process (channels, channels, n);

        // The channels are independent: both go through each stage in one pass.
        const auto lo = lanes::splat (-1.0f), hi = lanes::splat (1.0f);
        for (int i = 0; i < n; ++i)
        {
            // Non-finite values are replaced before the limiter, so they cannot enter its state.
            const auto filtered = lanes::finiteOrZero (lowPass.process (highPass.process (lanes::pair (left[i], right[i]))));
            // The hard limit after the limiter bounds whatever it lets through, which keeps the
            // loop finite when the feedback exceeds 1.
            const auto y = lanes::limit (lo, hi, loopLimiter.process (filtered));
            left[i] = y[0];
            right[i] = y[1];
        }

        highPass.flushState();
        lowPass.flushState();
    }
}
