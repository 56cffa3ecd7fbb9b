// CPU time per second of audio for the whole processor (parameters, transport, notes and
// the engine with its stages), by sample rate, host block size and scenario, and for the
// loudness follower alone (on its own meter and on libebur128) so that its share shows.
//
// The counter "cpu_per_audio_s" is seconds of CPU per second of audio (e.g. 4.2m = 4.2 ms
// for each second rendered, 0.42 % of one core).

#include <benchmark/benchmark.h>
#include <cmath>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/PluginProcessor.h"
#include "engine/LoudnessFollower.h"

namespace
{
    enum Scenario { idle = 0, fireHeld = 1, midiStorm = 2 };

    class FixedPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (true);
            return info;
        }
    };

    // One second of a track at a moderate level: a tone with a slow rhythm, so the
    // follower has work. Blocks are copied from it in turn (a copy costs far less than
    // the block itself).
    juce::AudioBuffer<float> makeTrack (double rate)
    {
        juce::AudioBuffer<float> track (2, (int) rate);
        for (int i = 0; i < track.getNumSamples(); ++i)
        {
            const auto t = (double) i / rate;
            const auto v = (float) (0.1 * std::sin (6.283185307179586 * 110.0 * t) * (std::fmod (t, 0.5) < 0.25 ? 1.0 : 0.3));
            track.setSample (0, i, v);
            track.setSample (1, i, v);
        }
        return track;
    }

    void nextBlock (const juce::AudioBuffer<float>& track, juce::AudioBuffer<float>& buffer, int& position)
    {
        const auto n = buffer.getNumSamples();
        if (position + n > track.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, track, ch, position, n);
        position += n;
    }

    // The processor needs JUCE's message manager (its timers). Made once and kept to the
    // end of the process: tearing it down among the other static destructors is unsafe.
    void juceRuntime()
    {
        static auto* runtime = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (runtime);
    }

    void processorPerAudioSecond (benchmark::State& state)
    {
        juceRuntime();
        const auto rate = (double) state.range (0);
        const auto block = (int) state.range (1);
        const auto scenario = (Scenario) state.range (2);

        SKLDProcessor processor;
        FixedPlayHead head;
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        if (scenario != idle)
            processor.apvts.getParameter ("fire")->setValueNotifyingHost (scenario == fireHeld ? 1.0f : 0.0f);

        // The storm: a note on or off every few samples, up to the 256 events a block takes.
        juce::MidiBuffer storm;
        if (scenario == midiStorm)
            for (int i = 0, n = 0; i < block && n < 256; i += 2, ++n)
                storm.addEvent (n % 2 == 0 ? juce::MidiMessage::noteOn (1 + n % 16, 40 + (n * 7) % 40, (juce::uint8) (40 + n % 88))
                                           : juce::MidiMessage::noteOff (1 + (n - 1) % 16, 40 + ((n - 1) * 7) % 40),
                                i);

        const auto track = makeTrack (rate);
        juce::AudioBuffer<float> buffer (2, block);
        int position = 0;

        // Warm up for two seconds: the FIRE scenario reaches its steady echo, idle falls asleep.
        for (int done = 0; done < 2 * (int) rate; done += block)
        {
            nextBlock (track, buffer, position);
            processor.processBlock (buffer, storm);
        }

        for (auto _ : state)
        {
            nextBlock (track, buffer, position);
            processor.processBlock (buffer, storm); // the processor only reads the MIDI

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    // The follower on its own meter (form 0) or on libebur128 (form 1), warmed up over a
    // second first: the momentary window is full, as it is in use.
    void followerPerAudioSecond (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const int block = 512;
        skld::LoudnessFollower::measureWithLibebur128 = state.range (1) == 1;
        skld::LoudnessFollower follower;
        follower.prepare (rate);
        skld::LoudnessFollower::measureWithLibebur128 = false;
        const auto track = makeTrack (rate);
        std::vector<float> gain ((size_t) block);
        int position = 0;
        // The follower only reads its input: blocks are taken from the track in place.
        auto nextInPlace = [&] {
            if (position + block > track.getNumSamples())
                position = 0;
            follower.process (track.getReadPointer (0, position), track.getReadPointer (1, position), gain.data(), block);
            position += block;
        };
        for (int done = 0; done < (int) rate; done += block)
            nextInPlace();
        for (auto _ : state)
        {
            nextInPlace();
            benchmark::DoNotOptimize (gain.data());
        }
        state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetLabel (state.range (1) == 1 ? "libebur128" : "own meter");
    }
}

BENCHMARK (processorPerAudioSecond)
    ->ArgNames ({ "rate", "block", "scenario" })
    ->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 16, 64, 512, 4096 }, { idle, fireHeld, midiStorm } })
    ->MinTime (0.05);

BENCHMARK (followerPerAudioSecond)
    ->ArgNames ({ "rate", "form" })
    ->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 0, 1 } })
    ->MinTime (0.05);
