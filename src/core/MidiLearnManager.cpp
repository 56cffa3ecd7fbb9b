/*
 * Controller data crosses from the audio thread to the message thread on two paths: values of
 * mapped controllers go through a lock-free queue that the timer empties into the parameters, and
 * during a learn the first controller heard goes through atomics that the timer collects. The
 * mapping list is the master copy, and the pointer table and the child in the state tree are
 * derived from it. So a change to the list is followed by a table rebuild, and by a save unless
 * the list was just read from the tree. Where both locks are needed, the guard is taken before the
 * tree lock.
 */
#include "core/MidiLearnManager.h"

const juce::Identifier MidiLearnManager::mappingsType { "MIDI_MAPPINGS" };
const juce::Identifier MidiLearnManager::mapType { "MAP" };
const juce::Identifier MidiLearnManager::ccProperty { "cc" };
const juce::Identifier MidiLearnManager::channelProperty { "ch" };
const juce::Identifier MidiLearnManager::paramProperty { "param" };

MidiLearnManager::MidiLearnManager (juce::AudioProcessorValueTreeState& state, juce::CriticalSection* lock)
    : apvts (state), treeLock (lock != nullptr ? *lock : ownLock)
{
    for (auto& row : table)
        for (auto& slot : row)
            slot.store (nullptr, std::memory_order_relaxed);

    startTimerHz (60);
}

MidiLearnManager::~MidiLearnManager()
{
    // The timer base is destroyed after the members, so it is stopped here, before the queue and
    // list that a tick uses are gone.
    stopTimer();
}

//==============================================================================
void MidiLearnManager::processMidi (const juce::MidiBuffer& midi) noexcept
{
    // The raw bytes are read in place: building a juce::MidiMessage could allocate for
    // long system-exclusive messages.
    for (const auto event : midi)
    {
        // The high four bits of the status byte mark a control change; shorter events are skipped
        // because three bytes are read below.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0xb0)
            continue;

        // The low four bits count channels from 0: status 0xB2 gives channel 3.
        const int channel = (event.data[0] & 0x0f) + 1;
        const int cc = event.data[1];
        const int value = juce::jmin ((int) event.data[2], 127);

        // While a learn listens, controllers are not applied, even mapped ones, so moving a knob
        // to learn it does not also move its old parameter.
        if (audioState.load (std::memory_order_acquire) == State::listening)
        {
            // Only the first controller counts; the numbers are published before the flag.
            if (! ccHeard.load (std::memory_order_acquire))
            {
                heardCc.store (cc, std::memory_order_relaxed);
                heardChannel.store (channel, std::memory_order_relaxed);
                ccHeard.store (true, std::memory_order_release);
            }
            continue;
        }

        // The data byte is not masked, so a value above 127 would index past the end of the row.
        if (cc >= numControllers)
            continue;

        auto* param = table[(size_t) channel - 1][(size_t) cc].load (std::memory_order_acquire);

        if (param == nullptr)
            continue;

        // For a single value the first block has size 1, or 0 when the queue is full; the second
        // stays empty and needs no check.
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 > 0)
        {
            // The slot is filled before finishedWrite makes it visible to the reader. 127 becomes
            // 1.0 and 64 about 0.504.
            pending[(size_t) start1] = { param, (float) value / 127.0f };
            fifo.finishedWrite (1);
        }
        // A full queue drops the value; the controller's next value corrects the parameter.
    }
}

//==============================================================================
void MidiLearnManager::timerCallback()
{
    applyPending();

    // Both tests are needed: a block running during a cancel can still set the flag after it was
    // cleared, and the idle state then keeps it from being taken.
    if (uiState.load() == State::listening && ccHeard.load (std::memory_order_acquire))
    {
        // The acquire load of the flag pairs with the release store in processMidi, so both
        // numbers are the ones written before it.
        learnedCc = heardCc.load (std::memory_order_relaxed);
        learnedChannel = heardChannel.load (std::memory_order_relaxed);
        ccHeard.store (false, std::memory_order_release);
        setState (State::heard);
    }
}

void MidiLearnManager::applyPending()
{
    // Waiting values can wrap round the end of the 513 slots: five starting at slot 511 come as
    // two (511, 512) and three (0 to 2).
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

    // Plain value changes, no gesture: controller moves are automation, not edits.
    for (int i = 0; i < size1; ++i)
        pending[(size_t) (start1 + i)].param->setValueNotifyingHost (pending[(size_t) (start1 + i)].normValue);

    for (int i = 0; i < size2; ++i)
        pending[(size_t) (start2 + i)].param->setValueNotifyingHost (pending[(size_t) (start2 + i)].normValue);

    // The slots are given back only after their values are applied, so the audio thread cannot
    // overwrite one still being read.
    fifo.finishedRead (size1 + size2);
}

// Both copies of the state are stored before the callback, so a listener that reads it sees the
// new one.
void MidiLearnManager::setState (State s)
{
    audioState.store (s, std::memory_order_release);
    uiState.store (s);

    if (onChange)
        onChange();
}

