/*
 * Plays the host's part for a processor under test. A test calls prepare first, then run, which
 * cuts a long buffer into host blocks and passes each one with its MIDI to process. That in turn
 * calls processBlock under the real-time guard and turns what the guard saw into a test failure.
 * The free functions work on any processor without a TestHost: they run the message loop, carry
 * state and reach parameters by id.
 */
#include "support/TestHost.h"
#include <gtest/gtest.h>
#include "support/RealtimeGuard.h"

// Declared in JUCE's message manager source but not in its headers.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace skld::test
{
    // Fills in only tempo and play state. Without bpm the tempo stays unset, so the processor's
    // handling of a missing tempo can be tested.
    juce::Optional<juce::AudioPlayHead::PositionInfo> PlayHead::getPosition() const
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        info.setIsPlaying (playing);
        return info;
    }

    TestHost::TestHost (juce::AudioProcessor& processorToDrive) : processor (processorToDrive)
    {
        // Reserved once, and kept when run() clears the buffer between blocks.
        blockMidi.ensureSize (8192);
        processor.setPlayHead (&playHead);
    }

    // The processor must outlive this object. Its play head pointer is cleared because playHead is
    // destroyed along with the host.
    TestHost::~TestHost()
    {
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    void TestHost::attachPlayHead (bool attached)
    {
        processor.setPlayHead (attached ? &playHead : nullptr);
    }

    // A refused layout returns before anything is prepared, so the caller must check the result.
    bool TestHost::prepare (double sampleRate, int maxBlock, int channels)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor.setBusesLayout (layout))
            return false;
        // prepareToPlay doesn't store these values itself. Setting them first lets the processor
        // read the right rate and block size while it prepares.
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);
        return true;
    }

    void TestHost::process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
    {
        if (! checkRealtime)
        {
            processor.processBlock (block, midi);
            return;
        }

        RealtimeGuard::Counts seen;
        {
            RealtimeGuard::Scope guard;
            processor.processBlock (block, midi);
            // Disarmed before anything is reported, because building the failure message allocates
            // and would be counted too.
            guard.disarm();
            seen = guard.violations();
        }
        if (seen.total() > 0)
        {
            violations += seen.total();
            ADD_FAILURE() << "processBlock of " << block.getNumSamples() << " samples: "
                          << seen.allocations << " allocation(s), " << seen.locks
                          << " lock(s); first: " << seen.first;
        }
    }

    // With 1000 samples and blocks of 256 the calls get 256, 256, 256 and 232 samples.
    void TestHost::run (juce::AudioBuffer<float>& audio, int hostBlock, const std::vector<TimedMidi>& midi)
    {
        // A step of zero would never end the loop.
        hostBlock = std::max (1, hostBlock);
        const auto total = audio.getNumSamples();
        for (int start = 0; start < total; start += hostBlock)
        {
            const auto length = std::min (hostBlock, total - start);
            blockMidi.clear();
            // The whole list is searched for each block, so events needn't be sorted. Positions
            // become relative to the block: sample 300 in the block starting at 256 is sent at 44.
            // Events outside the buffer are never sent.
            for (const auto& event : midi)
                if (event.sample >= start && event.sample < start + length)
                    blockMidi.addEvent (event.message, event.sample - start);

            // Refers to the samples of audio without copying them, so the processor's output lands
            // directly in the caller's buffer.
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
            process (block, blockMidi);
        }
    }

    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            // Empties the queue without waiting. The time limit is checked only between rounds, so
            // slow handlers can make the call last longer.
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            juce::Thread::sleep (1);
        }
    }

    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void loadState (juce::AudioProcessor& processor, const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    // Parameters that are not ranged are passed over. The result is null for an unknown id.
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                return ranged;
        return nullptr;
    }

    void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto* p = findParameter (processor, id);
        if (p == nullptr)
        {
            ADD_FAILURE() << "no parameter " << id;
            return;
        }
        // The host interface works in 0 to 1, so the plain value is converted first: on a linear
        // range of 0 to 200, 50 becomes 0.25.
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    // An unknown id reads as 0 and, unlike in setPlain, does not fail the test.
    float getPlain (juce::AudioProcessor& processor, const juce::String& id)
    {
        auto* p = findParameter (processor, id);
        return p == nullptr ? 0.0f : p->convertFrom0to1 (p->getValue());
    }
}
