#include "engine/DubLoop.h"

#include <algorithm>
#include <cmath>
#include "engine/Finite.h"

namespace skld
{
    namespace
    {
        constexpr int chunkMax = 128;
        constexpr float butterworthQ = 0.70710677f;

        template <typename Smoother, typename T>
        void retarget (Smoother& s, T value) noexcept
        {
            if (s.getTargetValue() != value)
                s.setTargetValue (value);
        }
    }

    DubLoop::DubLoop (const juce::String&, const juce::String&) {}

    void DubLoop::prepare (double newSampleRate, int, double maxSeconds)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        maxDelaySamples = std::ceil (maxSeconds * sampleRate);

        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) chunkMax, 2 };
        delayLine.setMaximumDelayInSamples ((int) maxDelaySamples + 8);
        delayLine.prepare (spec);
        highPass.prepare (spec);
        lowPass.prepare (spec);
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        highPass.setResonance (butterworthQ);
        lowPass.setResonance (butterworthQ);
        loopLimiter.prepare (spec);
        loopLimiter.setThreshold (0.0f);
        loopLimiter.setRatio (1000.0f);
        loopLimiter.setAttack (0.001f);
        loopLimiter.setRelease (100.0f);
        scratch.setSize (2, chunkMax);

        delayL.reset (sampleRate, 0.2);
        delayR.reset (sampleRate, 0.2);
        hpHz.reset (sampleRate, 0.05);
        lpHz.reset (sampleRate, 0.05);
        density.reset (sampleRate, 0.05);
        densityOutDiv.reset (sampleRate, 0.05);
        flutter.reset (sampleRate, 0.05);
        reset();
    }

    void DubLoop::reset()
    {
        delayLine.reset();
        highPass.reset();
        lowPass.reset();
        loopLimiter.reset();
        sentDensity = sentDensityOut = sentFlutter = -1.0f;
    }

    double DubLoop::flutterDelay (float f) const noexcept
    {
        const double f4 = (double) f * f * f * f;
        return std::min (498.0, (sampleRate / 44100.0) * f4 * 90.0);
    }

    void DubLoop::set (const LoopSettings& s) noexcept
    {
        const float f = juce::jlimit (0.0f, 1.0f, s.flutter);
        retarget (flutter, f);
        flutterSpeed = juce::jlimit (0.0f, 1.0f, s.flutterSpeed);

        const double depth = flutterDelay (f);
        retarget (delayL, juce::jlimit (8.0, maxDelaySamples, s.delayL - depth));
        retarget (delayR, juce::jlimit (8.0, maxDelaySamples, s.delayR - depth));

        retarget (hpHz, juce::jlimit (10.0f, (float) (0.2 * sampleRate), s.hpHz));
        retarget (lpHz, juce::jlimit (200.0f, (float) (0.45 * sampleRate), s.lpHz));
        retarget (density, juce::jlimit (0.0f, 1.0f, s.density));
        retarget (densityOutDiv, std::max (s.densityOutDiv, 0.1f));
        pingPong = s.pingPong;
    }

    void DubLoop::snap() noexcept
    {
        delayL.setCurrentAndTargetValue (delayL.getTargetValue());
        delayR.setCurrentAndTargetValue (delayR.getTargetValue());
        hpHz.setCurrentAndTargetValue (hpHz.getTargetValue());
        lpHz.setCurrentAndTargetValue (lpHz.getTargetValue());
        density.setCurrentAndTargetValue (density.getTargetValue());
        densityOutDiv.setCurrentAndTargetValue (densityOutDiv.getTargetValue());
        flutter.setCurrentAndTargetValue (flutter.getTargetValue());
        highPass.setCutoffFrequency (hpHz.getCurrentValue());
        lowPass.setCutoffFrequency (lpHz.getCurrentValue());
    }

    void DubLoop::process (const float* inL, const float* inR, const float* feedback,
                           float* outL, float* outR, int n) noexcept
    {
        auto* echoL = scratch.getWritePointer (0);
        auto* echoR = scratch.getWritePointer (1);

        for (int done = 0; done < n;)
        {
            // A sample pushed in one chunk is never read in the same chunk.
            const double shortest = std::min ({ delayL.getCurrentValue(), delayL.getTargetValue(),
                                                delayR.getCurrentValue(), delayR.getTargetValue() });
            const int c = (int) std::floor (shortest);
            const int len = c < 5 ? 1 : std::min ({ c - 4, n - done, chunkMax });

            for (int i = 0; i < len; ++i)
            {
                echoL[i] = delayLine.popSample (0, (float) delayL.getNextValue());
                echoR[i] = delayLine.popSample (1, (float) delayR.getNextValue());
            }

            runChain (echoL, echoR, len);

            for (int i = 0; i < len; ++i)
            {
                const int k = done + i;
                const float g = feedback[k] > 0.0f ? feedback[k] : 0.0f; // negative and NaN count as 0
                const float backL = pingPong ? echoR[i] : echoL[i];
                const float backR = pingPong ? echoL[i] : echoR[i];
                delayLine.pushSample (0, finiteOrZero (backL * g + inL[k]));
                delayLine.pushSample (1, finiteOrZero (backR * g + inR[k]));
                outL[k] = echoL[i];
                outR[k] = echoR[i];
            }

            done += len;
        }
    }

    void DubLoop::runChain (float* left, float* right, int n) noexcept
    {
        // Running parameters of the hosted flutter and saturation, sent only when they change.
        const float f = flutter.skip (n);
        if (f != sentFlutter)
            sentFlutter = f;

        const float d = density.skip (n);
        const float out = 1.0f / densityOutDiv.skip (n);
        if (d != sentDensity || out != sentDensityOut)
        {
            sentDensity = d;
            sentDensityOut = out;
        }

        highPass.setCutoffFrequency (hpHz.skip (n));
        lowPass.setCutoffFrequency (lpHz.skip (n));

        float* channels[] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = channels[ch];
            for (int i = 0; i < n; ++i)
            {
                const float filtered = filterFinite (lowPass, ch, filterFinite (highPass, ch, x[i]));
                x[i] = juce::jlimit (-1.0f, 1.0f, loopLimiter.processSample (ch, filtered));
            }
        }

        highPass.snapToZero();
        lowPass.snapToZero();
    }
}
