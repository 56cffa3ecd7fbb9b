#include "core/PluginProcessor.h"

// Host state: the parameter tree with the current program and the compare slot.

void SKLDProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (programProperty, currentProgram, nullptr);
    for (auto child : state)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == "fire")
            child.setProperty ("value", 0, nullptr);
    state.appendChild (writeCompare(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void SKLDProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    const int program = tree.getProperty (programProperty, 0);
    tree.removeProperty (programProperty, nullptr);
    const auto compare = tree.getChildWithName ("COMPARE");
    tree.removeChild (compare, nullptr);

    apvts.replaceState (tree);
    currentProgram = program >= 0 && program < getNumPrograms() ? program : 0;

    if (auto* fire = apvts.getParameter ("fire"); fire != nullptr && fire->getValue() > 0.5f)
        fire->setValueNotifyingHost (0.0f);

    midiLearn.restoreFromState();
    readCompare (compare);
    undo.clear();
    otherStacks = {};
}

juce::ValueTree SKLDProcessor::writeCompare() const
{
    const juce::ScopedLock sl (compareLock);
    juce::ValueTree compare ("COMPARE");
    compare.setProperty ("active", currentSlot == Slot::B ? "B" : "A", nullptr);
    return compare;
}

void SKLDProcessor::readCompare (const juce::ValueTree& compare)
{
    const juce::ScopedLock sl (compareLock);
    otherSlot = {};
    currentSlot = compare.getProperty ("active").toString() == "B" ? Slot::B : Slot::A;
}
