#pragma once

#include "core/MidiLearnManager.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// Drives the manager's 60 Hz tick by hand, so tests decide exactly when it runs.
struct MidiLearnManagerTestAccess
{
    static void tick (MidiLearnManager& m) { m.timerCallback(); }
};

// A block's worth of controller messages.
inline juce::MidiBuffer controllers (std::initializer_list<std::array<int, 3>> ccs) // {channel, cc, value}
{
    juce::MidiBuffer midi;
    int pos = 0;
    for (const auto& c : ccs)
        midi.addEvent (juce::MidiMessage::controllerEvent (c[0], c[1], c[2]), pos++);
    return midi;
}
