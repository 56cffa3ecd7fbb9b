// Cost of the siren chain at 48 kHz stereo in 512-sample blocks: the whole processor with
// FIRE held at the defaults, in runaway and in the tail after release, and each effect stage
// on its own with the settings the engine gives it. The "core%" counter is the share of one
// core the measured part takes to keep up with real time.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/PluginProcessor.h"
#include "engine/DubLoop.h"
#include "engine/SendStage.h"
#include "engine/SirenEngine.h"
#include "engine/SirenVoice.h"

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // Times the measured loop of one benchmark and reports the share of one core, in percent:
    // time per block over the block's duration.
    class CoreShare
    {
    public:
        explicit CoreShare (benchmark::State& s) : state (s) {}

        ~CoreShare()
        {
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            const auto audioSeconds = (double) state.iterations() * block / rate;
            if (audioSeconds > 0.0)
                state.counters["core%"] = 100.0 * spent.count() / audioSeconds;
        }

    private:
        benchmark::State& state;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    };

    // A siren-like test tone: a 700 Hz sine swept an octave down and back twice a second.
    std::vector<float> sirenTone (int n, float level)
    {
        std::vector<float> x ((size_t) n);
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto sweep = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * i / rate);
            phase += 2.0 * juce::MathConstants<double>::pi * 700.0 * std::pow (2.0, -sweep) / rate;
            x[(size_t) i] = level * (float) std::sin (phase);
        }
        return x;
    }

    void setParameter (juce::AudioProcessor& p, const juce::String& id, float plain)
    {
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
    }

    enum class Scenario { fireHeld, runaway, tail };

    void processorChain (benchmark::State& state, Scenario scenario)
    {
        static juce::ScopedJuceInitialiser_GUI juce; // the processor's timers want a message manager
        auto processor = std::make_unique<SKLDProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, block);
        processor->prepareToPlay (rate, block);
        if (scenario == Scenario::runaway)
        {
            setParameter (*processor, "echo", 1.0f);
            setParameter (*processor, "spring", 1.0f);
            setParameter (*processor, "shape", 2.0f);
        }
        setParameter (*processor, "fire", 1.0f);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto run = [&] (int blocks) {
            for (int i = 0; i < blocks; ++i)
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
            }
        };

        run ((int) (2.0 * rate / block));
        if (scenario == Scenario::tail)
        {
            setParameter (*processor, "fire", 0.0f);
            run ((int) (0.1 * rate / block));
        }

        {
            const CoreShare share (state);
            for (auto _ : state)
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
            }
        }
        processor->releaseResources();
    }

    // The engine without the processor around it, FIRE held at the defaults.
    void engineAlone (benchmark::State& state)
    {
        SirenEngine engine;
        engine.prepare (rate, block, 2);
        SirenSettings settings;
        settings.fire = true;
        juce::AudioBuffer<float> buffer (2, block);
        const CoreShare share (state);
        for (auto _ : state)
        {
            buffer.clear();
            engine.process (buffer, settings, nullptr, 0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        }
    }

    // Each stage fed the tone at the level the engine's send has at the defaults.
    struct StageInput
    {
        std::vector<float> tone = sirenTone ((int) rate, 0.05f);
        std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
        size_t position = 0;

        void next()
        {
            for (int i = 0; i < block; ++i, position = (position + 1) % tone.size())
                left[(size_t) i] = right[(size_t) i] = tone[position];
        }
    };

    void sendDriveStage (benchmark::State& state)
    {
        skld::SendDrive send ("Skelder", "send.drive");
        send.prepare (rate);
        send.set (0.25f, 1.25f);
        send.snap();
        StageInput in;
        const CoreShare share (state);
        for (auto _ : state)
        {
            in.next();
            send.process (in.left.data(), in.right.data(), block);
            benchmark::DoNotOptimize (in.left[0]);
        }
    }

    void dubLoopStage (benchmark::State& state)
    {
        skld::DubLoop loop ("Skelder", "loop");
        loop.prepare (rate, block, 4.0);
        skld::LoopSettings settings;
        settings.delayL = settings.delayR = 0.75 * rate; // 3/8 at 120 BPM
        loop.set (settings);
        loop.snap();
        StageInput in;
        std::vector<float> feedback (block, 0.74f), outL (block), outR (block);
        const CoreShare share (state);
        for (auto _ : state)
        {
            in.next();
            loop.process (in.left.data(), in.right.data(), feedback.data(), outL.data(), outR.data(), block);
            benchmark::DoNotOptimize (outL[0]);
        }
    }

    // The held siren voice alone: its sweep, the tone's per-sample glide and the envelope.
    void sirenVoiceStage (benchmark::State& state)
    {
        skld::SirenVoice voice;
        voice.prepare (rate);
        voice.set (skld::voicing::defaultPitchHz, skld::voicing::defaultSweepSt,
                   static_cast<skld::voicing::Shape> (state.range (0)), skld::voicing::defaultRateHz);
        voice.gateOn (0.0, 1.0);
        std::vector<float> out (block);
        const CoreShare share (state);
        for (auto _ : state)
        {
            voice.process (out.data(), block);
            benchmark::DoNotOptimize (out[0]);
        }
    }

    void springReturnStage (benchmark::State& state)
    {
        skld::SpringReturn spring ("Skelder", "spring");
        spring.prepare (rate, block, 0.25f, 0.5f, 0.25f, 100.0f);
        spring.returnLevel.setCurrentAndTargetValue (0.25f * 1.6218101f);
        StageInput in;
        const CoreShare share (state);
        for (auto _ : state)
        {
            in.next();
            spring.process (in.left.data(), in.right.data(), block);
            benchmark::DoNotOptimize (in.left[0]);
        }
    }
}

BENCHMARK_CAPTURE (processorChain, FireHeldAtDefaults, Scenario::fireHeld)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processorChain, Runaway, Scenario::runaway)->Unit (benchmark::kMicrosecond);
// A fixed length keeps the whole measurement inside the tail, before the engine sleeps.
BENCHMARK_CAPTURE (processorChain, TailAfterRelease, Scenario::tail)->Unit (benchmark::kMicrosecond)->Iterations (1400);
BENCHMARK (engineAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK (sendDriveStage)->Unit (benchmark::kMicrosecond);
BENCHMARK (dubLoopStage)->Unit (benchmark::kMicrosecond);
BENCHMARK (springReturnStage)->Unit (benchmark::kMicrosecond);
BENCHMARK (sirenVoiceStage)->ArgName ("shape")->DenseRange (skld::voicing::Wail, skld::voicing::Whoop)->Unit (benchmark::kMicrosecond);
