#include "core/Presets.h"
#include "core/Voicing.h"

#include <cmath>
#include <cstring>

namespace skld::voicing
{
    int divisionIndex (const char* label)
    {
        if (label != nullptr)
            for (int i = 0; i < numDivisions; ++i)
                if (std::strcmp (divisions[i].label, label) == 0)
                    return i;

        return defaultDivision;
    }
}

namespace SKLDPresets
{
    namespace
    {
        std::vector<Preset> buildTable()
        {
            using namespace skld::voicing;
            const auto speed = [] (const char* label) { return std::pair<const char*, float> ("speed", (float) divisionIndex (label)); };
            const auto shape = [] (Shape s) { return std::pair<const char*, float> ("shape", (float) s); };

            return {
                { "Init", {} },
                { "Sound System / Test Tone 440", { shape (Whoop), { "pitch", 440.0f }, { "sweep", 0.0f }, { "echo", 0.7f }, { "mix", 0.551f } } },
                { "Sound System / Warrior Charge", { shape (Wail), speed ("1/4T"), { "sweep", 12.0f }, { "echo", 0.75f }, { "mix", 0.582f } } },
                { "Sound System / Hi-Lo Alarm", { shape (Alarm), speed ("1/4"), { "sweep", 5.0f }, { "mix", 0.458f } } },
                { "Jungle / Junglist Rewind", { shape (Wail), speed ("1/8T"), { "pitch", 880.0f }, { "echo", 0.6f }, { "mix", 0.457f } } },
                { "Build-Up / Runaway", { { "echo", 0.95f }, { "spring", 0.4f }, { "mix", 0.391f } } },
                { "Circuit / Throb", { { "sync", 0.0f }, { "rate", 40.0f }, { "sweep", 3.0f }, { "mix", 0.276f } } },
                { "Circuit / Steady Tone", { { "sweep", 0.0f }, { "mix", 0.309f } } },
                { "Circuit / Whoop", { shape (Whoop), { "mix", 0.525f } } },
                { "Attack / Harder Alarm", { shape (Alarm), { "mix", 0.463f } } },
                { "Build-Up / Slow Rise", { shape (Whoop), speed ("4 Bars"), { "sweep", 24.0f }, { "echo", 0.4f }, { "mix", 0.527f } } },
                { "DJ / Siren Button", { speed ("1/4"), { "echo", 0.45f }, { "spring", 0.15f }, { "mix", 0.458f } } },
            };
        }

        const juce::String separator (" / ");

        // Parameters a preset never touches: they belong to the performance, not the sound.
        bool isPerformanceParameter (const juce::String& id)
        {
            return id == "bypass" || id == "fire" || id == "latch";
        }
    }

    const std::vector<Preset>& all()
    {
        static const std::vector<Preset> table = buildTable();
        return table;
    }

    juce::String categoryOf (const Preset& preset)
    {
        const juce::String name (preset.name);
        const auto at = name.indexOf (separator);
        return at < 0 ? juce::String() : name.substring (0, at);
    }

    const std::vector<int>& menuOrder()
    {
        static const std::vector<int> order = [] {
            std::vector<int> result;
            juce::StringArray categories;
            const auto& table = all();

            for (int i = 0; i < (int) table.size(); ++i)
            {
                const auto category = categoryOf (table[(size_t) i]);

                if (category.isEmpty())
                    result.push_back (i);
                else if (! categories.contains (category)) // StringArray::contains is case-sensitive
                    categories.add (category);
            }

            for (const auto& category : categories)
                for (int i = 0; i < (int) table.size(); ++i)
                    if (categoryOf (table[(size_t) i]) == category)
                        result.push_back (i);

            return result;
        }();

        return order;
    }

    void apply (const Preset& preset, juce::AudioProcessorValueTreeState& tree)
    {
        for (auto* base : tree.processor.getParameters())
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);

            if (p == nullptr || isPerformanceParameter (p->paramID))
                continue;

            auto target = p->getDefaultValue();

            for (const auto& [id, value] : preset.values)
                if (p->paramID == id)
                    target = p->convertTo0to1 (value);

            if (! (std::abs (p->getValue() - target) <= 0.0000001f)) // a NaN value is rewritten too
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (target);
                p->endChangeGesture();
            }
        }
    }
}
