#pragma once

#include <functional>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

// Minimal undo history: records a snapshot of every parameter at the start of each user
// gesture and steps back and forward through them. (The full history with its A/B
// compare slots replaces this.)
namespace skld
{
    struct Snapshot
    {
        std::vector<float> values; // normalised, in parameter order; empty = no snapshot
        juce::String tag;          // "user:<name>" or "program:<index>"

        bool empty() const { return values.empty(); }
        bool operator== (const Snapshot& other) const;
        bool operator!= (const Snapshot& other) const { return ! (*this == other); }
    };

    class UndoHistory : private juce::AudioProcessorParameter::Listener
    {
    public:
        struct Stacks
        {
            std::vector<Snapshot> undo; // oldest first
            std::vector<Snapshot> redo; // next redo target last
            Snapshot current;
        };

        UndoHistory (juce::AudioProcessor& processor, int capacity);
        ~UndoHistory() override;

        std::function<juce::String()> getTag;
        std::function<void (const juce::String&)> applyTag;

        Snapshot capture() const;
        void apply (const Snapshot&);
        void checkpoint();
        void dropStaleFuture();
        int firstDifferentFromNow() const;
        void undo();
        void redo();
        void clear();

        std::vector<bool> excluded; // one flag per parameter, set by the owner
        int suppress = 0;           // checkpoints are suppressed while above 0
        Stacks stacks;

    private:
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool gestureIsStarting) override;

        std::vector<juce::AudioProcessorParameter*> params;
        bool applying = false;
        int capacity;
    };
}
