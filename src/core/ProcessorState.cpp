#include "core/PluginProcessor.h"
#include "core/SafeXml.h"

// Host state: the parameter tree with the current program, the MIDI mappings and the
// compare state (which slot is live, and the stored settings of the other one).

namespace
{
    const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
    const juce::Identifier compareType ("COMPARE"), activeProperty ("active");
    const juce::Identifier otherType ("OTHER"), presetProperty ("preset");
    const juce::Identifier storedType ("P"), storedValueProperty ("v");
    const juce::Identifier mappingsType ("MIDI_MAPPINGS"), mapType ("MAP");
    const juce::Identifier ccProperty ("cc"), channelProperty ("ch");

    // Removes the children of a type after the first `keep` of them, so that duplicates
    // in a stored tree never come back.
    void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type, int keep)
    {
        for (int i = 0, seen = 0; i < tree.getNumChildren();)
        {
            if (tree.getChild (i).hasType (type) && seen++ >= keep)
                tree.removeChild (i, nullptr);
            else
                ++i;
        }
    }

    // Makes the stored values safe to hand to the parameter tree: a value that is not a
    // finite number counts as missing (the parameter's default), values outside a
    // parameter's range are clamped into it, and FIRE is stored off, so a load never
    // sounds FIRE for a block. The parameter tree takes its values from any child with an
    // `id`, whatever its type, so every such child is made safe, not only PARAM ones.
    void sanitiseParameterValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts)
    {
        for (auto child : tree)
        {
            const auto id = child.getProperty (idProperty).toString();
            auto* p = apvts.getParameter (id);

            if (p == nullptr)
                continue;

            if (id == "fire")
            {
                child.setProperty (valueProperty, 0.0, nullptr);
                continue;
            }

            if (! child.hasProperty (valueProperty))
                continue;

            const auto& range = p->getNormalisableRange();
            const auto stored = skld::safexml::finiteNumber (child.getProperty (valueProperty));
            const auto plain = stored ? juce::jlimit ((double) range.start, (double) range.end, *stored)
                                      : (double) range.convertFrom0to1 (p->getDefaultValue());
            child.setProperty (valueProperty, plain, nullptr);
        }
    }

    // Controller numbers and channels that are not plain integers count as missing (-1),
    // so nothing downstream reads an overflowing number.
    void sanitiseMappings (juce::ValueTree& tree)
    {
        auto mappings = tree.getChildWithName (mappingsType);

        for (auto map : mappings)
            for (const auto& key : { ccProperty, channelProperty })
                if (map.hasProperty (key))
                {
                    const auto n = skld::safexml::finiteNumber (map.getProperty (key));
                    const auto text = map.getProperty (key).toString().trim();
                    const bool plainInteger = n && text.length() <= 9 && text.containsOnly ("-0123456789");
                    map.setProperty (key, plainInteger ? skld::safexml::intValue (text) : -1, nullptr);
                }
    }
}

juce::ValueTree SKLDProcessor::copyParameterTree() const
{
    juce::ValueTree state;

    {
        // MIDI learn rewrites its child of the live tree on the message thread. copyState
        // flushes the parameters' current values into the tree first: a cache update, not
        // a change of this processor's state.
        const juce::ScopedLock sl (stateLock);
        state = const_cast<juce::AudioProcessorValueTreeState&> (apvts).copyState();
    }

    // The parameter tree writes only values that changed since it was loaded: after a
    // state without values its children would stay empty. Every value is written.
    for (auto* base : getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);
        auto* raw = p != nullptr ? apvts.getRawParameterValue (p->paramID) : nullptr;

        if (raw == nullptr)
            continue;

        auto child = state.getChildWithProperty (idProperty, p->paramID);

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType, { { idProperty, p->paramID } });
            state.appendChild (child, nullptr);
        }

        child.setProperty (valueProperty, raw->load(), nullptr);
    }

    state.setProperty (programProperty, currentProgram.load(), nullptr);
    return state;
}

void SKLDProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = copyParameterTree();
    removeChildrenOfType (state, compareType, 0);
    removeChildrenOfType (state, mappingsType, 1);

    for (auto child : state)
        if (child.hasType (paramType) && child.getProperty (idProperty).toString() == "fire")
            child.setProperty (valueProperty, 0, nullptr);

    state.appendChild (writeCompare(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void SKLDProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Every check comes before the first change: a refused blob changes nothing.
    const auto xml = skld::safexml::fromBinary (data, sizeInBytes);

    // The tag exactly: the framework's comparison ignores case, and a tree typed
    // "SKELDER" would make every preset file saved from then on fail its own check.
    if (xml == nullptr || xml->getTagName() != apvts.state.getType().toString())
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    const auto program = skld::safexml::intValue (tree.getProperty (programProperty).toString());
    tree.removeProperty (programProperty, nullptr);

    const auto compare = tree.getChildWithName (compareType).createCopy();
    removeChildrenOfType (tree, compareType, 0);
    removeChildrenOfType (tree, mappingsType, 1);
    sanitiseParameterValues (tree, apvts);
    sanitiseMappings (tree);

    {
        const juce::ScopedLock sl (stateLock);
        apvts.replaceState (tree);
    }

    currentProgram = juce::isPositiveAndBelow (program, getNumPrograms()) ? program : 0;

    // Tell the host and the editor about every value the load changed.
    for (auto* base : getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);

        if (p == nullptr)
            continue;

        if (auto* raw = apvts.getRawParameterValue (p->paramID))
        {
            const auto normalised = p->convertTo0to1 (raw->load());

            if (! (std::abs (normalised - p->getValue()) <= 0.000001f)) // a NaN value is rewritten too
                p->setValueNotifyingHost (normalised);
        }
    }

    if (auto* fire = apvts.getParameter ("fire"); fire != nullptr && fire->getValue() > 0.5f)
        fire->setValueNotifyingHost (0.0f);

    // The rest belongs to the message thread. Hosts may restore state on another thread:
    // then it is posted there, and dropped when a later load came first.
    const auto load = ++stateLoads;
    const auto finish = [compare] (SKLDProcessor& processor)
    {
        processor.midiLearn.restoreFromState();
        processor.readCompare (compare);

        // A loaded state starts without undo or redo in either slot.
        processor.undo.clear();
        processor.otherStacks = {};
        processor.requestHostSync();
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        finish (*this);
        return;
    }

    juce::MessageManager::callAsync ([self = juce::WeakReference<SKLDProcessor> (this), finish, load] {
        if (auto* processor = self.get(); processor != nullptr && processor->stateLoads.load() == load)
            finish (*processor);
    });
}

juce::ValueTree SKLDProcessor::writeCompare() const
{
    juce::ValueTree compare (compareType);
    const auto& params = getParameters();
    const juce::ScopedLock sl (compareLock);

    compare.setProperty (activeProperty, currentSlot == Slot::B ? "B" : "A", nullptr);

    if (! otherSlot.empty())
    {
        juce::ValueTree other (otherType);
        other.setProperty (presetProperty, otherSlot.tag, nullptr);

        const auto count = std::min ((size_t) params.size(), otherSlot.values.size());

        for (size_t i = 0; i < count; ++i)
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]))
                other.appendChild (juce::ValueTree (storedType, { { idProperty, p->paramID },
                                                                  { storedValueProperty, otherSlot.values[i] } }),
                                   nullptr);

        compare.appendChild (other, nullptr);
    }

    return compare;
}

void SKLDProcessor::readCompare (const juce::ValueTree& compare)
{
    skld::Snapshot other;
    const auto stored = compare.getChildWithName (otherType);

    if (stored.isValid())
    {
        other.tag = stored.getProperty (presetProperty).toString();

        for (auto* base : getParameters())
        {
            auto value = base->getDefaultValue();

            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (base))
            {
                // The first P child for this parameter; a stored value that is not a
                // finite number counts as missing.
                for (const auto& child : stored)
                {
                    if (! child.hasType (storedType) || child.getProperty (idProperty).toString() != p->paramID)
                        continue;

                    if (const auto v = skld::safexml::finiteNumber (child.getProperty (storedValueProperty)))
                        value = (float) juce::jlimit (0.0, 1.0, *v);

                    break;
                }
            }

            other.values.push_back (value);
        }
    }

    const juce::ScopedLock sl (compareLock);
    otherSlot = std::move (other);
    currentSlot = compare.getProperty (activeProperty).toString() == "B" ? Slot::B : Slot::A;
}
