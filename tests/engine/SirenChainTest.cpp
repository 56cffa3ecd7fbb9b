// The siren through the whole chain (send drive, echo loop, spring) with the real hosted
// effects: runaway, determinism, host block sizes, golden renders of the full processor on
// this toolchain, and the real-time guard around every processed block.

#include <cinttypes>
#include <cstdio>
#include "StageTestSupport.h"
#include "core/PluginProcessor.h"
#include "engine/SirenEngine.h"
#include "render/DemoTrack.h"
#include "support/TestHost.h"

using namespace stagetest;

namespace
{
    constexpr double rate = 48000.0;
    constexpr float wetCeiling = 0.8912509f; // -1 dB

    int samplesOf (double seconds) { return (int) std::lround (seconds * rate); }

    struct Change
    {
        int sample;
        const char* id;
        float plain;
    };

    // A full-processor render: parameter changes between host blocks, MIDI at its own samples,
    // silence as the track.
    struct Scenario
    {
        const char* name;
        double seconds;
        // Must be in ascending sample order, because render walks the list once with a single
        // index. Several changes may share a sample, as the three at sample 0 in runaway do.
        std::vector<Change> changes;
        std::vector<std::pair<int, juce::MidiMessage>> midi;
    };

    juce::MidiMessage on (int note, int velocity) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

    // FIRE switches on after the first block, so that the first block after a reset sees it off.
    const Scenario defaultsWithFire { "defaults, FIRE 2 s then release", 6.0,
                                      { { 512, "fire", 1.0f }, { 512 + samplesOf (2.0), "fire", 0.0f } }, {} };

    // The MIDI phrases start on the first sample: the engine wakes a whole sub-block at a
    // time, so a phrase that woke it mid-block would start its chain earlier in larger blocks.
    const Scenario whoopPhrase { "Whoop MIDI phrase with velocities", 5.0,
                                 { { 0, "shape", 2.0f } },
                                 { { 0, on (60, 100) }, { samplesOf (0.55), on (67, 127) },
                                   { samplesOf (0.70), off (60) }, { samplesOf (1.20), off (67) },
                                   { samplesOf (1.50), on (55, 60) }, { samplesOf (2.20), off (55) },
                                   { samplesOf (2.40), on (72, 110) }, { samplesOf (2.41), on (74, 20) },
                                   { samplesOf (3.00), off (74) }, { samplesOf (3.10), off (72) } } };

    const Scenario runaway { "runaway: ECHO 1, SPRING 1, Whoop", 8.0,
                             { { 0, "echo", 1.0f }, { 0, "spring", 1.0f }, { 0, "shape", 2.0f },
                               { 512, "fire", 1.0f }, { 512 + samplesOf (1.0), "fire", 0.0f } }, {} };

    const Scenario wailPhrase { "Wail MIDI phrase", 4.0, {},
                                { { 0, on (69, 100) }, { samplesOf (1.0), off (69) },
                                  { samplesOf (1.3), on (64, 90) }, { samplesOf (1.9), off (64) } } };

