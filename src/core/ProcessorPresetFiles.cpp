#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "core/SafeXml.h"

#include <cmath>

// The processor's side of preset files: the document a preset saves, and applying one.

std::unique_ptr<juce::XmlElement> SKLDProcessor::userPresetXml() const
{
    auto state = copyParameterTree();

    // A preset carries settings only: mappings stay with the project.
    for (auto m = state.getChildWithName (MidiLearnManager::mappingsType); m.isValid();
         m = state.getChildWithName (MidiLearnManager::mappingsType))
        state.removeChild (m, nullptr);

    return state.createXml();
}

bool SKLDProcessor::loadUserPresetState (const juce::XmlElement& xml, const juce::String& name)
{
    // The tag exactly: the framework's comparison ignores case.
    if (xml.getTagName() != apvts.state.getType().toString())
        return false;

    // The whole load is one undo step, which also restores the previous preset name.
    undo.checkpoint();

    {
        const skld::UndoHistory::ScopedSuppress quiet (undo);

        for (auto* p : getParameters())
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (param == nullptr)
                continue;

            const auto id = param->getParameterID();
            if (id == "bypass" || id == "fire" || id == "latch")
                continue;

            // Missing and damaged values take the default. A number outside the range is
            // clamped first: a logarithmic range would turn it into NaN.
            float target = param->getDefaultValue();

            if (auto* child = xml.getChildByAttribute ("id", id); child != nullptr && child->hasAttribute ("value"))
            {
                if (const auto v = SKLDPresetFile::numericValue (child->getStringAttribute ("value")))
                {
                    const auto& range = param->getNormalisableRange();
                    const auto norm = param->convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, *v));
                    if (std::isfinite (norm))
                        target = juce::jlimit (0.0f, 1.0f, norm);
                }
            }

            if (! (std::abs (param->getValue() - target) <= 0.0000001f)) // a NaN value is rewritten too
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (target);
                param->endChangeGesture();
            }
        }
    }

    const int program = skld::safexml::intValue (xml.getStringAttribute (programProperty));
    currentProgram = program >= 0 && program < getNumPrograms() ? program : 0;
    ++presetChanges;
    userPresetName = name;
    requestHostSync();
    return true;
}