//==============================================================================
void MidiLearnManager::startLearn()
{
    // Cleared before listening begins, so a flag left from an earlier learn is not collected at
    // the next tick.
    ccHeard.store (false, std::memory_order_release);
    learnedCc = learnedChannel = -1;
    setState (State::listening);
}

void MidiLearnManager::completeLearn (const juce::String& paramId)
{
    // Any other state, or an empty id, leaves the mappings and the learn state as they were.
    if (uiState.load() != State::heard || learnedCc < 0 || paramId.isEmpty())
        return;

    // One mapping per controller and channel, and one per parameter.
    const juce::ScopedLock sl (guard);
    // With CC 1 on "pitch" and CC 2 on "rate", both on one channel, learning CC 1 for "rate" drops
    // both and leaves one mapping.
    forget (paramId, learnedCc, learnedChannel);
    mappings.push_back ({ learnedCc, learnedChannel, paramId });
    rebuildTable();
    saveToState();
    setState (State::assigned);
}

void MidiLearnManager::cancel()
{
    ccHeard.store (false, std::memory_order_release);
    setState (State::idle);
}

void MidiLearnManager::removeMapping (const juce::String& paramId)
{
    // Only this parameter's: restored mappings may carry -1 for a missing controller or
    // channel, and must not go with it.
    const juce::ScopedLock sl (guard);
    const auto before = mappings.size();
    mappings.erase (std::remove_if (mappings.begin(), mappings.end(), [&] (const Mapping& m) { return m.paramId == paramId; }),
                    mappings.end());

    // With no match, the table and the tree are left alone.
    if (mappings.size() != before)
    {
        rebuildTable();
        saveToState();
    }
}

void MidiLearnManager::clearAllMappings()
{
    const juce::ScopedLock sl (guard);
    mappings.clear();
    rebuildTable();
    saveToState();
}

std::vector<MidiLearnManager::Mapping> MidiLearnManager::getMappings() const
{
    const juce::ScopedLock sl (guard);
    return mappings;
}

// cc and channel are written only when true is returned. Restored mappings may repeat a parameter;
// the first one is reported.
bool MidiLearnManager::getMappingFor (const juce::String& paramId, int& cc, int& channel) const
{
    const juce::ScopedLock sl (guard);
    for (const auto& m : mappings)
    {
        if (m.paramId == paramId)
        {
            cc = m.cc;
            channel = m.channel;
            return true;
        }
    }

    return false;
}

// Removes every mapping of paramId and every mapping of the (cc, channel) pair.
void MidiLearnManager::forget (const juce::String& paramId, int cc, int channel)
{
    // The caller must hold the guard, as completeLearn does.
    mappings.erase (std::remove_if (mappings.begin(), mappings.end(),
                                    [&] (const Mapping& m)
                                    {
                                        return m.paramId == paramId || (m.cc == cc && m.channel == channel);
                                    }),
                    mappings.end());
}

void MidiLearnManager::rebuildTable()
{
    const juce::ScopedLock sl (guard);

    // Clear, then fill: the audio thread may meet a null slot in between and drop that value.
    for (auto& row : table)
        for (auto& slot : row)
            slot.store (nullptr, std::memory_order_release);

    for (const auto& m : mappings)
    {
        // Out-of-range mappings stay in the list and are saved again, but get no slot: channel 0
        // would index before the first row.
        if (m.channel < 1 || m.channel > numChannels || m.cc < 0 || m.cc >= numControllers)
            continue;

        // An id the tree does not know is skipped. If restored mappings share a controller and
        // channel, the last one wins.
        if (auto* param = apvts.getParameter (m.paramId))
            table[(size_t) m.channel - 1][(size_t) m.cc].store (param, std::memory_order_release);
    }
}

//==============================================================================
void MidiLearnManager::saveToState()
{
    const juce::ScopedLock guarded (guard);
    // Built before the tree lock is taken, so that lock is held only for the exchange.
    juce::ValueTree tree (mappingsType);

    for (const auto& m : mappings)
    {
        juce::ValueTree map (mapType);
        map.setProperty (ccProperty, m.cc, nullptr);
        map.setProperty (channelProperty, m.channel, nullptr);
        map.setProperty (paramProperty, m.paramId, nullptr);
        tree.appendChild (map, nullptr);
    }

    const juce::ScopedLock sl (treeLock);
    auto& state = apvts.state;

    // A tree from outside may carry more than one; none may survive next to the new one.
    // Removed from the last child backwards, so many of them go in linear time.
    for (auto i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (mappingsType))
            state.removeChild (i, nullptr);

    state.appendChild (tree, nullptr);
}

void MidiLearnManager::restoreFromState()
{
    const juce::ScopedLock guarded (guard);
    mappings.clear();

    {
        const juce::ScopedLock sl (treeLock);
        // Without such a child the tree is invalid and has no children, so the list stays empty
        // and the rebuild clears the table.
        const auto tree = apvts.state.getChildWithName (mappingsType);

        for (const auto& map : tree)
            mappings.push_back ({ (int) map.getProperty (ccProperty, -1),
                                  (int) map.getProperty (channelProperty, -1),
                                  map.getProperty (paramProperty).toString() });
    }

    rebuildTable();
}
