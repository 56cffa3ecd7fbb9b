/*
 * Holds the table of factory presets and applies one of them to the parameters. A preset lists
 * plain values by parameter id, and apply converts them to the 0 to 1 scale and falls back to the
 * default for the rest, so the result doesn't depend on the earlier settings.
 */
#include "core/Presets.h"
#include <cmath>

namespace SKLDPresets
{
    const std::vector<Preset>& all()
    {
        // The position in the table is the program number that saved states store, so reordering
        // entries changes which preset an old number means. The table is built on the first call
        // and the reference stays valid afterwards.
        static const std::vector<Preset> table {
            { "Init", {} },
            { "Sound System / Test Tone 440", { { "shape", 2.0f }, { "pitch", 440.0f }, { "sweep", 0.0f }, { "echo", 0.7f }, { "mix", 0.551f } } },
            { "Sound System / Warrior Charge", { { "shape", 0.0f }, { "speed", 8.0f }, { "sweep", 12.0f }, { "echo", 0.75f }, { "mix", 0.582f } } },
            { "Sound System / Hi-Lo Alarm", { { "shape", 1.0f }, { "speed", 7.0f }, { "sweep", 5.0f }, { "mix", 0.458f } } },
            { "Jungle / Junglist Rewind", { { "shape", 0.0f }, { "speed", 11.0f }, { "pitch", 880.0f }, { "echo", 0.6f }, { "mix", 0.457f } } },
            { "Build-Up / Runaway", { { "echo", 0.95f }, { "spring", 0.4f }, { "mix", 0.391f } } },
            { "Circuit / Throb", { { "sync", 0.0f }, { "rate", 40.0f }, { "sweep", 3.0f }, { "mix", 0.276f } } },
            { "Circuit / Steady Tone", { { "sweep", 0.0f }, { "mix", 0.309f } } },
            { "Circuit / Whoop", { { "shape", 2.0f }, { "mix", 0.525f } } },
            { "Attack / Harder Alarm", { { "shape", 1.0f }, { "mix", 0.463f } } },
            { "Build-Up / Slow Rise", { { "shape", 2.0f }, { "speed", 0.0f }, { "sweep", 24.0f }, { "echo", 0.4f }, { "mix", 0.527f } } },
            { "DJ / Siren Button", { { "speed", 7.0f }, { "echo", 0.45f }, { "spring", 0.15f }, { "mix", 0.458f } } },
        };
        return table;
    }

    void apply (const Preset& preset, juce::AudioProcessorValueTreeState& tree)
    {
        for (auto* p : tree.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr)
                continue;
            const auto id = ranged->getParameterID();
            if (id == "bypass" || id == "fire" || id == "latch")
                continue;

            // "Circuit / Whoop" lists only shape and mix, so a speed of 7 left by "DJ / Siren
            // Button" returns to its default. A listed id that matches no parameter has no effect.
            auto target = ranged->getDefaultValue();
            for (const auto& [pairId, value] : preset.values)
                if (id == pairId)
                    target = ranged->convertTo0to1 (value);

            if (std::abs (ranged->getValue() - target) > 0.0000001f)
            {
                ranged->beginChangeGesture();
                ranged->setValueNotifyingHost (target);
                ranged->endChangeGesture();
            }
        }
    }
}
