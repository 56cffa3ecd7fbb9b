/*
 * Records the whole parameter state before a change and walks back and forth through those
 * records. A gesture starting on the message thread leads to checkpoint, which puts the present
 * state on the undo stack; undo and redo push the present state onto the opposite stack and apply
 * the one they take. stacks.current remembers the state last recorded or applied, so a mismatch
 * with a fresh capture means something moved since and the redo entries no longer fit.
 */
#include "core/UndoHistory.h"

namespace skld
{
    bool Snapshot::operator== (const Snapshot& other) const
    {
        if (values.size() != other.values.size() || tag != other.tag)
            return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (! (values[i] == other.values[i]))
                return false;
        return true;
    }

    UndoHistory::UndoHistory (juce::AudioProcessor& processor, int capacityToUse)
        : capacity (capacityToUse)
    {
        for (auto* p : processor.getParameters())
        {
            params.push_back (p);
            p->addListener (this);
        }
        excluded.assign (params.size(), false);
    }

    UndoHistory::~UndoHistory()
    {
        for (auto* p : params)
            p->removeListener (this);
    }

    Snapshot UndoHistory::capture() const
    {
        Snapshot s;
        // Excluded parameters are stored at their default, so moving one does not make two
        // snapshots differ. The flag is read without a range check: excluded must keep at least
        // one entry per parameter.
        for (size_t i = 0; i < params.size(); ++i)
            s.values.push_back (excluded[i] ? params[i]->getDefaultValue() : params[i]->getValue());
        if (getTag)
            s.tag = getTag();
        return s;
    }

    void UndoHistory::apply (const Snapshot& s)
    {
        // The gestures sent below come back to parameterGestureChanged; this flag keeps them from
        // recording checkpoints halfway through.
        const juce::ScopedValueSetter<bool> applyingNow (applying, true);
        for (size_t i = 0; i < params.size() && i < s.values.size(); ++i)
        {
            if (excluded[i] || params[i]->getValue() == s.values[i])
                continue;
            params[i]->beginChangeGesture();
            params[i]->setValueNotifyingHost (s.values[i]);
            params[i]->endChangeGesture();
        }
        if (applyTag)
            applyTag (s.tag);
    }

    void UndoHistory::checkpoint()
    {
        // Has to run before current is overwritten below, since it compares against it.
        dropStaleFuture();
        auto s = capture();
        if (stacks.undo.empty() || stacks.undo.back() != s)
        {
            stacks.undo.push_back (s);
            if ((int) stacks.undo.size() > capacity)
                stacks.undo.erase (stacks.undo.begin());
        }
        stacks.current = std::move (s);
    }

    void UndoHistory::dropStaleFuture()
    {
        if (! stacks.redo.empty() && capture() != stacks.current)
            stacks.redo.clear();
    }

    int UndoHistory::firstDifferentFromNow() const
    {
        const auto now = capture();
        // A gesture that changed nothing leaves a top entry equal to the present state. With undo
        // holding A, B and the state at B, this yields 0, so undo goes to A and drops both.
        for (int i = (int) stacks.undo.size() - 1; i >= 0; --i)
            if (stacks.undo[(size_t) i] != now)
                return i;
        return -1;
    }

    void UndoHistory::undo()
    {
        dropStaleFuture();
        const auto i = firstDifferentFromNow();
        if (i < 0)
            return;
        stacks.redo.push_back (capture());
        // Copied, because the resize below destroys the entry.
        const auto target = stacks.undo[(size_t) i];
        stacks.undo.resize ((size_t) i);
        apply (target);
        stacks.current = target;
    }

    void UndoHistory::redo()
    {
        dropStaleFuture();
        if (stacks.redo.empty())
            return;
        stacks.undo.push_back (capture());
        const auto target = stacks.redo.back();
        stacks.redo.pop_back();
        apply (target);
        stacks.current = target;
    }

    void UndoHistory::clear() { stacks = {}; }

    void UndoHistory::parameterGestureChanged (int index, bool gestureIsStarting)
    {
        const auto isExcluded = index >= 0 && index < (int) excluded.size() && excluded[(size_t) index];
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (gestureIsStarting && ! isExcluded && ! applying && suppress == 0
            && mm != nullptr && mm->isThisTheMessageThread())
            checkpoint();
    }
}
