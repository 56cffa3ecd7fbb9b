#include "engine/SirenEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/Finite.h"
#include "engine/StereoLanes.h"
#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace
{
    namespace voicing = skld::voicing;

    constexpr float wetCeiling = 0.8912509f;    // -1 dB
    constexpr float silenceLevel = 0.00001f;
    constexpr float monoDownmix = 0.7071f;

    double tempoOf (const SirenSettings& s) noexcept
    {
        return s.bpm > 1.0 && std::isfinite (s.bpm) ? s.bpm : 120.0;
    }

    float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }

    // The processor hands finite values; anything else counts as the field's default.
    SirenSettings sanitised (const SirenSettings& in) noexcept
    {
        const SirenSettings defaults;
        SirenSettings s = in;
        s.pitchHz = finiteOr (s.pitchHz, defaults.pitchHz);
        s.rateHz = finiteOr (s.rateHz, defaults.rateHz);
        s.sweepSt = finiteOr (s.sweepSt, defaults.sweepSt);
        s.echo = finiteOr (s.echo, defaults.echo);
        s.spring = finiteOr (s.spring, defaults.spring);
        s.mix = finiteOr (s.mix, defaults.mix);
        s.inputDb = finiteOr (s.inputDb, defaults.inputDb);
        s.outputDb = finiteOr (s.outputDb, defaults.outputDb);
        return s;
    }

    float sendFor (float echo) noexcept { return juce::jlimit (0.0f, 1.0f, 4.0f * echo); }

    // MIDI notes are 0..127; anything else is held there rather than reaching the oscillator as
    // an infinite or vanishing pitch.
    double noteFrequency (int note) noexcept { return 440.0 * std::pow (2.0, (juce::jlimit (0, 127, note) - 69) / 12.0); }

    // Velocity 100 sweeps at the set rate, 127 twice as fast, 73 and below half as fast.
    double velocityRate (int velocity) noexcept
    {
        const double u = velocity > 0 ? std::min (velocity, 127) - 100 : -99;
        return juce::jlimit (0.5, 2.0, std::pow (2.0, u / 27.0));
    }

    bool sameTarget (float a, float b) noexcept
    {
        return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    template <typename Smoother>
    void retarget (Smoother& s, float value) noexcept
    {
        if (! sameTarget (s.getTargetValue(), value))
            s.setTargetValue (value);
    }

    template <typename Smoother>
    void snapToTarget (Smoother& s) noexcept
    {
        s.setCurrentAndTargetValue (s.getTargetValue());
    }

    // One load, compare and store: a raise racing with the editor's exchange may lose one
    // sub-block's peak, which the meter tolerates.
    void raisePeak (std::atomic<float>& peak, float value) noexcept
    {
        if (value > peak.load (std::memory_order_relaxed))
            peak.store (value, std::memory_order_relaxed);
    }

    // Gives body (i, value) the smoother's next n values; a smoother at its target is read once.
    template <typename Smoother, typename Body>
    void forEachStep (Smoother& smoother, int n, Body&& body) noexcept
    {
        if (smoother.isSmoothing())
        {
            for (int i = 0; i < n; ++i)
                body (i, smoother.getNextValue());
            return;
        }

        const auto held = smoother.getTargetValue();
        for (int i = 0; i < n; ++i)
            body (i, held);
    }

    // Work buffers are handled through raw pointers: AudioBuffer's clear flag would otherwise
    // hide samples written through a pointer taken before a clear.
    float magnitude (const float* x, int n) noexcept
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
        return std::max (-range.getStart(), range.getEnd());
    }

    // Replaces every non-finite sample by 0 and returns the largest magnitude left, in one
    // pass (the same value magnitude() gives afterwards), four samples at a time.
    float finiteAndPeak (float* x, int n) noexcept
    {
        namespace lanes = skld::lanes;
        int i = 0;
        lanes::F4 peaks {};
        for (; i + 4 <= n; i += 4)
        {
            lanes::F4 v;
            std::memcpy (&v, x + i, sizeof v);
            v = lanes::finiteOrZero (v);
            std::memcpy (x + i, &v, sizeof v);
            const auto a = lanes::abs (v);
#if defined(__SSE2__)
            peaks = _mm_max_ps (peaks, a); // the select below, in one instruction
#else
            peaks = lanes::select (peaks < a, a, peaks);
#endif
        }
        float peak = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));
        for (; i < n; ++i)
        {
            x[i] = skld::finiteOrZero (x[i]);
            peak = std::max (peak, std::abs (x[i]));
        }
        return peak;
    }

    // A ramping gain steps once per sample for all channels; a gain at its target is one
    // multiply per sample, and none at unity.
    void applyGain (juce::SmoothedValue<float>& gain, juce::AudioBuffer<float>& buffer, int chans, int n) noexcept
    {
        float* const* x = buffer.getArrayOfWritePointers();
        if (gain.isSmoothing())
        {
            for (int i = 0; i < n; ++i)
            {
                const auto g = gain.getNextValue();
                for (int ch = 0; ch < chans; ++ch)
                    x[ch][i] *= g;
            }
            return;
        }

        const auto g = gain.getTargetValue();
        if (g != 1.0f)
            for (int ch = 0; ch < chans; ++ch)
                juce::FloatVectorOperations::multiply (x[ch], g, n);
    }
}