    // The track is silence unless one is given (repeated as needed).
    juce::AudioBuffer<float> render (SKLDProcessor& processor, skld::test::TestHost& host, const Scenario& s,
                                     int hostBlock, const juce::AudioBuffer<float>* track = nullptr)
    {
        // The length follows the processor's rate, but the constant scenarios place their changes
        // and MIDI by sample counts at 48 kHz: at 192 kHz a FIRE held for 96000 samples lasts 0.5
        // s of a 6 s render.
        const auto total = (int) std::lround (s.seconds * processor.getSampleRate());
        juce::AudioBuffer<float> out (2, total);
        out.clear();
        if (track != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < total; ++i)
                    out.setSample (ch, i, track->getSample (ch, i % track->getNumSamples()));

        size_t next = 0;
        for (int start = 0; start < total;)
        {
            while (next < s.changes.size() && s.changes[next].sample <= start)
            {
                skld::test::setPlain (processor, s.changes[next].id, s.changes[next].plain);
                ++next;
            }
            // Cutting the span at the next change makes it land exactly between two host blocks,
            // whatever hostBlock is. At 48 kHz defaultsWithFire thus runs as 0 to 512, 512 to
            // 96512 and 96512 to 288000.
            const auto end = next < s.changes.size() ? std::min (total, s.changes[next].sample) : total;

            // Event positions become relative to the span. An event on the end sample goes to the
            // next span, so none is sent twice.
            std::vector<skld::test::TimedMidi> midi;
            for (auto& [sample, message] : s.midi)
                if (sample >= start && sample < end)
                    midi.push_back ({ sample - start, message });

            // This buffer refers to out's own memory, so the host processes in place: the track
            // written there is the input, and the result replaces it.
            juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), 2, start, end - start);
            host.run (part, hostBlock, midi);
            start = end;
        }
        return out;
    }

    // A processor with its test host, prepared for stereo at 48 kHz.
    struct Rig
    {
        // Declared before host, which is built from it: members are constructed in this order and
        // destroyed in reverse, so the processor outlives its host.
        SKLDProcessor processor;
        skld::test::TestHost host { processor };

        // EXPECT because ASSERT returns from its function and cannot be used in a constructor.
        // maxBlock is the size prepared for, so a test that renders in blocks larger than 512
        // passes that size here.
        explicit Rig (int maxBlock = 512, double sampleRate = rate) { EXPECT_TRUE (host.prepare (sampleRate, maxBlock, 2)); }

        juce::AudioBuffer<float> render (const Scenario& s, int hostBlock = 512, const juce::AudioBuffer<float>* track = nullptr)
        {
            // The :: is needed, as the member of the same name would otherwise hide the free
            // function.
            return ::render (processor, host, s, hostBlock, track);
        }
    };

    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Compares bits: +0 and -0 count as different, so this can be false while
        // largestDifference returns 0.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }

    // 64-bit FNV-1a over the bits of every sample, channel after channel.
    std::uint64_t digestOf (const juce::AudioBuffer<float>& audio)
    {
        // Bytes go in as they lie in memory and the second channel continues the first one's hash,
        // so the digest depends on channel order and on the machine's byte order.
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (audio.getReadPointer (ch));
            for (size_t i = 0; i < sizeof (float) * (size_t) audio.getNumSamples(); ++i)
                h = (h ^ bytes[i]) * 0x100000001b3ull;
        }
        return h;
    }

    double rmsOf (const juce::AudioBuffer<float>& audio)
    {
        // Averages the channels' mean squares, not their RMS values: 0.3 and 0.4 give sqrt ((0.09
        // + 0.16) / 2), about 0.354.
        double sum = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            sum += std::pow (stagetest::rmsOf (audio.getReadPointer (ch), audio.getNumSamples()), 2.0);
        return std::sqrt (sum / audio.getNumChannels());
    }

    float peakOf (const juce::AudioBuffer<float>& audio)
    {
        return audio.getMagnitude (0, audio.getNumSamples());
    }

    bool finite (const juce::AudioBuffer<float>& audio)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (audio.getSample (ch, i)))
                    return false;
        return true;
    }
}

//==============================================================================
TEST (SirenChain, RunawayStaysBoundedForAMinuteAndNeverSleeps)
{
    SirenEngine engine;
    engine.prepare (rate, 512, 2);
    SirenSettings settings;
    settings.echo = 1.0f;
    settings.spring = 1.0f;
    settings.shape = skld::voicing::Whoop;

    juce::AudioBuffer<float> block (2, 512);
    const int blocks = samplesOf (60.0) / 512;
    double lastSecond = 0.0;
    float outPeak = 0.0f, wetPeak = 0.0f;
    bool allFinite = true;
    for (int b = 0; b < blocks; ++b)
    {
        // Off in block 0, then on for blocks 1 to 93, since 93 * 512 = 47616 is the last block
        // start below 48000.
        settings.fire = b > 0 && b * 512 < samplesOf (1.0);
        block.clear();
        engine.process (block, settings, nullptr, 0);
        allFinite = allFinite && finite (block);
        outPeak = std::max (outPeak, peakOf (block));
        // Reading and clearing in one step makes each block report its own peak; the running
        // maximum is kept here.
        wetPeak = std::max (wetPeak, engine.wetPeak.exchange (0.0f));
        // Sums the left channel's mean squares over the last 93 blocks (48000 / 512 in whole
        // numbers); the check below divides by the same 93 before taking the root.
        if (b >= blocks - samplesOf (1.0) / 512)
            lastSecond += std::pow (block.getRMSLevel (0, 0, 512), 2.0);
    }

    EXPECT_TRUE (allFinite);
    EXPECT_LE (wetPeak, wetCeiling);
    EXPECT_LE (outPeak, wetCeiling); // a silent track: the output is the wet signal
    EXPECT_GT (wetPeak, 0.5f);
    // 59 s after release the loop still sustains itself: the engine never slept.
    EXPECT_GT (std::sqrt (lastSecond / (samplesOf (1.0) / 512)), 0.01);
    // The gate is closed although sound is still coming, so it is the feedback and not a held FIRE
    // that keeps the level up.
    EXPECT_FALSE (engine.gateOn.load());
}

