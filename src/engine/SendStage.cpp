#include "engine/SendStage.h"

#include <algorithm>

namespace skld
{
    SendDrive::SendDrive (const juce::String&, const juce::String&) {}

    void SendDrive::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        driveAmount.reset (sampleRate, 0.05);
        driveOutLevel.reset (sampleRate, 0.05);
        reset();
    }

    void SendDrive::reset()
    {
        sentDrive = sentOut = -1.0f;
    }

    void SendDrive::set (float drive, float outDiv) noexcept
    {
        driveAmount.setTargetValue (juce::jlimit (0.0f, 1.0f, drive));
        driveOutLevel.setTargetValue (std::min (1.0f, 1.0f / std::max (outDiv, 1.0f)));
    }

    void SendDrive::snap() noexcept
    {
        driveAmount.setCurrentAndTargetValue (driveAmount.getTargetValue());
        driveOutLevel.setCurrentAndTargetValue (driveOutLevel.getTargetValue());
    }

    void SendDrive::process (float*, float*, int) noexcept
    {
        // No drive effect: the send stays undriven.
    }

    SpringReturn::SpringReturn (const juce::String&, const juce::String&) {}

    void SpringReturn::prepare (double newSampleRate, int maxBlock, float type, float size, float gating, float highPassHz)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        reverbType = type;
        reverbSize = size;
        reverbGating = gating;

        const int block = std::max (maxBlock, 1);
        if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != block)
            scratch.setSize (2, block);

        returnHighPass.prepare ({ sampleRate, (juce::uint32) block, 2 });
        returnHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        returnHighPass.setResonance (0.70710677f);
        returnHighPass.setCutoffFrequency (highPassHz);
        returnLevel.reset (sampleRate, 0.05);
        reset();
    }

    void SpringReturn::reset()
    {
        returnHighPass.reset();
    }

    void SpringReturn::process (float*, float*, int) noexcept
    {
        // No reverb effect: the spring adds nothing.
    }
}