SirenEngine::SirenEngine()
    : loop ("Skelder", "loop"),
      drive ("Skelder", "send.drive"),
      springReturn ("Skelder", "spring")
{
    wetHighPass.setCutoff (10.0f);
    limiter.configure (-1.5f, 1000.0f, 0.001f, 60.0f);
}

//==============================================================================
double SirenEngine::echoMs (const SirenSettings& s) noexcept
{
    const double beats = voicing::echoTimes[juce::jlimit (0, voicing::numEchoTimes - 1, s.echoTime)].beats;
    const double ms = s.sync ? beats * 60000.0 / tempoOf (s) : beats * 500.0;
    return juce::jlimit (5.0, 4000.0, ms);
}

double SirenEngine::cyclesPerSecond (const SirenSettings& s) noexcept
{
    if (s.sync)
    {
        const double beats = voicing::divisions[juce::jlimit (0, voicing::numDivisions - 1, s.division)].beats;
        return 1.0 / (beats * 60.0 / tempoOf (s));
    }
    return juce::jlimit (0.1, 40.0, (double) finiteOr (s.rateHz, voicing::defaultRateHz));
}

float SirenEngine::feedbackFor (float echo) noexcept
{
    const float e = finiteOr (echo, voicing::defaultEcho);
    const float f0 = juce::jlimit (0.0f, 1.2f, e < 0.0f ? 0.3f : 0.3f + 0.8f * std::min (e, 1.0f));
    if (f0 <= 0.9f)
        return f0;

    // Soft knee: the loop still passes unity near the top of the range and runs away.
    const float x = f0 - 0.9f;
    return 0.9f + x - 0.25f * x * x / 0.30000007f;
}

float SirenEngine::echoReturnFor (float fb) noexcept
{
    // Quiet echoes are lifted and long trails lowered: 1.0 at the default loop gain 0.74.
    const float g = std::min (fb, 0.999f);
    const float r = std::max (1.0f - g * g, 0.000001f);
    const float ret = std::sqrt (r / 0.45239997f);
    return juce::jlimit (0.35481337f, 1.2589254f, ret);
}

float SirenEngine::sirenLevel (const SirenSettings& settings) noexcept
{
    const auto s = sanitised (settings);
    const float m = juce::jlimit (0.0f, 1.0f, s.mix);
    const float spring = juce::jlimit (0.0f, 1.0f, s.spring);
    const float send = sendFor (s.echo);
    const float whoop = s.shape == voicing::Whoop ? std::pow (10.0f, 0.15f) : 1.0f; // the sine is 3 dB quieter
    const float trim = voicing::echoTimeTrimDb[juce::jlimit (0, voicing::numEchoTimes - 1, s.echoTime)];
    const float springTerm = std::sqrt (1.6385043f / (1.0f + 3.98f * std::pow (spring, 1.32f)));
    return m * 2.0f * 0.028248798f * whoop * springTerm * std::pow (10.0f, send * trim / 20.0f);
}

double SirenEngine::tailSeconds (const SirenSettings& settings) noexcept
{
    constexpr double release = 0.03, springTail = 3.0, longest = 30.0;
    const auto s = sanitised (settings);
    if (4.0f * s.echo < 0.0f || sendFor (s.echo) == 0.0f)
        return springTail + release;

    const double echoSeconds = std::max (echoMs (s), 5.0) / 1000.0;
    const double fb = feedbackFor (s.echo);
    if (fb >= 0.999)
        return longest;

    // Passes for the echo to fall by 60 dB, plus one.
    const double repeats = fb <= 0.0001 ? 2.0 : 1.0 + (-60.0 / (20.0 * std::log10 (fb)));
    return std::min (longest, echoSeconds * repeats + release + springTail);
}

