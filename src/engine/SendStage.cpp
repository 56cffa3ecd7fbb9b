/*
 * Runs two hosted effects on a stereo block: a drive that replaces its input in place, and a
 * reverb whose levelled return is added to the dry signal. Both are built by name with a seed key
 * and do nothing to the audio when no effect was made. For each, prepare settles the rate and then
 * calls reset, which rebuilds the effect and sends its settings again, so prepare has to come
 * before process. Levels move on 50 ms ramps that advance with the audio.
 */
#include "engine/SendStage.h"

namespace skld
{
    namespace
    {
        constexpr float butterworthQ = 0.70710677f;
        constexpr double levelRampSeconds = 0.05;

        // The comparison is also false for NaN, so that falls back to 48000 along with zero and
        // negative rates.
        double usableRate (double rate) noexcept { return rate > 0.0 ? rate : 48000.0; }
    }

    // The name picks the effect, while scope and path go only into its seed key. Callers own the
    // result and check it for null before each use.
    std::unique_ptr<kelvara::hosted::Effect> detail::makeHostedEffect (const char* name,
                                                                       const juce::String& scope,
                                                                       const juce::String& path)
    {
        const kelvara::hosted::SeedKey key { scope.toStdString(), path.toStdString() };
        return kelvara::hosted::create (name, key);
    }

    void detail::SentPair::send (kelvara::hosted::Effect& fx, float a, float b)
    {
        // Exact equality is enough here: a settled ramp returns the same value for every block, so
        // a held pair costs no parameter calls. A change in either value sends both.
        if (a == first && b == second)
            return;

        fx.setParameter (firstIndex, a);
        fx.setParameter (secondIndex, b);
        first = a;
        second = b;
    }

    //==============================================================================
    SendDrive::SendDrive (const juce::String& scope, const juce::String& path)
        : driveFx (detail::makeHostedEffect ("Drive", scope, path))
    {
    }

    SendDrive::~SendDrive() = default;

    void SendDrive::prepare (double newSampleRate)
    {
        sampleRate = usableRate (newSampleRate);
        driveAmount.reset (sampleRate, levelRampSeconds);
        driveOutLevel.reset (sampleRate, levelRampSeconds);
        reset();
    }

    void SendDrive::reset()
    {
        if (driveFx == nullptr)
            return;

        // A reset rebuilds the algorithm from its seed; rate and fixed parameters go again.
        driveFx->reset();
        driveFx->setSampleRate (sampleRate);
        driveFx->setParameter (1, 0.0f); // Highpass off
        driveFx->setParameter (3, 1.0f); // fully wet
        // The rebuilt effect has lost the last pair; if it were still remembered, send would skip
        // an unchanged pair and the effect would never get it.
        sent.forget();
    }

    void SendDrive::set (float drive, float outDiv)
    {
        driveAmount.setTargetValue (juce::jlimit (0.0f, 1.0f, drive));
        // The divisor is held at 1 or more, so the level never exceeds unity and zero cannot
        // divide: 4 gives 0.25, 0.5 gives 1.
        driveOutLevel.setTargetValue (juce::jmin (1.0f, 1.0f / juce::jmax (outDiv, 1.0f)));
    }

    void SendDrive::snap()
    {
        driveAmount.setCurrentAndTargetValue (driveAmount.getTargetValue());
        driveOutLevel.setCurrentAndTargetValue (driveOutLevel.getTargetValue());
    }

    void SendDrive::process (float* left, float* right, int n)
    {
        if (driveFx == nullptr || n < 1)
            return;

        // One value serves the whole block, taken from the ramp's position n frames on. At 48 kHz
        // a ramp lasts 2400 frames, so blocks of 480 reach the target in five steps.
        const auto drive = driveAmount.skip (n);
        const auto level = driveOutLevel.skip (n);
        sent.send (*driveFx, drive, level);

        float* channels[] { left, right };
        driveFx->process (channels, channels, n);
    }

    //==============================================================================
    SpringReturn::SpringReturn (const juce::String& scope, const juce::String& path)
        : reverbFx (detail::makeHostedEffect ("AllpassReverb", scope, path))
    {
        returnHighPass.setResonance (butterworthQ);
    }

    SpringReturn::~SpringReturn() = default;

    void SpringReturn::prepare (double newSampleRate, int maxBlock, float type, float size, float gating,
                                float highPassHz)
    {
        sampleRate = usableRate (newSampleRate);
        // Stored before the reset below, which sends them to the reverb.
        reverbType = type;
        reverbSize = size;
        reverbGating = gating;

        const auto block = juce::jmax (maxBlock, 1);
        if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != block)
            scratch.setSize (2, block);

        returnHighPass.prepare (sampleRate);
        returnHighPass.setResonance (butterworthQ);
        returnHighPass.setCutoff (highPassHz);
        returnLevel.reset (sampleRate, levelRampSeconds);
        reset();
    }

    void SpringReturn::reset()
    {
        returnHighPass.reset();

        if (reverbFx == nullptr)
            return;

        reverbFx->reset();
        reverbFx->setSampleRate (sampleRate);
        reverbFx->setParameter (0, reverbType);
        reverbFx->setParameter (1, reverbSize);
        reverbFx->setParameter (2, reverbGating);
        reverbFx->setParameter (3, 1.0f);

        // The reverb re-tunes one of its lines per call: 32 silent one-sample calls leave all
        // of them tuned before the first audible block.
        for (int i = 0; i < 32; ++i)
        {
            // Declared inside the loop because the reverb writes its output over them; each call
            // must start from silence again.
            float l = 0.0f, r = 0.0f;
            float* channels[] { &l, &r };
            reverbFx->process (channels, channels, 1);
        }
    }

    int SpringReturn::runReverb (const float* left, const float* right, int n)
    {
        if (n < 1 || reverbFx == nullptr)
            return 0;

        // Capped at the prepared block: with 512 prepared and 600 asked, 512 frames are run and
        // returned, and process leaves the last 88 dry.
        const auto m = juce::jmin (n, scratch.getNumSamples());
        auto* wetL = scratch.getWritePointer (0);
        auto* wetR = scratch.getWritePointer (1);
        // The reverb works in place on this copy, so the caller's dry signal survives for the
        // return to be added to.
        std::copy (left, left + m, wetL);
        std::copy (right, right + m, wetR);

        float* channels[] { wetL, wetR };
        reverbFx->process (channels, channels, m);

        // A level that has reached its target is read once for the block.
        wetLeft = wetL;
        wetRight = wetR;
        ramping = returnLevel.isSmoothing();
        heldLevel = returnLevel.getTargetValue();
        return m;
    }

    void SpringReturn::process (float* left, float* right, int n)
    {
        const auto m = runReverb (left, right, n);
        if (m < 1)
            return;

        for (int i = 0; i < m; ++i)
        {
            const auto y = returnAt (i);
            left[i] += y[0];
            right[i] += y[1];
        }

        endReturn();
    }
}
