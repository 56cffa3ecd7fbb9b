/*
 * Drives a siren engine block by block and checks both the samples it writes and the gate, note,
 * pitch and meter values it publishes. A test sets fields in a rig's settings, renders in place
 * over silence or noise, then compares the result with the untouched input, a second run or a
 * worked-out number. The engine's state and the rig's position carry over from one render to the
 * next within a test, so the order of calls is part of what is tested. Events handed to the rig
 * count from its start, which is why offsets pass through a helper once a rig has already
 * rendered.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>
#include "EngineRig.h"
#include "SignalTools.h"

using rig::Channels;
using rig::Event;
using rig::Rig;

namespace
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int stepLength = 1440; // 30 ms per scripted step: the sweep's first ramp is over by its end

    // Events relative to the rig's current position.
    std::vector<Event> from (const Rig& r, std::vector<Event> events)
    {
        // The list is taken by value, so a script's own offsets stay relative and can be used
        // again. With the rig at 2880, an event at offset 5 becomes 2885; on a fresh rig nothing
        // changes.
        for (auto& e : events)
            e.at += r.position;
        return events;
    }

    // Index of the last sample that differs in any channel, or -1 when the two match exactly. If
    // channel 0 last differs at 5 and channel 1 at 3, the result is 5. There is no tolerance, and
    // a NaN in either one counts as a difference. `b` must have at least the channels and samples
    // of `a`.
    long lastDifference (const Channels& a, const Channels& b)
    {
        long last = -1;
        for (size_t ch = 0; ch < a.size(); ++ch)
            for (size_t i = 0; i < a[ch].size(); ++i)
                if (a[ch][i] != b[ch][i])
                    last = std::max (last, (long) i);
        return last;
    }
}

namespace
{
    // The counterpart for results that may differ by rounding: the greatest absolute gap over all
    // channels, 0 for identical data. As above, `b` must be at least as large as `a`.
    float largestDifference (const Channels& a, const Channels& b)
    {
        float largest = 0.0f;
        for (size_t ch = 0; ch < a.size(); ++ch)
            for (size_t i = 0; i < a[ch].size(); ++i)
                largest = std::max (largest, std::abs (a[ch][i] - b[ch][i]));
        return largest;
    }
}

//==============================================================================
// Gate and note logic: each step is one 30 ms host block with its FIRE and LATCH settings and
// its note events; after it the published gate, note flag and pitch must be as listed.
namespace
{
    // What happens to the engine between the previous step's block and this one, before the step's
    // settings are applied.
    enum class Before { nothing, releaseAll, reset, prepare };

    // One row of a script, filled by position, so the order of the fields matters to every table
    // entry below. `gate` and `note` are separate expectations because FIRE opens the gate with no
    // note held: that row reads true, false.
    struct Step
    {
        bool fire, latch;
        std::vector<Event> events; // offsets within the step
        bool gate, note;
        double pitch; // NaN: not checked
        // The default lets rows without an action leave out the last value.
        Before before = Before::nothing;
    };

    struct Script
    {
        const char* name;
        std::vector<Step> steps;
    };

    std::vector<Event> seventeenOn()
    {
        // Press order equals pitch order: note 40 goes down at offset 0 and note 56 at offset 16,
        // so 40 is the oldest and 56 the newest.
        std::vector<Event> e;
        for (int n = 40; n <= 56; ++n)
            e.push_back (rig::on (n - 40, n));
        return e;
    }

    std::vector<Event> offsFrom55To42()
    {
        // Fourteen releases, newest first, at offsets 0 to 13. After them only note 41 is left of
        // those the engine still remembers.
        std::vector<Event> e;
        for (int n = 55; n >= 42; --n)
            e.push_back (rig::off (55 - n, n));
        return e;
    }

    // These must stand above the table: objects in one source file are initialised from top to
    // bottom, and the scripts copy the values.
    const double P = 700.0, C4 = rig::noteHz (60), E4 = rig::noteHz (64), A4 = 440.0;

    // Each row builds on the state left by the rows above it. In the seventeen-note script,
    // sixteen notes (41 to 56) are remembered and 40 is dropped. Releasing 56 falls back to 55,
    // releasing 55 to 42 falls back to 41, and releasing 41 closes the gate although 40 never got
    // its note off.
    const Script scripts[] = {
        { "FIRE alone plays the PITCH setting",
          { { true, false, {}, true, false, P }, { false, false, {}, false, false, nan } } },
        { "a note over FIRE restarts at the note and returns to PITCH",
          { { true, false, {}, true, false, P },
            { true, false, { rig::on (0, 69) }, true, true, A4 },
            { true, false, { rig::off (0, 69) }, true, false, P },
            { false, false, {}, false, false, nan } } },
        { "a note alone opens and closes the gate",
          { { false, false, { rig::on (0, 60) }, true, true, C4 },
            { false, false, { rig::off (0, 60) }, false, false, nan } } },
        { "releasing the newest note returns to the one before",
          { { false, false, { rig::on (0, 60) }, true, true, C4 },
            { false, false, { rig::on (0, 64) }, true, true, E4 },
            { false, false, { rig::off (0, 64) }, true, true, C4 },
            { false, false, { rig::off (0, 60) }, false, false, nan } } },
        { "releasing an older note changes nothing",
          { { false, false, { rig::on (0, 60), rig::on (5, 64) }, true, true, E4 },
            { false, false, { rig::off (0, 60) }, true, true, E4 },
            { false, false, { rig::off (0, 64) }, false, false, nan } } },
        { "a note off for a note never held changes nothing",
          { { false, false, { rig::on (0, 60) }, true, true, C4 },
            { false, false, { rig::off (0, 62) }, true, true, C4 } } },
        { "seventeen notes forget the oldest",
          { { false, false, seventeenOn(), true, true, rig::noteHz (56) },
            { false, false, { rig::off (0, 56) }, true, true, rig::noteHz (55) },
            { false, false, offsFrom55To42(), true, true, rig::noteHz (41) },
            { false, false, { rig::off (0, 41) }, false, false, nan } } },
        { "LATCH holds a note after release and a second press releases it",
          { { false, true, { rig::on (0, 60) }, true, true, C4 },
            { false, true, { rig::off (0, 60) }, true, true, C4 },
            { false, true, { rig::on (0, 60) }, false, false, nan } } },
        { "LATCH: another note replaces the latched one",
          { { false, true, { rig::on (0, 60), rig::off (20, 60) }, true, true, C4 },
            { false, true, { rig::on (0, 64) }, true, true, E4 },
            { false, true, { rig::off (0, 64) }, true, true, E4 } } },
        { "turning LATCH off releases the latched note",
          { { false, true, { rig::on (0, 60), rig::off (20, 60) }, true, true, C4 },
            { false, false, {}, false, false, nan } } },
        { "turning LATCH off keeps a note held after it",
          { { false, true, { rig::on (0, 60), rig::off (20, 60) }, true, true, C4 },
            { false, false, { rig::on (0, 64) }, true, true, E4 },
            { false, false, { rig::off (0, 64) }, false, false, nan } } },
        { "all notes off closes the gate",
          { { false, false, { rig::on (0, 60), rig::on (0, 64) }, true, true, E4 },
            { false, false, { rig::allOff (0) }, false, false, nan } } },
        { "all notes off under FIRE returns to PITCH",
          { { true, false, { rig::on (0, 60) }, true, true, C4 },
            { true, false, { rig::allOff (0) }, true, false, P },
            { false, false, {}, false, false, nan } } },
        { "a note held when FIRE goes off keeps sounding",
          { { true, false, {}, true, false, P },
            { true, false, { rig::on (0, 60) }, true, true, C4 },
            { false, false, {}, true, true, C4 },
            { false, false, { rig::off (0, 60) }, false, false, nan } } },
        { "a transport stop silences FIRE until it has been off for a block",
          { { true, false, {}, true, false, P },
            { true, false, {}, false, false, nan, Before::releaseAll },
            { true, false, {}, false, false, nan },
            { false, false, {}, false, false, nan },
            { true, false, {}, true, false, P } } },
        { "a transport stop releases held and latched notes",
          { { false, true, { rig::on (0, 60) }, true, true, C4 },
            { false, true, {}, false, false, nan, Before::releaseAll },
            { false, false, { rig::on (0, 62) }, true, true, rig::noteHz (62) },
            { false, false, {}, false, false, nan, Before::releaseAll } } },
        { "after reset FIRE waits for an off, after prepare it sounds at once",
          { { true, false, {}, true, false, P },
            { true, false, {}, false, false, nan, Before::reset },
            { true, false, {}, true, false, P, Before::prepare } } },
    };
}

TEST (SirenEngine, GateAndNoteScripts)
{
    for (const auto& script : scripts)
    {
        // A new rig for each script keeps held notes, latches and a silenced FIRE from leaking
        // into the next one. Within a script the same rig runs on from step to step.
        Rig r;
        int index = 0;
        for (const auto& step : script.steps)
        {
            // The action comes before the new settings and events, so the engine meets it between
            // two blocks, as it would a host's stop or reset.
            switch (step.before)
            {
                case Before::releaseAll: r.engine.releaseAll(); break;
                case Before::reset:      r.engine.reset(); break;
                case Before::prepare:    r.engine.prepare (48000.0, 512, 2); break;
                case Before::nothing:    break;
            }
            r.settings.fire = step.fire;
            r.settings.latch = step.latch;
            // Total length and host block are equal, so the step is a single block and the
            // published values are those at its end. The offsets are shifted by the position the
            // rig has before this render.
            auto out = r.silence (stepLength, stepLength, from (r, step.events));

            // Names the script and step in any failure up to the end of this loop pass.
            SCOPED_TRACE (testing::Message() << script.name << ", step " << index++);
            EXPECT_EQ (r.engine.gateOn.load(), step.gate);
            EXPECT_EQ (r.engine.noteActive.load(), step.note);
            // NaN equals nothing, itself included, so the marker has to be found with isnan. Rows
            // with a closed gate use it, since no pitch is expected of them.
            if (! std::isnan (step.pitch))
            {
                // The tolerance is relative: 0.0007 Hz at 700 Hz, about 0.00026 Hz at middle C.
                EXPECT_NEAR (r.engine.pitchHz.load(), step.pitch, step.pitch * 1e-6);
            }

            // An open gate is heard by the end of its block.
            if (step.gate)
            {
                // Only the last 48 samples (1 ms) are searched, from 1392 on, so sound left over
                // from earlier in the block can't satisfy the check.
                EXPECT_GT (sig::peak (out[0], stepLength - 48), 1e-4f);
            }
        }

        // Whatever the script, the siren has stopped 40 ms after the gate closes.
        if (! r.engine.gateOn.load())
        {
            r.settings.echo = 0.0f;
            r.silence (stepLength * 4);
            EXPECT_TRUE (r.engine.noteActive.load() == false) << script.name;
        }
    }
}

TEST (SirenEngine, VelocityScalesTheSweepRate)
{
    // Alarm at 1 Hz (a 1/2 note at 120 BPM): the pitch drops after half a cycle, sooner for a
    // harder note. Blocks of 16 samples read the published pitch 3000 times a second.
    struct Case { int velocity; double factor; };
    // The factor is 2 to the power (velocity - 100) / 27, held at 0.5 from velocity 73 down.
    // Velocity 113 gives 2^(13/27), about 1.396, so the drop is due near sample 17190; 127 gives
    // 12000 and 73 gives 48000. A note on with velocity 0 still plays, at the slowest rate.
    for (const auto& c : { Case { 127, 2.0 }, Case { 100, 1.0 }, Case { 113, std::pow (2.0, 13.0 / 27.0) },
                           Case { 73, 0.5 }, Case { 1, 0.5 }, Case { 0, 0.5 } })
    {
        Rig r (48000.0, 16, 2);
        r.settings.shape = skld::voicing::Alarm;
        r.settings.sweepSt = 12.0f;
        r.settings.division = 4; // 1/2
        r.settings.echo = 0.0f;
        const int note = 69;
        // This block holds samples 0 to 15 and the note starts at its first sample, so the sweep's
        // time and the sample count begin together. The loop below therefore counts from block 1.
        r.silence (16, 16, from (r, { rig::on (0, note, c.velocity) }));
        long dropAt = -1;
        // The limit is 144000 samples, three times the longest wait expected. If the pitch never
        // drops, `dropAt` stays -1 and the check below fails instead of the loop running on.
        for (long block = 1; block < 9000 && dropAt < 0; ++block)
        {
            r.silence (16, 16);
            // Note 69 is 440 Hz, so 300 Hz is crossed only when the sweep goes to its low half.
            // The time recorded is the start of the block, hence the tolerance of one block, 16
            // samples.
            if (r.engine.pitchHz.load() < 300.0f)
                dropAt = block * 16;
        }
        EXPECT_NEAR ((double) dropAt, 24000.0 / c.factor, 16.0) << "velocity " << c.velocity;
    }
}

//==============================================================================
TEST (SirenEngine, EventsAreSampleAccurateAcrossSubAndHostBlocks)
{
    // The siren's first sample is silent (square at phase 0, envelope at its first step);
    // its second is the first one heard. Nothing reaches the output before.
    struct Config { int maxBlock, hostBlock; };
    // The pairs cover host blocks longer than the engine's own and shorter ones, with lengths that
    // don't divide each other. The event times sit on, just before and just after the edges at
    // 100, 256 and 512, where an offset counted from the wrong block start would show.
    for (const auto& config : { Config { 256, 512 }, Config { 512, 700 }, Config { 100, 64 } })
        for (long at : { 0L, 1L, 99L, 100L, 255L, 256L, 300L, 511L, 512L, 513L, 1000L, 1500L })
        {
            Rig r (48000.0, config.maxBlock, 2);
            r.settings.spring = 0.0f;
            const auto out = r.silence (3000, config.hostBlock, { rig::on (at, 60) });
            for (const auto& ch : out)
            {
                // Above the hosted effects' dither, far below the siren's second sample.
                EXPECT_EQ (sig::firstAbove (ch, 1e-5f), at + 1)
                    << "note at " << at << ", sub-blocks " << config.maxBlock << ", host blocks " << config.hostBlock;
            }
        }
}

TEST (SirenEngine, OutputDoesNotDependOnBlockSizes)
{
    // The filters drop state below 1e-8 to zero once per sub-block, so block sizes may move the
    // result in its last bits, never more. No send and no spring: this is the engine's own path
    // (the hosted effects work per call and are the stages' concern).
    const std::vector<Event> script = {
        rig::on (1000, 60), rig::on (5000, 64, 127), rig::off (9000, 64), rig::allOff (13000),
        rig::on (13001, 67, 40), rig::off (20000, 67), rig::on (20000, 50), rig::on (20000, 55),
        rig::off (30511, 55), rig::off (30512, 50), rig::on (40000, 72), rig::off (40100, 72),
    };
    const auto track = rig::noise (2, 48000, 0.05f);

    struct Config { int maxBlock, hostBlock; };
    // The first pair gives the reference and the others are measured against it, down to a host
    // that sends one sample at a time.
    const Config configs[] = { { 512, 512 }, { 512, 1 }, { 512, 37 }, { 256, 1000 }, { 64, 4096 }, { 1024, 333 } };

    Channels reference;
    for (const auto& config : configs)
    {
        Rig r (48000.0, config.maxBlock, 2);
        r.settings.sweepSt = 9.0f;
        r.settings.shape = skld::voicing::Whoop;
        r.settings.echo = 0.0f;
        r.settings.spring = 0.0f;
        // Rendering overwrites its buffer, so every configuration starts from its own copy of the
        // same track.
        auto io = track;
        r.render (io, config.hostBlock, script);
        if (reference.empty())
            reference = io;
        else
            EXPECT_LT (largestDifference (io, reference), 1e-6f) << config.maxBlock << " / " << config.hostBlock;
    }
}

//==============================================================================
TEST (SirenEngine, PassesTheTrackBitExactWhileAsleep)
{
    for (int channels : { 1, 2 })
    {
        Rig r (48000.0, 512, channels);
        const auto track = rig::noise (channels, 24000, 0.8f, 7);
        auto io = track;
        r.render (io, 512);
        // -1 means not one sample changed, not even in its last bit; an engine that added a tiny
        // residue or multiplied by nearly 1 would fail.
        EXPECT_EQ (lastDifference (io, track), -1) << channels << " channels";
    }

    // After a burst, the tail dies away and the engine falls asleep: from then on the track
    // passes untouched again. With no send, one second of silence is enough.
    struct Case { float echo; int echoTime; double asleepBy; };
    // `asleepBy` is in seconds after FIRE goes off. The run with some echo gets longer because its
    // repeats have to die away first.
    for (const auto& c : { Case { 0.0f, 4, 1.5 }, Case { 0.1f, 0, 5.0 } })
    {
        Rig r;
        r.settings.echo = c.echo;
        r.settings.echoTime = c.echoTime;
        r.settings.spring = 0.0f; // a spring reverb's tail would add its own seconds
        r.settings.fire = true;
        auto head = rig::noise (2, r.samples (0.1), 0.3f, 3);
        r.render (head, 512);
        r.settings.fire = false;
        const auto track = rig::noise (2, r.samples (6.0), 0.3f, 4);
        auto io = track;
        r.render (io, 512);
        const long last = lastDifference (io, track);
        // Both bounds matter. The track must still be altered more than 30 ms after FIRE goes off,
        // so the sound isn't simply cut, and the last altered sample must come before the
        // deadline, well inside the 6 seconds rendered.
        EXPECT_GT (last, r.samples (0.03)) << "echo " << c.echo;
        EXPECT_LT (last, r.samples (c.asleepBy)) << "echo " << c.echo;
    }
}

TEST (SirenEngine, BypassFadesToTheUntouchedInputIn20ms)
{
    Rig r;
    r.settings.fire = true;
    r.settings.inputDb = 6.0f;
    r.settings.outputDb = -3.0f;
    auto io = rig::noise (2, 9600, 0.2f, 11);
    r.render (io, 512);

    // Switched on while the siren sounds: after 20 ms exactly the input, before the INPUT gain.
    r.settings.bypass = true;
    const auto track = rig::noise (2, 9600, 0.2f, 12);
    io = track;
    r.render (io, 512);
    // Sample 100 is about 2 ms into the fade, so the output must still differ from the input here;
    // a hard switch to the track would fail.
    EXPECT_NE (io[0][100], track[0][100]);
    EXPECT_LE (lastDifference (io, track), 960);

    // Underneath, the siren kept running: switching back brings it in within 20 ms.
    r.settings.bypass = false;
    io = track;
    r.render (io, 512);
    // Taking the track away at its expected gain leaves the siren. The factor 2.0 is slightly
    // above the exact 1.9953 for 6 dB, which leaves at most about 0.0007 of a track sample of 0.2,
    // far below the 0.005 asked for. The search starts at 960, once the 20 ms fade is over.
    Channels tail = io;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < tail[ch].size(); ++i)
            tail[ch][i] -= track[ch][i] * 2.0f * 0.70794578f; // +6 dB in, -3 dB out
    EXPECT_GT (sig::peak (tail[0], 960), 0.005f);

    // Bypassed from the first block on, nothing but the input ever comes out.
    Rig bypassed;
    bypassed.settings.fire = true;
    bypassed.settings.bypass = true;
    io = track;
    // A new engine must start with bypass fully in place: a fade from the siren in the first block
    // would already change the early samples.
    bypassed.render (io, 100);
    EXPECT_EQ (lastDifference (io, track), -1);
}

TEST (SirenEngine, MonoBufferReceivesTheDownmix)
{
    Rig mono (48000.0, 512, 1), stereo (48000.0, 512, 2);
    for (auto* r : { &mono, &stereo })
    {
        r->settings.fire = true;
        r->settings.shape = skld::voicing::Whoop;
        r->settings.sweepSt = 12.0f;
    }
    const auto m = mono.silence (24000);
    const auto s = stereo.silence (24000);
    // Without this, two silent engines would pass the comparison below.
    ASSERT_GT (sig::peak (m[0]), 0.01f);
    // Exact equality ties the engine to this arithmetic: add the two channels first, then scale.
    // Scaling each channel before adding can round differently in the last bit.
    for (size_t i = 0; i < m[0].size(); ++i)
        ASSERT_EQ (m[0][i], (s[0][i] + s[1][i]) * 0.7071f) << i;

    // A mono host buffer on a stereo engine gets the same downmix.
    Rig narrow (48000.0, 512, 2);
    narrow.settings = mono.settings;
    narrow.settings.fire = true;
    // The last argument makes the host buffer one channel wide while the engine stays prepared for
    // two.
    const auto n = narrow.silence (24000, 512, {}, 1);
    EXPECT_EQ (n[0], m[0]);
}

TEST (SirenEngine, LeavesChannelsBeyondItsOwnAsTheyCame)
{
    Rig r;
    r.settings.fire = true;
    const auto track = rig::noise (3, 4800, 0.5f, 5);
    auto io = track;
    r.render (io, 512);
    // The third channel must come back bit for bit. The check on channel 0 shows that the engine
    // was really at work during the run.
    EXPECT_EQ (io[2], track[2]);
    EXPECT_NE (io[0], track[0]);
}

TEST (SirenEngine, InputAndOutputGain)
{
    // Asleep, the output is the track through both gains; -100 dB and below silence it.
    struct Case { float inDb, outDb; float gain; };
    // At -100 dB the factor has to be exactly 0: a plain conversion would give 0.00001, and a
    // track sample near 0.25 would then miss by 2.5e-6, more than the tolerance allows. Sample 0
    // is checked too, so the gains must not ramp up from elsewhere in the first block.
    for (const auto& c : { Case { 6.0f, 0.0f, 1.9952623f }, Case { 0.0f, -12.0f, 0.25118864f },
                           Case { -100.0f, 0.0f, 0.0f }, Case { 3.0f, -150.0f, 0.0f } })
    {
        Rig r;
        r.settings.inputDb = c.inDb;
        r.settings.outputDb = c.outDb;
        const auto track = rig::noise (2, 2400, 0.25f, 9);
        auto io = track;
        r.render (io, 256);
        for (size_t i = 0; i < track[0].size(); ++i)
            ASSERT_NEAR (io[1][i], track[1][i] * c.gain, 1e-6f) << c.inDb << " / " << c.outDb << " at " << i;
    }
}

TEST (SirenEngine, NonFiniteInputNeverReachesOutputOrState)
{
    auto dirty = rig::noise (2, 48000, 0.3f, 21);
    auto clean = dirty;
    // The first block, two neighbours just after the edge at 512, and two places far into the run.
    const std::vector<size_t> bad = { 10, 513, 514, 20000, 33333 };
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), FLT_MAX, std::numeric_limits<float>::quiet_NaN() };
    for (size_t k = 0; k < bad.size(); ++k)
    {
        // The two tracks are the same except at these places, where the clean one holds 0. The
        // siren runs in both.
        dirty[0][bad[k]] = dirty[1][bad[k]] = values[k];
        clean[0][bad[k]] = clean[1][bad[k]] = 0.0f;
    }

    Rig a, b;
    for (auto* r : { &a, &b })
        r->settings.fire = true;
    a.render (dirty, 512);
    b.render (clean, 512);

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < dirty[ch].size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (dirty[ch][i])) << i;
            // At the marked places the output only has to be finite. Everywhere else it must equal
            // the clean run exactly, which shows that a bad sample leaves nothing behind in the
            // engine's state.
            if (std::find (bad.begin(), bad.end(), i) == bad.end())
            {
                ASSERT_EQ (dirty[ch][i], clean[ch][i]) << "channel " << ch << " at " << i;
            }
        }

    // Non-finite settings count as their defaults.
    Rig c, d;
    c.settings.fire = d.settings.fire = true;
    c.settings.mix = std::numeric_limits<float>::quiet_NaN();
    c.settings.pitchHz = std::numeric_limits<float>::infinity();
    c.settings.echo = std::numeric_limits<float>::quiet_NaN();
    c.settings.bpm = std::numeric_limits<double>::infinity();
    // `d` keeps the defaults for the four fields spoiled in `c`. As NaN never equals NaN, equality
    // also proves that none got into the output.
    EXPECT_EQ (c.silence (9600), d.silence (9600));
}

TEST (SirenEngine, RendersDeterministically)
{
    const std::vector<Event> script = { rig::on (2000, 62, 90), rig::off (12000, 62), rig::on (15000, 70, 127) };
    const auto track = rig::noise (2, 36000, 0.1f, 31);

    Rig a, b;
    for (auto* r : { &a, &b })
    {
        r->settings.sweepSt = 14.0f;
        r->settings.spring = 0.6f;
    }
    // Each rig needs its own copy, as both render in place.
    auto x = track, y = track;
    a.render (x, 512, script);
    b.render (y, 512, script);
    EXPECT_EQ (lastDifference (x, y), -1);

    // After reset, with new settings, the first block starts every ramp at its target: the
    // engine then sounds exactly like a fresh one prepared with those settings.
    a.settings.mix = 1.0f;
    a.settings.echo = 0.3f;
    a.settings.outputDb = 4.0f;
    a.settings.shape = skld::voicing::Alarm;
    // The changed settings are in place before the next block, while the echo, spring and notes of
    // the first run are still in the engine. Reset has to clear all of that. FIRE isn't switched
    // on here: after a reset it would wait for an off, which a fresh engine does not do.
    a.engine.reset();
    Rig fresh;
    fresh.settings = a.settings;
    // `a` has already moved on by 36000 samples, so the event at 2000 must be given as 38000 to
    // fall at the same place in this render. The fresh rig starts at 0 and takes the script as it
    // is.
    const auto replay = a.silence (36000, 512, from (a, script));
    const auto first = fresh.silence (36000, 512, script);
    EXPECT_EQ (lastDifference (replay, first), -1);
}

TEST (SirenEngine, PublishesMeters)
{
    Rig r;
    r.settings.fire = true;
    auto io = rig::noise (2, 4800, 0.5f, 41);
    // Both marks stand out above the noise and are exact in binary, so the meters can be compared
    // without a tolerance. The negative one shows that magnitude is metered, not the signed value.
    io[0][100] = 0.75f;
    io[1][200] = -0.625f;
    const auto track = io;
    r.render (io, 512);

    // The render takes ten host blocks and the marks lie in the first, so a meter must keep its
    // maximum across blocks until it is taken. The exchange reads the value and sets it to 0 in
    // one step.
    EXPECT_EQ (r.engine.inPeak[0].exchange (0.0f), 0.75f);
    EXPECT_EQ (r.engine.inPeak[1].exchange (0.0f), 0.625f);
    EXPECT_EQ (r.engine.outPeak[0].exchange (0.0f), sig::peak (io[0]));
    EXPECT_EQ (r.engine.outPeak[1].exchange (0.0f), sig::peak (io[1]));
    // Output minus track is the siren alone, given that this rig leaves the gains untouched. The
    // subtraction rounds, hence the small tolerance here and exact checks above.
    Channels wet = io;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < wet[ch].size(); ++i)
            wet[ch][i] -= track[ch][i];
    EXPECT_NEAR (r.engine.wetPeak.exchange (0.0f), std::max (sig::peak (wet[0]), sig::peak (wet[1])), 1e-6f);
    EXPECT_TRUE (r.engine.gateOn.load());
    EXPECT_FALSE (r.engine.noteActive.load());
    EXPECT_FLOAT_EQ (r.engine.pitchHz.load(), 700.0f);

    // Taken meters start again from 0; reset clears them all.
    r.silence (512);
    // The meter was emptied by the exchange above, so this value can only come from the block just
    // rendered, with FIRE still on.
    EXPECT_GT (r.engine.wetPeak.load(), 0.0f);
    r.engine.reset();
    EXPECT_EQ (r.engine.wetPeak.load(), 0.0f);
    EXPECT_EQ (r.engine.outPeak[0].load(), 0.0f);
    EXPECT_FALSE (r.engine.gateOn.load());
}

// The output meter takes the largest magnitude of each block as it is written, at any block
// length (whole groups of four and the samples after them), with non-finite track samples
// written and metered as 0.
TEST (SirenEngine, OutputMeterReadsEachWrittenBlockAtAnyLength)
{
    // A float constant that hides the file's double of the same name inside this test.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const int block : { 1, 3, 4, 7, 64, 509 })
    {
        Rig r;
        auto track = rig::noise (2, 4 * 509, 0.3f, 5);
        // Loud samples and non-finite ones in the body and in the tail of various blocks.
        const std::pair<size_t, float> marks[] { { 2, -0.9f }, { 6, nan }, { 63, 0.8f }, { 510, inf },
                                                 { 1017, -inf }, { 1500, -0.95f }, { 2035, 0.85f } };
        // Several marks fall on the last sample of a block: 2 for length 3, 6 for length 7, 63 for
        // length 64, 1017 and 2035 for length 509. As 509 is 127 groups of four and one more, 2035
        // is the single sample after the groups in the fourth block.
        for (const auto& [at, value] : marks)
            track[1][at] = track[0][at] = value;

        juce::AudioBuffer<float> io (2, block);
        // Only whole blocks are processed. Length 64 gives 31 of them and leaves the final 52
        // samples out.
        for (int start = 0; start + block <= (int) track[0].size(); start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                io.copyFrom (ch, 0, track[(size_t) ch].data() + start, block);
            r.engine.process (io, r.settings, nullptr, 0);
            for (int ch = 0; ch < 2; ++ch)
            {
                float peak = 0.0f;
                for (int i = 0; i < block; ++i)
                {
                    ASSERT_TRUE (std::isfinite (io.getSample (ch, i))) << block << " at " << start + i;
                    peak = std::max (peak, std::abs (io.getSample (ch, i)));
                }
                // The expected peak is taken from the buffer after processing, and the meter is
                // emptied after every call, so the two must agree exactly for this block alone.
                ASSERT_EQ (r.engine.outPeak[(size_t) ch].exchange (0.0f), peak) << block << " from " << start;
            }
        }
    }
}

TEST (SirenEngine, RunawayEchoNeverSleeps)
{
    Rig r;
    r.settings.echo = 1.0f;
    r.settings.echoTime = 0;
    r.settings.fire = true;
    r.silence (r.samples (0.2));
    r.settings.fire = false;
    // Eight seconds is longer than the 5 seconds within which the weak echo at the same time
    // setting must fall asleep in the test above, so sound after it shows that the loop keeps
    // itself going.
    r.silence (r.samples (8.0));
    const auto late = r.silence (r.samples (1.0));
    EXPECT_GT (sig::peak (late[0]), 0.05f); // held by the loop's limiter, not dying away
    EXPECT_LE (sig::peak (late[0]), 0.8912509f);
}

TEST (SirenEngine, ToleratesDisorderedAndOutlandishEvents)
{
    Rig r;
    // Times run out of order and reach both ends of int, as do note numbers and velocities, and
    // one entry has a bare 9 for its type. The test asks for finite samples and pitch, not for a
    // particular note.
    const std::vector<SirenNote> notes = {
        { 300, SirenNote::noteOn, 60, 100 }, { INT_MIN, SirenNote::noteOn, INT_MIN, INT_MAX },
        { 100, SirenNote::noteOff, 60, 100 }, { 200, SirenNote::noteOn, INT_MAX, -5 },
        { 5, 9, 61, 5 }, { -7, SirenNote::allOff, 0, 0 }, { INT_MAX, SirenNote::noteOn, 127, 0 },
    };
    juce::AudioBuffer<float> buffer (2, 1024);
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        r.engine.process (buffer, r.settings, notes.data(), (int) notes.size());
        // A negative count comes with a valid pointer, so the count alone must keep the engine
        // from reading the list. The buffer isn't cleared in between: this call gets the first
        // one's output as its input.
        r.engine.process (buffer, r.settings, notes.data(), -3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        ASSERT_TRUE (std::isfinite (r.engine.pitchHz.load()));
    }

    // Note numbers beyond MIDI's range sound at its ends.
    Rig high;
    high.silence (2048, 512, { { 0, SirenNote::noteOn, 1000, 100 } });
    // Note 1000 is held at 127, about 12543.85 Hz. Floats are about 0.001 Hz apart there, so the
    // tolerance is ten of those steps.
    EXPECT_NEAR (high.engine.pitchHz.load(), rig::noteHz (127), 0.01);
}

TEST (SirenEngine, UnpreparedOrEmptyBuffersAreLeftAlone)
{
    // Made directly instead of through a rig, so that no call to prepare comes before the first
    // process.
    SirenEngine engine;
    SirenSettings s;
    s.fire = true;
    auto io = rig::noise (2, 256, 0.5f);
    const auto track = io;
    // The audio buffer only refers to these pointers and copies no samples, so whatever the engine
    // writes shows up in `io`. `p` and `io` have to outlive `buffer`.
    std::vector<float*> p = { io[0].data(), io[1].data() };
    juce::AudioBuffer<float> buffer (p.data(), 2, 256);
    engine.process (buffer, s, nullptr, 0);
    EXPECT_EQ (io, track);

    engine.prepare (48000.0, 0, 5); // block size and channels are clamped
    juce::AudioBuffer<float> empty;
    // A buffer with no channels and no samples must pass through without harm before the real one
    // follows.
    engine.process (empty, s, nullptr, 0);
    engine.process (buffer, s, nullptr, 0);
    // The gate shows that the engine does work after being prepared with a block size of 0 and
    // five channels, and that FIRE, already on, sounds at once after prepare.
    EXPECT_TRUE (engine.gateOn.load());
}
