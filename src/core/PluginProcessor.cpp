/*
 * Runs the siren engine for the host. Each block passes its MIDI to the controller learn, then
 * reads transport, notes and parameters and hands them to the engine, which works on the buffer in
 * place. Transport is read before the parameters because it stores the tempo that the settings
 * pick up. When playback stops, or the host resets or releases the processor, FIRE must go back to
 * off; that is only flagged there, and a 20 Hz timer on the message thread makes the parameter
 * change.
 */
#include "core/PluginProcessor.h"
#include "editor/TeskEditor.h"
#include "editor/WindowManagerAtoms.h"
#include <cmath>
#include "PluginInfo.h"

namespace
{
    // Nearest integer (halves to even), clamped to lo..hi before the conversion to int.
    int roundedIndex (float value, int lo, int hi)
    {
        const auto r = std::nearbyint ((double) value);
        return (int) juce::jlimit ((double) lo, (double) hi, r);
    }

}

// Counts the gestures open on one parameter, so that applyFireRelease can tell whether someone is
// holding it. A null parameter is accepted and simply not watched.
SKLDProcessor::GestureWatch::GestureWatch (juce::AudioProcessorParameter* parameterToWatch)
    : parameter (parameterToWatch)
{
    if (parameter != nullptr)
        parameter->addListener (this);
}

SKLDProcessor::GestureWatch::~GestureWatch()
{
    if (parameter != nullptr)
        parameter->removeListener (this);
}

void SKLDProcessor::GestureWatch::parameterGestureChanged (int, bool starting)
{
    if (starting)
        ++open;
    else
    {
        auto now = open.load();
        // The count never goes below zero: an unmatched end would otherwise leave it at -1, and
        // the next begin would bring it to 0 and look closed. A failed exchange reloads now, so
        // the test is made again on the fresh value.
        while (now > 0 && ! open.compare_exchange_weak (now, now - 1)) {}
    }
}

SKLDProcessor::SKLDProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Skelder", SKLDParams::createLayout()),
      undo (*this, 128),
      midiLearn (apvts, &stateLock),
      fireGesture (apvts.getParameter ("fire"))
{
    // The pointers are looked up once, in the order of the ids, so readSettings can index them
    // without searching by name on the audio thread.
    for (int i = 0; i < SKLDParams::numParams; ++i)
        rawValues[(size_t) i] = apvts.getRawParameterValue (SKLDParams::ids[i]);
    bypassParameter = apvts.getParameter ("bypass");

    setLatencySamples (0);

    // The exclusion is indexed by position in the processor's own parameter list, so FIRE is found
    // there by its id instead of assuming the layout's index.
    const auto& params = getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]); p != nullptr && p->getParameterID() == "fire")
            undo.excluded[(size_t) i] = true;

    undo.getTag = [this] { return presetTag(); };
    // Undo, redo and compare switches end by restoring the tag.
    undo.applyTag = [this] (const juce::String& tag) {
        applyPresetTag (tag);
        requestHostSync();
    };

    // The weak reference's shared part is made here, so other threads only ever copy it.
    juce::WeakReference<SKLDProcessor> { this };

    startTimerHz (20);
}

SKLDProcessor::~SKLDProcessor()
{
    // Stopped first, so no tick can reach a processor whose members are being destroyed.
    stopTimer();
}

const juce::String SKLDProcessor::getName() const { return skld::info::productName; }

void SKLDProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The engine is prepared for at least one channel, even when the layout has no outputs.
    engine.prepare (sampleRate, samplesPerBlock, std::max (getTotalNumOutputChannels(), 1));
    setLatencySamples (0);
    // If the transport is already running in the first block, that then counts as a start and
    // lifts fireBlocked.
    wasPlaying = false;
}

void SKLDProcessor::releaseResources()
{
    engine.reset();
    // The host may call this off the message thread, so the parameter itself is left to the timer.
    fireReleasePending = true;
}

void SKLDProcessor::reset()
{
    engine.reset();
    fireReleasePending = true;
}

double SKLDProcessor::getTailLengthSeconds() const
{
    // Worked out from the current parameters, so the answer changes with them.
    return SirenEngine::tailSeconds (readSettings());
}

juce::AudioProcessorParameter* SKLDProcessor::getBypassParameter() const
{
    // With a parameter returned here, the host's bypass drives that parameter, and processBlock
    // goes on running and passes it to the engine in the settings.
    return bypassParameter;
}

juce::AudioProcessorEditor* SKLDProcessor::createEditor()
{
    editorplatform::ensureWindowManagerAtoms();
    return new TeskEditor (*this);
}

bool SKLDProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Exactly the registered stem formats: mono to mono and stereo to stereo.
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    for (const auto& format : skld::info::stemFormats)
        if (in == juce::AudioChannelSet::canonicalChannelSet (format.inputChannels)
            && out == juce::AudioChannelSet::canonicalChannelSet (format.outputChannels))
            return true;
    return false;
}

