#include "core/PluginProcessor.h"
#include "core/SafeXml.h"

#include <map>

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

    // Leaves, in one pass, one PARAM child per parameter and the first child of each type in
    // `firstOnly`; every other child goes. The parameter tree takes a parameter's value from
    // the last child carrying its id, whatever that child's type, so that child's value is
    // the one kept, as a PARAM, and such a child is never saved back in place of one.
    // Removing children one at a time would make a tree with many of them load in time
    // that grows with their square.
    void keepOneChildEach (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& apvts,
                           std::initializer_list<juce::Identifier> firstOnly)
    {
        std::vector<juce::ValueTree> kept;
        std::map<juce::String, size_t> paramSlot; // id -> index in kept
        std::vector<juce::Identifier> typesSeen;

        for (const auto& child : tree)
        {
            const auto type = child.getType();
            const auto id = child.getProperty (idProperty).toString();

            if (child.hasProperty (idProperty) && apvts.getParameter (id) != nullptr)
            {
                auto param = child;

                if (! child.hasType (paramType))
                {
                    param = juce::ValueTree (paramType);
                    param.copyPropertiesFrom (child, nullptr);
                }

                if (const auto it = paramSlot.find (id); it != paramSlot.end())
                    kept[it->second] = param;
                else
                {
                    paramSlot.emplace (id, kept.size());
                    kept.push_back (param);
                }
            }
            else if (std::find (firstOnly.begin(), firstOnly.end(), type) != firstOnly.end()
                     && std::find (typesSeen.begin(), typesSeen.end(), type) == typesSeen.end())
            {
                typesSeen.push_back (type);
                kept.push_back (child);
            }
        }

        tree.removeAllChildren (nullptr); // from the last child backwards: linear
        for (auto& child : kept)
            tree.appendChild (child, nullptr);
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
    // Built afresh, whatever children the live tree holds: the root's attributes, one
    // PARAM per parameter with its current value, and the MIDI mappings when there are any.
    juce::ValueTree state;

    {
        // The host may load a state, and MIDI learn rewrite its child of the live tree, on
        // other threads.
        const juce::ScopedLock sl (stateLock);
        state = juce::ValueTree (apvts.state.getType());
        state.copyPropertiesFrom (apvts.state, nullptr);

        if (const auto mappings = apvts.state.getChildWithName (mappingsType); mappings.isValid())
            state.appendChild (mappings.createCopy(), nullptr);
    }

    // In id order and ahead of the mappings, as the parameter tree itself lays them out:
    // states saved before load and save to the same bytes.
    std::vector<juce::RangedAudioParameter*> params;
    for (auto* base : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (base))
            params.push_back (p);
    std::sort (params.begin(), params.end(), [] (auto* a, auto* b) { return a->paramID < b->paramID; });

    int position = 0;
    for (auto* p : params)
        if (auto* raw = apvts.getRawParameterValue (p->paramID))
            state.addChild (juce::ValueTree (paramType, { { idProperty, p->paramID }, { valueProperty, raw->load() } }),
                            position++, nullptr);

    state.setProperty (programProperty, currentProgram.load(), nullptr);
    return state;
}

void SKLDProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = copyParameterTree();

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

    const auto compare = tree.getChildWithName (compareType);
    sanitiseParameterValues (tree, apvts);
    keepOneChildEach (tree, apvts, { mappingsType });
    sanitiseMappings (tree);

    // The whole load happens here, on whatever thread the host calls from, so a state asked
    // for right after it, on any thread, gives it back. Only the undo stacks, which belong
    // to the message thread, are emptied there, before their next use.
    {
        const BulkChange running (*this);

        // The tree and the mappings read from it change as one step under MIDI learn's guard.
        midiLearn.restoreAfter ([&] {
            const juce::ScopedLock sl (stateLock);
            apvts.replaceState (tree);
        });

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

        readCompare (compare);

        // A loaded state starts without undo or redo in either slot.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            undo.clear();
            otherStacks = {};
            otherStacksClearPending = false;
        }
        else
        {
            otherStacksClearPending = true;
            undo.clearLater();
        }
    }

    requestHostSync();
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
