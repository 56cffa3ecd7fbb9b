#include "core/PluginProcessor.h"
#include "PluginInfo.h"

SKLDProcessor::SKLDProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

const juce::String SKLDProcessor::getName() const { return skld::info::productName; }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SKLDProcessor();
}