SirenSettings SKLDProcessor::readSettings() const
{
    namespace P = SKLDParams;
    using namespace skld::voicing;

    // A non-finite raw value (from a host or a stored state) counts as the default.
    const auto raw = [this] (P::Index i, float fallback) {
        // Relaxed loads are enough because each value stands alone; a change made during the read
        // may show in some settings and not in others.
        const auto v = rawValues[(size_t) i]->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : fallback;
    };

    SirenSettings s;
    s.pitchHz  = raw (P::pitch, defaultPitchHz);
    s.rateHz   = raw (P::rate, defaultRateHz);
    s.sweepSt  = raw (P::sweep, defaultSweepSt);
    s.echo     = raw (P::echo, defaultEcho);
    s.spring   = raw (P::spring, defaultSpring);
    s.mix      = raw (P::mix, defaultMix);
    s.inputDb  = raw (P::input, 0.0f);
    s.outputDb = raw (P::output, 0.0f);
    // Switches are stored as floats and count as on above 0.5. Sync falls back to on, the others
    // to off.
    s.sync     = raw (P::sync, 1.0f) > 0.5f;
    s.fire     = raw (P::fire, 0.0f) > 0.5f;
    s.latch    = raw (P::latch, 0.0f) > 0.5f;
    s.bypass   = raw (P::bypass, 0.0f) > 0.5f;
    // Choices are stored as floats too, so they are rounded and held within their list: 2.6 gives
    // 3 and -2 gives 0.
    s.division = roundedIndex (raw (P::speed, (float) defaultDivision), 0, numDivisions - 1);
    s.echoTime = roundedIndex (raw (P::echoTime, (float) defaultEchoTime), 0, numEchoTimes - 1);
    s.shape    = roundedIndex (raw (P::shape, (float) Wail), Wail, Whoop);
    s.bpm      = bpm.load();
    return s;
}

void SKLDProcessor::readTransport()
{
    // Stays in force when there is no play head, no position or no usable tempo.
    auto tempo = fallbackBpm.load();
    auto playing = false;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            // Both bounds are exclusive, and a NaN fails the comparisons, so 0, 1000 and NaN all
            // leave the fallback in place.
            if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && *hostBpm > 1.0 && *hostBpm < 1000.0)
                tempo = *hostBpm;
            playing = position->getIsPlaying();
        }
    }

    bpm = tempo;

    // Only the change from playing to stopped releases; blocks that merely stay stopped leave
    // notes played without transport alone.
    if (wasPlaying && ! playing)
    {
        engine.releaseAll();
        fireReleasePending = true;
    }
    else if (playing && ! wasPlaying)
    {
        engine.fireBlocked = false;
    }
    // Must come after both tests, which compare this block with the one before.
    wasPlaying = playing;
}

// Fills events in buffer order and returns how many are valid; once maxNotes are taken, later ones
// are dropped.
int SKLDProcessor::readNotes (const juce::MidiBuffer& midi, int numSamples, std::array<SirenNote, maxNotes>& events)
{
    // Read from the raw bytes: building a juce::MidiMessage could allocate for long
    // system-exclusive messages.
    int count = 0;
    for (const auto meta : midi)
    {
        if (count >= maxNotes)
            break;
        if (meta.numBytes < 3)
            continue;

        // The channel bits are masked off, so notes on every channel are played.
        const auto status = meta.data[0] & 0xf0;
        const auto number = meta.data[1] & 0x7f;
        const auto value = meta.data[2] & 0x7f;
        SirenNote event;

        // In MIDI a note-on with velocity 0 means note-off, so it falls to the next branch.
        // Controllers 120 and 123 are All Sound Off and All Notes Off.
        if (status == 0x90 && value > 0)
            event = { 0, SirenNote::noteOn, number, value };
        else if (status == 0x80 || status == 0x90)
            event = { 0, SirenNote::noteOff, number, 100 };
        else if (status == 0xb0 && (number == 120 || number == 123))
            event = { 0, SirenNote::allOff, 69, 100 };
        else
            continue;

        // In a block of 64 samples, position 70 becomes 63. Blocks of one sample or none use 0
        // directly, as an empty block would give an upper limit of -1.
        event.offset = numSamples <= 1 ? 0 : juce::jlimit (0, numSamples - 1, meta.samplePosition);
        events[(size_t) count++] = event;
    }
    return count;
}

void SKLDProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    midiLearn.processMidi (midi);

    const auto numSamples = buffer.getNumSamples();
    // Output channels without an input may hold leftover data. With one input and two outputs,
    // channel 1 is cleared, but never a channel the buffer lacks.
    for (auto ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    readTransport();
    const auto count = readNotes (midi, numSamples, notes);
    const auto settings = readSettings();
    engine.process (buffer, settings, notes.data(), count);
}

void SKLDProcessor::timerCallback()
{
    applyFireRelease();
}

void SKLDProcessor::applyFireRelease()
{
    // The exchange takes and clears the request in one step, so one raised during the work below
    // is kept for the next tick.
    if (! fireReleasePending.exchange (false))
        return;

    auto* fire = apvts.getParameter ("fire");
    // When FIRE is already off the request is dropped without notifying the host. The negated test
    // also treats a NaN as off.
    if (fire == nullptr || ! (fire->getValue() > 0.5f))
        return;

    // Someone (the editor's FIRE key, the host) holds a gesture on FIRE: opening another
    // would nest gestures; try again on the next tick.
    if (fireGesture.isOpen())
    {
        fireReleasePending = true;
        return;
    }

    // The gesture marks the release as a complete edit for the host; the watch sees its begin and
    // end too, so its count comes out even.
    fire->beginChangeGesture();
    fire->setValueNotifyingHost (0.0f);
    fire->endChangeGesture();
}

void SKLDProcessor::setFallbackTransport (double newBpm)
{
    // 5 becomes 20, 1000 becomes 400, and a NaN or infinity becomes 120.
    const auto held = std::isfinite (newBpm) ? juce::jlimit (20.0, 400.0, newBpm) : 120.0;
    fallbackBpm = held;
    // Set at once, so settings read before the next block already use it; that block puts the
    // host's tempo back if there is a usable one.
    bpm = held;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SKLDProcessor();
}