TEST (SirenChain, WithoutAnyEffectTheEngineStillEchoes)
{
    std::unique_ptr<SirenEngine> empty;
    {
        // The engine is built while the registry is empty and outlives this scope through the
        // pointer. The full engine is built only after the scope has ended, because the test needs
        // it to find the effects again.
        RegistrySwap registry;
        registry.removeAll();
        empty = std::make_unique<SirenEngine>();
    }
    auto& bare = *empty;
    SirenEngine full;

    SirenSettings settings;
    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    double bareTail = 0.0, difference = 0.0;
    bare.prepare (rate, 512, 2);
    full.prepare (rate, 512, 2);
    for (int i = 0; i < samplesOf (3.0) / 512; ++i)
    {
        // FIRE is held for the first 46 blocks. The tail is summed from block 94 on, about half a
        // second after release, so it measures what still comes back rather than the held tone.
        settings.fire = i < samplesOf (0.5) / 512;
        a.clear();
        b.clear();
        bare.process (a, settings, nullptr, 0);
        full.process (b, settings, nullptr, 0);
        ASSERT_TRUE (finite (a));
        if (i * 512 > samplesOf (1.0))
            bareTail += a.getRMSLevel (0, 0, 512);
        // Compares block levels, not samples, and sums the magnitudes so that louder and quieter
        // blocks cannot cancel.
        difference += std::abs (a.getRMSLevel (0, 0, 512) - b.getRMSLevel (0, 0, 512));
    }
    EXPECT_GT (bareTail, 0.0) << "the loop alone still returns echoes after release";
    EXPECT_GT (difference, 0.0) << "the effects change the sound";
}

//==============================================================================
TEST (ChainDeterminism, RenderResetRenderGivesTheSameBits)
{
    Rig rig;
    for (auto* s : { &defaultsWithFire, &whoopPhrase, &runaway })
    {
        const auto first = rig.render (*s);
        // The very first render starts from prepare and its repeat from reset, so the two have to
        // leave the same state behind.
        rig.processor.reset();
        const auto second = rig.render (*s);
        EXPECT_TRUE (identical (first, second)) << s->name << ": largest difference " << largestDifference (first, second);
        rig.processor.reset();
    }
    EXPECT_EQ (rig.host.violations, 0);
}

TEST (ChainDeterminism, TwoProcessorsGiveTheSameBits)
{
    // Both exist at once and run alternately, so state shared between instances could show up.
    // Neither is reset between scenarios, so what the first scenario leaves behind must match too.
    Rig one, two;
    for (auto* s : { &defaultsWithFire, &whoopPhrase })
    {
        const auto a = one.render (*s);
        const auto b = two.render (*s);
        EXPECT_TRUE (identical (a, b)) << s->name << ": largest difference " << largestDifference (a, b);
    }
}

TEST (ChainDeterminism, HostBlockSizesAgree)
{
    for (auto* s : { &whoopPhrase, &wailPhrase })
    {
        // Each render gets a fresh processor prepared for 4096, so the host block size is the only
        // thing that differs. Neither phrase changes a parameter after sample 0, so no change cuts
        // the render into further spans.
        Rig reference (4096);
        const auto expected = reference.render (*s, 512);
        // Two silent renders would agree too, so the reference must first be audible.
        ASSERT_GT (peakOf (expected), 0.01f);
        for (int hostBlock : { 1, 64, 333, 4096 })
        {
            Rig rig (4096);
            const auto got = rig.render (*s, hostBlock);
            EXPECT_LE (largestDifference (expected, got), 1e-6f) << s->name << " in blocks of " << hostBlock;

            EXPECT_EQ (rig.host.violations, 0);
        }
    }
}

