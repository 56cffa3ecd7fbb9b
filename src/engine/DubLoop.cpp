#include "engine/DubLoop.h"

#include <algorithm>
#include <cmath>

namespace skld
{
    namespace
    {
        constexpr float butterworthQ = 0.70710677f;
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

        void setCutoff (juce::dsp::StateVariableTPTFilter<float>& filter, float hz)
        {
            // Recomputing the coefficients costs a tangent; skip it while the cut-off holds.
            if (filter.getCutoffFrequency() != hz)
                filter.setCutoffFrequency (hz);
        }
    }

    DubLoop::DubLoop (const juce::String& scope, const juce::String& pathPrefix)
        : flutterFx (detail::makeHostedEffect ("TapeFlutter", scope, pathPrefix + ".wobble")),
          densityFx (detail::makeHostedEffect ("DensitySaturator", scope, pathPrefix + ".saturation"))
    {
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        highPass.setResonance (butterworthQ);
        lowPass.setResonance (butterworthQ);
    }

    DubLoop::~DubLoop() = default;

    void DubLoop::prepare (double newSampleRate, int /*maxBlock*/, double maxSeconds)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        maxDelaySamples = std::max (shortestDelay, std::ceil (std::max (maxSeconds, 0.0) * sampleRate));

        // The loop runs in chunks of its own, so it is prepared for those rather than the host block.
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) chunkLimit, 2 };
        delayLine.setMaximumDelayInSamples ((int) maxDelaySamples + 8);
        delayLine.prepare (spec);
        highPass.prepare (spec);
        lowPass.prepare (spec);
        loopLimiter.prepare (spec);

        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        highPass.setResonance (butterworthQ);
        lowPass.setResonance (butterworthQ);
        loopLimiter.setThreshold (0.0f);
        loopLimiter.setRatio (1000.0f);
        loopLimiter.setAttack (0.001f);
        loopLimiter.setRelease (100.0f);

        scratch.setSize (2, chunkLimit);

        delayL.reset (sampleRate, delayRampSeconds);
        delayR.reset (sampleRate, delayRampSeconds);
        for (auto* s : { &hpHz, &lpHz })
            s->reset (sampleRate, settingRampSeconds);
        for (auto* s : { &density, &densityOutDiv, &flutter })
            s->reset (sampleRate, settingRampSeconds);

        reset();
    }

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

    double DubLoop::flutterDelay (float amount) const noexcept
    {
        const double f = amount;
        return std::min (498.0, sampleRate / 44100.0 * (f * f * f * f) * 90.0);
    }

    void DubLoop::set (const LoopSettings& s)
    {
        if (std::isfinite (s.flutter))
            flutter.setTargetValue (juce::jlimit (0.0f, 1.0f, s.flutter));
        if (std::isfinite (s.flutterSpeed))
            flutterSpeed = juce::jlimit (0.0f, 1.0f, s.flutterSpeed);

        // The flutter adds its depth to every pass, so the line is shortened by as much.
        const auto depth = flutterDelay (flutter.getTargetValue());
        const auto heldDelay = [this, depth] (double samples) {
            return juce::jlimit (shortestDelay, maxDelaySamples, samples - depth);
        };
        aim (delayL, heldDelay (s.delayL));
        aim (delayR, heldDelay (s.delayR));

        const auto rate = (float) sampleRate;
        aim (hpHz, juce::jlimit (10.0f, 0.2f * rate, s.hpHz));
        aim (lpHz, juce::jlimit (200.0f, 0.45f * rate, s.lpHz));

        aim (density, juce::jlimit (0.0f, 1.0f, s.density));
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
        setCutoff (highPass, hpHz.getCurrentValue());
        setCutoff (lowPass, lpHz.getCurrentValue());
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
            const int length = shortest < 5.0 ? 1
                                               : (int) std::min ({ shortest - 4.0, (double) (n - done),
                                                                   (double) chunkLimit });

            for (int i = 0; i < length; ++i)
            {
                echoL[i] = delayLine.popSample (0, (float) delayL.getNextValue());
                echoR[i] = delayLine.popSample (1, (float) delayR.getNextValue());
            }

            runChain (echoL, echoR, length);

            for (int i = 0; i < length; ++i)
            {
                const auto k = done + i;
                const auto g = std::isfinite (feedback[k]) ? std::max (feedback[k], 0.0f) : 0.0f;
                const auto backL = pingPong ? echoR[i] : echoL[i];
                const auto backR = pingPong ? echoL[i] : echoR[i];
                const auto pushL = backL * g + inL[k];
                const auto pushR = backR * g + inR[k];
                delayLine.pushSample (0, std::isfinite (pushL) ? pushL : 0.0f);
                delayLine.pushSample (1, std::isfinite (pushR) ? pushR : 0.0f);
                outL[k] = echoL[i];
                outR[k] = echoR[i];
            }

            done += length;
        }
    }

    void DubLoop::runChain (float* left, float* right, int n)
    {
        const auto flutterNow = flutter.skip (n);
        if (flutterFx != nullptr)
            sentFlutter.send (*flutterFx, flutterNow, flutterSpeed);

        const auto densityNow = density.skip (n);
        const auto outLevel = 1.0f / densityOutDiv.skip (n);
        if (densityFx != nullptr)
            sentDensity.send (*densityFx, densityNow, juce::jlimit (0.0f, 1.0f, outLevel));

        setCutoff (highPass, hpHz.skip (n));
        setCutoff (lowPass, lpHz.skip (n));

        float* channels[] { left, right };
        for (auto* fx : { flutterFx.get(), densityFx.get() })
            if (fx != nullptr)
                fx->process (channels, channels, n);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = channels[ch];
            for (int i = 0; i < n; ++i)
            {
                auto y = lowPass.processSample (ch, highPass.processSample (ch, x[i]));
                if (! std::isfinite (y))
                    y = 0.0f;
                x[i] = juce::jlimit (-1.0f, 1.0f, loopLimiter.processSample (ch, y));
            }
        }

        highPass.snapToZero();
        lowPass.snapToZero();
    }
}
