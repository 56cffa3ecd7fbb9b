#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace skld
{
    // Normalised values of every parameter, in the processor's parameter order, plus the
    // preset tag ("user:<name>" or "program:<index>"). The unit of undo and of the compare
    // slots; no values means "no snapshot".
    struct Snapshot
    {
        std::vector<float> values;
        juce::String tag;

        bool empty() const noexcept { return values.empty(); }

        // Exact comparison: a NaN on either side makes a pair unequal; tags compare
        // case-sensitively.
        bool operator== (const Snapshot& other) const noexcept;
        bool operator!= (const Snapshot& other) const noexcept { return ! operator== (other); }
    };

    // Undo and redo for the live compare slot. A checkpoint is taken at the start of every
    // user gesture on the message thread, so the undo stack holds the state as it was before
    // each edit. Bulk changes raise `suppress` so the gestures they cause record nothing.
    class UndoHistory : private juce::AudioProcessorParameter::Listener
    {
    public:
        struct Stacks
        {
            std::vector<Snapshot> undo; // oldest first
            std::vector<Snapshot> redo; // next redo target last
            Snapshot current;           // state recorded by the last checkpoint, undo or redo
        };

        UndoHistory (juce::AudioProcessor& processor, int capacity);
        ~UndoHistory() override;

        // Tag hooks, installed by the owner: the preset tag of the live state, and how to
        // restore one.
        std::function<juce::String()> getTag;
        std::function<void (const juce::String&)> applyTag;

        Snapshot capture() const;
        void apply (const Snapshot& snapshot);
        void checkpoint();
        void dropStaleFuture();
        int firstDifferentFromNow() const;
        void undo();
        void redo();
        void clear();

        // Any thread: the stacks count as empty from now on and are emptied by the next
        // operation on the message thread, so a clear asked for from another thread never
        // races with the stacks and never drops a step recorded after it.
        void clearLater() noexcept;
        void applyPendingClear();

        // What the editor's Undo and Redo keys show.
        bool canUndo() const { return firstDifferentFromNow() >= 0; }
        bool canRedo() const { return ! clearPending.load() && ! stacks.redo.empty() && capture() == stacks.current; }

        // Raises `suppress` for its lifetime, so it is lowered again on every exit path.
        struct ScopedSuppress
        {
            explicit ScopedSuppress (UndoHistory& h) noexcept : history (h) { ++history.suppress; }
            ~ScopedSuppress() { --history.suppress; }
            UndoHistory& history;
            JUCE_DECLARE_NON_COPYABLE (ScopedSuppress)
        };

    private:
        const std::vector<juce::AudioProcessorParameter*> params;

    public:
        // One flag per parameter, set by the owner: an excluded parameter is captured at
        // its default and never written back.
        std::vector<bool> excluded;

    private:
        bool applying = false;
        std::atomic<bool> clearPending { false };

    public:
        int suppress = 0;
        Stacks stacks;
        int capacity;

    private:
        int firstDifferentFrom (const Snapshot& live) const;
        bool isExcluded (int parameterIndex) const noexcept;

        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoHistory)
    };
}
