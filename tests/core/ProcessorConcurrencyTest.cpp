#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "core/PluginProcessor.h"
#include "support/TestHost.h"

// The fallback tempo and the last block's tempo are shared between the message thread
// (setFallbackTransport, readSettings) and the audio thread (the transport step).
TEST (ProcessorConcurrency, FallbackTempoAcrossThreads)
{
    SKLDProcessor processor;
    skld::test::TestHost host (processor);
    host.playHead.bpm = std::nullopt; // every block takes the fallback
    ASSERT_TRUE (host.prepare (48000.0, 64, 2));

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            host.process (buffer, midi);
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        processor.setFallbackTransport (i % 2 == 0 ? 90.0 : 150.0);
        const auto bpm = processor.readSettings().bpm;
        EXPECT_TRUE (bpm == 90.0 || bpm == 150.0 || bpm == 120.0) << bpm;
    }
    stop = true;
    audio.join();
    EXPECT_EQ (host.violations, 0);
}