//==============================================================================
// Golden renders of the full processor on this toolchain. A change in the sound of the
// chain changes a digest; the failure then says by how much the level moved.
TEST (ChainGolden, FullProcessorRendersMatchTheirDigests)
{
    struct Golden
    {
        const Scenario* scenario;
        std::uint64_t digest;
        // The stored rms and peak are only printed on a mismatch; the digest alone decides.
        double rms;
        float peak;
    };

    const Golden goldens[] {
        { &defaultsWithFire, 0x876064dc40517934ull, 0.0332066014, 0.163569301f },
        { &whoopPhrase, 0xee4544122417fc25ull, 0.0325961329, 0.111823663f },
        { &runaway, 0x48c0796d66e7f528ull, 0.0210131715, 0.121128753f },
    };

    for (auto& g : goldens)
    {
        // A new processor for each row, so a digest does not depend on the order of the table.
        Rig rig;
        const auto audio = rig.render (*g.scenario);
        const auto digest = digestOf (audio);
        const auto rms = rmsOf (audio);
        const auto peak = peakOf (audio);
        EXPECT_TRUE (finite (audio));
        EXPECT_LE (peak, wetCeiling);
        EXPECT_EQ (rig.host.violations, 0) << g.scenario->name;

        char now[256];
        // Printed in the form of a table row without its scenario pointer, so that an intended
        // change of sound can be copied into goldens. Nine significant digits are enough to
        // restore a float exactly.
        std::snprintf (now, sizeof (now), "{ 0x%016" PRIx64 "ull, %.9g, %.9gf }", digest, rms, (double) peak);
        EXPECT_EQ (digest, g.digest)
            << g.scenario->name << " now renders " << now << "\n"
            << "  RMS " << rms << " (was " << g.rms << ", difference " << rms - g.rms << ")\n"
            << "  peak " << peak << " (was " << g.peak << ", difference " << peak - g.peak << ")";
    }
}

// The loudness follower's own meter against the libebur128 form, through the whole processor
// over tracks that move the follower (the default demo, and the golden scenarios over a
// pulsing track): the same output, bit for bit.
TEST (ChainGolden, OwnMeterRendersAsTheLibebur128FormOverATrack)
{
    for (const double sampleRate : { 48000.0, 192000.0 })
    {
        // Two seconds of a pulsing, noisy track around -17 LUFS, then repeated.
        juce::AudioBuffer<float> track (2, (int) (2 * sampleRate));
        juce::Random random (3);
        for (int i = 0; i < track.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            // Loud for the first 0.2 s of every half second. Two seconds hold four whole pulses
            // and 180 whole cycles of 90 Hz, so both carry on in step where the track repeats.
            const float pulse = std::fmod (t, 0.5) < 0.2 ? 1.0f : 0.15f;
            const float v = pulse * (0.12f * (float) std::sin (6.283185307179586 * 90.0 * t) + 0.05f * (random.nextFloat() - 0.5f));
            track.setSample (0, i, v);
            track.setSample (1, i, 0.8f * v);
        }

        // The offline host's default demo: its track, FIRE held over bars 2 to 4 at 120 BPM.
        skld::render::DemoTrack demoSource (sampleRate, 120.0, skld::render::demoBars);
        juce::AudioBuffer<float> demoTrack (2, (int) demoSource.length());
        demoSource.render (demoTrack, demoTrack.getNumSamples());
        // Four beats at 120 BPM last 2 s, so a bar is 96000 samples at 48 kHz.
        const auto bar = (int) std::lround (2.0 * sampleRate);
        // The length is taken from the track itself, so the render stops where the demo ends
        // instead of repeating it. The positions scale with the rate, unlike those of the constant
        // scenarios.
        const Scenario demo { "default demo", demoTrack.getNumSamples() / sampleRate,
                              { { skld::render::demoFireFromBar * bar, "fire", 1.0f },
                                { (skld::render::demoFireFromBar + skld::render::demoFireBars) * bar, "fire", 0.0f } }, {} };

        for (auto* s : { &demo, &defaultsWithFire, &whoopPhrase, &runaway })
        {
            const auto* input = s == &demo ? &demoTrack : &track;
            juce::AudioBuffer<float> outs[2];
            for (int form = 0; form < 2; ++form)
            {
                // A static switch shared by every processor, so it is set before the Rig is built
                // and stays put for the whole render.
                skld::LoudnessFollower::measureWithLibebur128 = form == 1;
                Rig rig (512, sampleRate);
                outs[form] = rig.render (*s, 512, input);
                EXPECT_EQ (rig.host.violations, 0);
            }
            // Back to the own meter, since the switch would otherwise carry over into later tests
            // in the same process.
            skld::LoudnessFollower::measureWithLibebur128 = false;
            EXPECT_TRUE (identical (outs[0], outs[1]))
                << s->name << " at " << sampleRate << " Hz: largest difference " << largestDifference (outs[0], outs[1]);
            // Rules out a match between two near-silent renders.
            EXPECT_GT (peakOf (outs[0]), 0.05f);
        }
    }
}