//==============================================================================
void SirenEngine::prepare (double newSampleRate, int newMaxBlock, int newChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = juce::jlimit (1, 2, newChannels);
    maxBlock = std::max (newMaxBlock, 1);

    voice.prepare (sampleRate);
    loop.prepare (sampleRate, maxBlock, 4.0);
    drive.prepare (sampleRate);
    springReturn.prepare (sampleRate, maxBlock, 0.25f, 0.5f, 0.25f, 100.0f);

    wetHighPass.prepare (sampleRate);
    wetHighPass.setCutoff (10.0f);
    limiter.prepare (sampleRate);
    limiter.configure (-1.5f, 1000.0f, 0.001f, 60.0f);

    auto size = [this] (juce::AudioBuffer<float>& b, int chans)
    {
        if (b.getNumChannels() != chans || b.getNumSamples() != maxBlock)
            b.setSize (chans, maxBlock);
        b.clear();
    };
    size (dryBuffer, channels);
    size (voiceBuffer, 1);
    size (sendBuffer, 2);
    size (wetBuffer, 2);
    size (feedbackBuffer, 1);
    size (followBuffer, 1);

    follower.prepare (sampleRate);

    inputGain.reset (sampleRate, 0.02);
    outputGain.reset (sampleRate, 0.02);
    bypassMix.reset (sampleRate, 0.02);
    sirenGain.reset (sampleRate, 0.05);
    sendLevel.reset (sampleRate, 0.05);
    feedback.reset (sampleRate, 0.05);
    echoReturn.reset (sampleRate, 0.05);

    reset();
    fireBlocked = false;
}

void SirenEngine::reset()
{
    voice.reset();
    loop.reset();
    drive.reset();
    springReturn.reset();
    wetHighPass.reset();
    limiter.reset();
    snapToTarget (inputGain);
    snapToTarget (outputGain);

    heldCount = 0;
    latchedNote = -1;
    soundingNote = -1;
    gateWanted = false;

    fireBlocked = true;
    asleep = true;
    loopSilent = true;
    snapPending = true;
    silentSamples = 0;
    follower.reset();

    for (auto& p : inPeak)
        p.exchange (0.0f);
    for (auto& p : outPeak)
        p.exchange (0.0f);
    wetPeak.exchange (0.0f);
    gateOn.store (false);
    noteActive.store (false);
}

void SirenEngine::releaseAll() noexcept
{
    heldCount = 0;
    latchedNote = -1;
    voice.gateOff();
    soundingNote = -1;
    gateWanted = false;
    fireBlocked = true;
}

int SirenEngine::activeNote() const noexcept
{
    if (latchedNote >= 0)
        return latchedNote;
    return heldCount > 0 ? heldNotes[heldCount - 1] : -1;
}

int SirenEngine::activeVelocity() const noexcept
{
    if (latchedNote >= 0)
        return latchedVelocity;
    return heldCount > 0 ? heldVelocities[heldCount - 1] : 100;
}

//==============================================================================
void SirenEngine::process (juce::AudioBuffer<float>& buffer, const SirenSettings& settings,
                           const SirenNote* notes, int count) noexcept
{
    const int total = buffer.getNumSamples();
    const int chans = std::min (buffer.getNumChannels(), channels);
    if (chans <= 0 || total <= 0 || dryBuffer.getNumSamples() < maxBlock)
        return; // no audio, or never prepared

    if (notes == nullptr || count < 0)
        count = 0;

    const auto s = sanitised (settings);

    for (int start = 0; start < total; start += maxBlock)
    {
        const int n = std::min (maxBlock, total - start);
        // Refers to the host's first chans channels from the sub-block's first sample.
        juce::AudioBuffer<float> sub (buffer.getArrayOfWritePointers(), chans, start, n);
        runBlock (sub, s, notes, count, start);
    }
}

