/*
 * Checks that the processor from createPluginFilter and the JUCE plug-in defines carry the product
 * and company names held in skld::info.
 */
#include <gtest/gtest.h>
#include "core/PluginProcessor.h"
#include "PluginInfo.h"

TEST (PluginInfo, ProcessorReportsTheRegisteredName)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    EXPECT_EQ (p->getName(), juce::String (skld::info::productName));
    EXPECT_EQ (juce::String (JucePlugin_Name), juce::String (skld::info::productName));
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), juce::String (skld::info::companyName));
}
