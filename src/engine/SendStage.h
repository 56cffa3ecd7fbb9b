#pragma once

#include <memory>
#include <juce_audio_basics/juce_audio_basics.h>
#include "effects/Registry.h"
#include "engine/TptStateVariable.h"

// The two stereo stages around the echo loop: the drive on the echo send and the spring
// reverb returned onto the wet pair. Each wraps one hosted effect, created once from the
// registry; a stage whose effect the registry does not know passes its signal on without it.

namespace skld
{
    namespace detail
    {
        // Creates a hosted effect whose seed follows from the engine's scope and the stage's path.
        std::unique_ptr<kelvara::hosted::Effect> makeHostedEffect (const char* name,
                                                                   const juce::String& scope,
                                                                   const juce::String& path);

        // A pair of running parameters of one hosted effect and the values last sent to it.
        // Both are sent again whenever either value differs from what was sent; `forget` makes
        // the next call send them whatever they are.
        struct SentPair
        {
            int firstIndex = 0, secondIndex = 0;
            float first = -1.0f, second = -1.0f;

            void forget() noexcept { first = second = -1.0f; }
            void send (kelvara::hosted::Effect& fx, float a, float b);
        };
    }

    // Drives the echo send with the "Drive" algorithm, in place.
    class SendDrive
    {
    public:
        SendDrive (const juce::String& scope, const juce::String& path);
        ~SendDrive();

        void prepare (double sampleRate);
        void reset();
        void set (float drive, float outDiv);
        void snap();
        void process (float* left, float* right, int n);

    private:
        std::unique_ptr<kelvara::hosted::Effect> driveFx;
        juce::SmoothedValue<float> driveAmount { 0.0f }, driveOutLevel { 0.0f };
        detail::SentPair sent { 0, 2 };
        double sampleRate = 48000.0;
    };

    // The spring: a fully wet "AllpassReverb" returned through a high-pass at a smoothed
    // level and added to the two channels it is given.
    class SpringReturn
    {
    public:
        SpringReturn (const juce::String& scope, const juce::String& path);
        ~SpringReturn();

        void prepare (double sampleRate, int maxBlock, float type, float size, float gating, float highPassHz);
        void reset();
        void process (float* left, float* right, int n);

        // process in parts, for a caller that passes its frames through later stages in the
        // same loop: the reverb over the block (returns the number of frames that get a
        // return), then returnAt for each of those frames in order, then endReturn.
        int runReverb (const float* left, const float* right, int n);
        lanes::F4 returnAt (int i) noexcept
        {
            const auto g = ramping ? returnLevel.getNextValue() : heldLevel;
            return returnHighPass.process (lanes::pair (wetLeft[i] * g, wetRight[i] * g));
        }
        void endReturn() noexcept { returnHighPass.flushState(); }

        // The return level; the engine sets its target and snaps it with its own smoothers.
        juce::SmoothedValue<float> returnLevel;

    private:
        std::unique_ptr<kelvara::hosted::Effect> reverbFx;
        TptStateVariable<SvfResponse::highPass> returnHighPass;
        juce::AudioBuffer<float> scratch;
        const float* wetLeft = nullptr;
        const float* wetRight = nullptr;
        bool ramping = false;
        float heldLevel = 0.0f;
        float reverbType = 0.25f, reverbSize = 0.5f, reverbGating = 0.25f;
        double sampleRate = 48000.0;
    };
}
