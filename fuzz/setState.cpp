// Feeds each input to the processor as a host state blob, then saves the state again.
// Any state that loads must also survive its own round trip unchanged: saving, loading
// that and saving once more gives the same bytes. Parameters stay finite and in range, and
// the preset document saved from any state carries the product's root and every
// parameter's value.

#include "core/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Made once and never destroyed: the framework's shutdown would otherwise run during
    // static destruction, after objects it still refers to are gone.
    static auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new SKLDProcessor();
    juce::ignoreUnused (juceRunning);

    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    processor.setStateInformation (data, (int) size);

    for (auto* p : processor.getParameters())
        if (! std::isfinite (p->getValue()) || p->getValue() < 0.0f || p->getValue() > 1.0f)
            std::abort();

    const auto preset = processor.userPresetXml();

    if (preset == nullptr || preset->getTagName() != "Skelder")
        std::abort();

    // The child each parameter is read from again: children of other ids are kept as they came.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto* child = preset->getChildByAttribute ("id", ranged->paramID); child == nullptr || ! child->hasAttribute ("value"))
                std::abort();

    juce::MemoryBlock first, second;
    processor.getStateInformation (first);
    processor.setStateInformation (first.getData(), (int) first.getSize());
    processor.getStateInformation (second);

    if (first != second)
        std::abort();

    return 0;
}