void SirenEngine::removeHeld (int note) noexcept
{
    int kept = 0;
    for (int i = 0; i < heldCount; ++i)
    {
        if (heldNotes[i] != note)
        {
            heldNotes[kept] = heldNotes[i];
            heldVelocities[kept] = heldVelocities[i];
            ++kept;
        }
    }
    heldCount = kept;
}

void SirenEngine::handle (const SirenNote& event, bool latch) noexcept
{
    switch (event.type)
    {
        case SirenNote::noteOn:
        {
            if (! latch)
            {
                removeHeld (event.note);
                if (heldCount == maxHeld)
                    removeHeld (heldNotes[0]); // the oldest is forgotten
                heldNotes[heldCount] = event.note;
                heldVelocities[heldCount] = event.velocity;
                ++heldCount;
            }
            else if (event.note != latchedNote)
            {
                latchedNote = event.note;
                latchedVelocity = event.velocity;
            }
            else
            {
                latchedNote = -1; // a second press of a latched note releases it
            }

            // A note on while sounding restarts the voice on it; a closed gate is opened by updateGate.
            if (activeNote() != event.note || ! voice.isGateOpen())
                return;
            voice.gateOn (noteFrequency (event.note), velocityRate (event.velocity));
            soundingNote = event.note;
            return;
        }

        case SirenNote::noteOff:
        {
            removeHeld (event.note);
            const int next = activeNote();
            if (next < 0 || next == soundingNote || ! voice.isGateOpen())
                return;
            voice.glideTo (noteFrequency (next), velocityRate (activeVelocity()));
            soundingNote = next;
            return;
        }

        case SirenNote::allOff:
            heldCount = 0;
            latchedNote = -1;
            return;

        default:
            return;
    }
}

void SirenEngine::updateGate (bool fire) noexcept
{
    if (latchedNote >= 0)
    {
        gateWanted = true;
        if (! voice.isGateOpen())
        {
            voice.gateOn (noteFrequency (latchedNote), velocityRate (latchedVelocity));
            soundingNote = latchedNote;
        }
        return;
    }

    const int top = heldCount > 0 ? heldNotes[heldCount - 1] : -1;
    const bool wanted = top >= 0 || fire;
    const bool open = voice.isGateOpen();

    if (wanted && ! open)
    {
        if (top < 0)
            voice.gateOn (0.0, 1.0); // FIRE alone plays the PITCH setting
        else
            voice.gateOn (noteFrequency (top), velocityRate (heldVelocities[heldCount - 1]));
        soundingNote = top;
    }
    else if (wanted && open)
    {
        if (fire && top < 0 && soundingNote >= 0)
        {
            voice.glideTo (0.0, 1.0); // the last key released while FIRE is held
            soundingNote = -1;
        }
    }
    else if (open)
    {
        voice.gateOff();
        soundingNote = -1;
    }

    gateWanted = wanted;
}

void SirenEngine::follow (const juce::AudioBuffer<float>& buffer, int chans, int samples) noexcept
{
    const float* left = buffer.getReadPointer (0);
    const float* right = chans > 1 ? buffer.getReadPointer (1) : left;
    follower.process (left, right, followBuffer.getWritePointer (0), samples);
}

void SirenEngine::updateLevels (const SirenSettings& s) noexcept
{
    // Bit for bit: a setting of -0 or a NaN is a change as any other value is.
    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    if (levelsKnown && same (levels.mix, s.mix) && same (levels.spring, s.spring) && same (levels.echo, s.echo)
        && same (levels.inputDb, s.inputDb) && same (levels.outputDb, s.outputDb) && levels.shape == s.shape
        && levels.echoTime == s.echoTime)
        return;

    levels = { s.mix, s.spring, s.echo, s.inputDb, s.outputDb, s.shape, s.echoTime,
               sirenLevel (s),
               juce::Decibels::decibelsToGain (s.inputDb, -100.0f),
               juce::Decibels::decibelsToGain (s.outputDb, -100.0f) };
    levelsKnown = true;
}

