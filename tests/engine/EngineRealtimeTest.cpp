/*
 * Runs the engine through a table of settings, channel counts, block sizes and note loads, and
 * counts allocations and locks. Each case gets a fresh rig, whose settings its setup function
 * adjusts once. Then 200 blocks of input and notes are prepared outside the guard and processed
 * inside it, with the counts summed for one check per case.
 */
#include <gtest/gtest.h>

#include <vector>
#include "EngineRig.h"
#include "support/RealtimeGuard.h"

// The engine's block path allocates nothing and takes no lock, whatever it is asked to do:
// every process call below runs with the real-time guard armed.
namespace
{
    struct Case
    {
        const char* name;
        int channels;
        int hostBlock;
        void (*setUp) (SirenSettings&);
        bool noteStorm;
    };

    void idle (SirenSettings&) {}
    void fire (SirenSettings& s) { s.fire = true; s.shape = skld::voicing::Whoop; }
    void runaway (SirenSettings& s) { s.fire = true; s.echo = 1.0f; s.echoTime = 0; }
    void bypassed (SirenSettings& s) { s.fire = true; s.bypass = true; s.inputDb = -6.0f; }
    void latched (SirenSettings& s) { s.latch = true; s.sync = false; s.rateHz = 40.0f; }
}

TEST (EngineRealtime, ProcessNeitherAllocatesNorLocks)
{
    const Case cases[] = {
        { "idle", 2, 512, idle, false },          { "FIRE held", 2, 512, fire, false },
        { "runaway echo", 2, 512, runaway, false }, { "bypass", 2, 512, bypassed, false },
        { "note storm", 2, 256, latched, true },  { "note storm unlatched", 2, 256, idle, true },
        { "mono", 1, 512, fire, false },          { "host block longer than prepared", 2, 4096, fire, true },
        { "odd host blocks", 2, 333, fire, true },
    };

    for (const auto& c : cases)
    {
        // Always prepared for 512 samples, so the 4096 case hands process eight times that length.
        // Preparing happens before the guard is armed and may allocate.
        rig::Rig r (48000.0, 512, c.channels);
        c.setUp (r.settings);

        juce::AudioBuffer<float> audio (c.channels, c.hostBlock);
        std::vector<SirenNote> notes (256);
        skld::test::RealtimeGuard::Counts seen;
        for (int block = 0; block < 200; ++block)
        {
            // Refilled every block because process works in place; the running index keeps the
            // sine continuous across blocks.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.hostBlock; ++i)
                    audio.setSample (ch, i, 0.3f * std::sin (0.01f * (float) (block * c.hostBlock + i)));

            int count = 0;
            // Offsets ascend and stay inside the block: 4096 samples give one event every 16,
            // while 333 samples end at 255 * 333 / 256 = 331.
            if (c.noteStorm)
                for (; count < 256; ++count)
                    notes[(size_t) count] = { count * c.hostBlock / 256, count % 7 == 6 ? 2 : count % 2,
                                              30 + (block + count) % 60, 1 + count % 127 };

            skld::test::RealtimeGuard::Scope guard;
            r.engine.process (audio, r.settings, notes.data(), count);
            // Called once mid-run while still armed, so releaseAll is held to the same rule.
            if (block == 120)
                r.engine.releaseAll();
            guard.disarm();
            const auto v = guard.violations();
            seen.allocations += v.allocations;
            seen.locks += v.locks;
            if (seen.first == nullptr)
                seen.first = v.first;
        }
        EXPECT_EQ (seen.total(), 0) << c.name << ": first violation " << (seen.first ? seen.first : "");
    }
}