void SirenEngine::runBlock (juce::AudioBuffer<float>& buffer, const SirenSettings& s,
                            const SirenNote* notes, int count, int start) noexcept
{
    const int n = buffer.getNumSamples();
    const int chans = std::min (buffer.getNumChannels(), channels);

    // 1-2. Voice and stage settings.
    const double delaySamples = echoMs (s) * sampleRate / 1000.0;
    voice.set (s.pitchHz, s.sweepSt, static_cast<voicing::Shape> (s.shape), cyclesPerSecond (s));
    loop.set ({ delaySamples, delaySamples, 200.0f, 5000.0f, 0.325f, 1.3606f, 0.35f, 0.5f, false });
    drive.set (0.25f, 1.25f);

    // 3. Targets.
    const float fb = feedbackFor (s.echo);
    retarget (springReturn.returnLevel, std::max (0.0f, juce::jlimit (0.0f, 1.0f, s.spring) * 1.6218101f));
    updateLevels (s);
    retarget (sirenGain, levels.siren);
    retarget (sendLevel, sendFor (s.echo));
    retarget (feedback, fb);
    retarget (echoReturn, echoReturnFor (fb));
    retarget (bypassMix, s.bypass ? 0.0f : 1.0f);
    retarget (inputGain, levels.input);
    retarget (outputGain, levels.output);

    // 4. The first block after a reset starts at the settings instead of ramping from stale values.
    if (snapPending)
    {
        loop.snap();
        drive.snap();
        snapToTarget (springReturn.returnLevel);
        snapToTarget (sirenGain);
        snapToTarget (sendLevel);
        snapToTarget (feedback);
        snapToTarget (echoReturn);
        snapToTarget (bypassMix);
        snapToTarget (inputGain);
        snapToTarget (outputGain);
        snapPending = false;
    }

    // 5. Latch and FIRE.
    if (lastLatch && ! s.latch)
        latchedNote = -1;
    lastLatch = s.latch;
    const bool fireGate = s.fire && ! fireBlocked;
    if (! s.fire)
        fireBlocked = false;

    // 6. Input: the untouched track is kept while the bypass crossfade needs it; the track
    // passes the input gain.
    const bool crossfading = bypassMix.isSmoothing() || bypassMix.getTargetValue() < 1.0f;
    for (int ch = 0; ch < chans; ++ch)
    {
        if (crossfading)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, dryBuffer.getWritePointer (ch));
        raisePeak (inPeak[ch], magnitude (buffer.getReadPointer (ch), n));
    }
    applyGain (inputGain, buffer, chans, n);

    // 7. Loudness of the track after the input gain.
    follow (buffer, chans, n);

    // 8. Note events at their own samples.
    // Offsets are taken in a wider type: an out-of-order or absurd offset cannot overflow.
    auto positionOf = [&] (int index) { return (long long) notes[index].offset - start; };
    int next = 0;
    while (next < count && positionOf (next) < 0)
        ++next;

    float* voiceOut = voiceBuffer.getWritePointer (0);
    for (int pos = 0; pos < n;)
    {
        while (next < count && positionOf (next) <= pos)
            handle (notes[next++], s.latch);
        updateGate (fireGate);

        const int end = next < count && positionOf (next) < n ? (int) positionOf (next) : n;
        voice.process (voiceOut + pos, end - pos);
        pos = end;
    }

    // 10. Publish.
    gateOn.store (voice.isGateOpen(), std::memory_order_relaxed);
    noteActive.store (soundingNote >= 0, std::memory_order_relaxed);
    pitchHz.store (static_cast<float> (voice.getCurrentHz()), std::memory_order_relaxed);

    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    float wetLevel = 0.0f;

    // 11. Activity: asleep, the whole wet chain is skipped.
    const bool active = ! voice.isIdle() || gateWanted;
    if (active)
    {
        asleep = false;
        silentSamples = 0;
    }

    if (! active && asleep)
    {
        // Nothing reads the wet pair or the voice while asleep. The siren level still steps
        // through a ramp sample by sample, so it wakes on the value it would have had.
        if (sirenGain.isSmoothing())
            for (int i = 0; i < n; ++i)
                sirenGain.getNextValue();
        sendLevel.skip (n);
        feedback.skip (n);
        echoReturn.skip (n);
    }
    else
    {
        // 9. Siren level.
        forEachStep (sirenGain, n, [voiceOut] (int i, float g) { voiceOut[i] = skld::finiteOrZero (voiceOut[i] * g); });

        // 12. Send and loop; the loop is skipped while it has nothing to send or return.
        if (sendLevel.getTargetValue() == 0.0f && ! sendLevel.isSmoothing() && loopSilent)
        {
            juce::FloatVectorOperations::clear (wetL, n);
            juce::FloatVectorOperations::clear (wetR, n);
            feedback.skip (n);
            sendLevel.skip (n);
        }
        else
        {
            float* sendL = sendBuffer.getWritePointer (0);
            float* sendR = sendBuffer.getWritePointer (1);
            float* fbOut = feedbackBuffer.getWritePointer (0);
            forEachStep (sendLevel, n, [=] (int i, float g) { sendL[i] = sendR[i] = voiceOut[i] * g; });
            forEachStep (feedback, n, [fbOut] (int i, float g) { fbOut[i] = g; });
            drive.process (sendL, sendR, n);
            loop.process (sendL, sendR, fbOut, wetL, wetR, n);
            loopSilent = std::max (magnitude (wetL, n), magnitude (wetR, n)) < silenceLevel;
        }

        // 13. Echo return plus the dry siren.
        forEachStep (echoReturn, n, [=] (int i, float r) {
            wetL[i] = wetL[i] * r + voiceOut[i];
            wetR[i] = wetR[i] * r + voiceOut[i];
        });

        // 14. Spring, only while it can be heard.
        const bool springHeard = springReturn.returnLevel.getTargetValue() > 0.0f || springReturn.returnLevel.isSmoothing();
        const int springFrames = springHeard ? springReturn.runReverb (wetL, wetR, n) : 0;

        // 15. Loudness follow, and 16. protection: DC high-pass, limiter, and a clip at -1 dB.
        // A non-finite sample is kept out of the filter's and the limiter's state. The spring's
        // return, the follow and the protection share one pass, so their filters' chains overlap.
        namespace lanes = skld::lanes;
        const float* gain = followBuffer.getReadPointer (0);
        const auto lo = lanes::splat (-wetCeiling), hi = lanes::splat (wetCeiling);
        for (int i = 0; i < n; ++i)
        {
            float l = wetL[i], r = wetR[i];
            if (i < springFrames)
            {
                const auto back = springReturn.returnAt (i);
                l += back[0];
                r += back[1];
            }
            l *= gain[i];
            r *= gain[i];

            const auto x = lanes::finiteOrZero (lanes::pair (l, r));
            const auto y = lanes::limit (lo, hi, limiter.process (lanes::finiteOrZero (wetHighPass.process (x))));
            wetL[i] = y[0];
            wetR[i] = y[1];
        }
        if (springFrames > 0)
            springReturn.endReturn();
        wetHighPass.flushState();

        // 17. Sleep once the tail has stayed silent long enough.
        wetLevel = std::max (magnitude (wetL, n), magnitude (wetR, n));
        if (voice.isIdle() && wetLevel < silenceLevel)
        {
            silentSamples += n;
            const bool loopIdle = sendLevel.getTargetValue() == 0.0f && loopSilent;
            const int limit = loopIdle ? (int) (sampleRate * 1.0)
                                       : (int) (sampleRate * (echoMs (s) / 1000.0 + 1.0));
            if (silentSamples > limit)
                asleep = true;
        }
        else
        {
            silentSamples = 0;
        }
    }

    // 18. Wet meter.
    raisePeak (wetPeak, wetLevel);

    // 19. Mix the wet signal over the track.
    if (! asleep)
    {
        if (chans == 1)
        {
            float* out = buffer.getWritePointer (0);
            for (int i = 0; i < n; ++i)
                out[i] += (wetL[i] + wetR[i]) * monoDownmix;
        }
        else
        {
            juce::FloatVectorOperations::add (buffer.getWritePointer (0), wetL, n);
            juce::FloatVectorOperations::add (buffer.getWritePointer (1), wetR, n);
        }
    }

    // 20. Output gain.
    applyGain (outputGain, buffer, chans, n);

    // 21. Bypass crossfade to the untouched input (before the input gain).
    if (crossfading)
    {
        for (int i = 0; i < n; ++i)
        {
            const float b = bypassMix.getNextValue();
            if (b >= 1.0f)
                continue;
            for (int ch = 0; ch < chans; ++ch)
            {
                float& out = buffer.getWritePointer (ch)[i];
                const float dry = dryBuffer.getSample (ch, i);
                out = b <= 0.0f ? dry : dry + b * (out - dry);
            }
        }
    }

    // 22. Output: nothing non-finite reaches the host.
    for (int ch = 0; ch < chans; ++ch)
        raisePeak (outPeak[ch], finiteAndPeak (buffer.getWritePointer (ch), n));
}
