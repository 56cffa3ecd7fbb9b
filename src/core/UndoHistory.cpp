/*
 * Keeps undo and redo as stacks of whole parameter snapshots. The start of a gesture on the
 * message thread reaches checkpoint, which stores the state before the edit; undo and redo then
 * move snapshots between the stacks and write them back through apply. The current snapshot
 * remembers what the last checkpoint, undo or redo left, so a redo stack that no longer follows
 * from the live state can be dropped. Another thread may only ask for a clear, which is carried
 * out before the stacks are next used.
 */
#include "core/UndoHistory.h"

namespace skld
{
    namespace
    {
        std::vector<juce::AudioProcessorParameter*> parametersOf (juce::AudioProcessor& processor)
        {
            const auto& list = processor.getParameters();
            return { list.begin(), list.end() };
        }

        // With no message manager the answer is false, and none gets created on the calling
        // thread.
        bool onMessageThread()
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            return mm != nullptr && mm->isThisTheMessageThread();
        }

        // Restores a flag on every exit path, exceptions included.
        struct ScopedFlag
        {
            ScopedFlag (bool& f, bool value) noexcept : flag (f), previous (f) { flag = value; }
            ~ScopedFlag() { flag = previous; }
            bool& flag;
            const bool previous;
        };
    }

    bool Snapshot::operator== (const Snapshot& other) const noexcept
    {
        if (values.size() != other.values.size() || tag != other.tag)
            return false;

        for (size_t i = 0; i < values.size(); ++i)
            if (! (values[i] == other.values[i])) // NaN compares unequal
                return false;

        return true;
    }

    UndoHistory::UndoHistory (juce::AudioProcessor& processor, int capacityToUse)
        : params (parametersOf (processor)),
          excluded (params.size(), false),
          capacity (capacityToUse)
    {
        for (auto* p : params)
            p->addListener (this);
    }

    UndoHistory::~UndoHistory()
    {
        for (auto* p : params)
            p->removeListener (this);
    }

    bool UndoHistory::isExcluded (int parameterIndex) const noexcept
    {
        return juce::isPositiveAndBelow (parameterIndex, (int) excluded.size())
            && excluded[(size_t) parameterIndex];
    }

    Snapshot UndoHistory::capture() const
    {
        Snapshot s;
        s.values.reserve (params.size());

        // An excluded parameter is stored as its default, so moving it never makes two snapshots
        // differ, while every value keeps its parameter's index.
        for (size_t i = 0; i < params.size(); ++i)
            s.values.push_back (isExcluded ((int) i) ? params[i]->getDefaultValue() : params[i]->getValue());

        if (getTag)
            s.tag = getTag();

        return s;
    }

    void UndoHistory::apply (const Snapshot& s)
    {
        // The gestures opened below come straight back to parameterGestureChanged; without the
        // flag they would checkpoint a half-applied state.
        const ScopedFlag whileApplying (applying, true);
        const auto count = std::min (params.size(), s.values.size());

        for (size_t i = 0; i < count; ++i)
        {
            if (isExcluded ((int) i))
                continue;

            auto* p = params[i];
            const auto target = s.values[i];

            if (p->getValue() == target) // NaN on either side counts as different
                continue;

            p->beginChangeGesture();
            p->setValueNotifyingHost (target);
            p->endChangeGesture();
        }

        if (applyTag)
            applyTag (s.tag);
    }

    void UndoHistory::checkpoint()
    {
        dropStaleFuture();
        auto s = capture();

        if (stacks.undo.empty() || stacks.undo.back() != s)
        {
            stacks.undo.push_back (s);

            // Over capacity the oldest step goes: with room for 2, A B plus C leaves B C.
            if ((int) stacks.undo.size() > capacity)
                stacks.undo.erase (stacks.undo.begin());
        }

        stacks.current = std::move (s);
    }

    void UndoHistory::clearLater() noexcept
    {
        clearPending.store (true);
    }

    void UndoHistory::applyPendingClear()
    {
        if (clearPending.exchange (false))
            clear();
    }

    void UndoHistory::dropStaleFuture()
    {
        applyPendingClear();

        // Comparing with the live state keeps redo after a gesture that changed nothing; once a
        // value or the tag has moved, redo would lead away from a state that is gone.
        if (! stacks.redo.empty() && capture() != stacks.current)
            stacks.redo.clear();
    }

    int UndoHistory::firstDifferentFrom (const Snapshot& live) const
    {
        for (int i = (int) stacks.undo.size(); --i >= 0;)
            if (stacks.undo[(size_t) i] != live)
                return i;

        return -1;
    }

    int UndoHistory::firstDifferentFromNow() const
    {
        if (clearPending.load())
            return -1;

        return firstDifferentFrom (capture());
    }

    void UndoHistory::undo()
    {
        dropStaleFuture();
        auto live = capture();
        // Steps equal to the live state are skipped and discarded, so one undo always changes
        // something: with A B stored and B live, i is 0, B goes to redo, and A is applied.
        const auto i = firstDifferentFrom (live);

        if (i < 0)
            return;

        stacks.redo.push_back (std::move (live));
        auto target = stacks.undo[(size_t) i];
        stacks.undo.resize ((size_t) i);

        apply (target);
        stacks.current = std::move (target);
    }

    void UndoHistory::redo()
    {
        dropStaleFuture();

        if (stacks.redo.empty())
            return;

        stacks.undo.push_back (capture());
        auto target = std::move (stacks.redo.back());
        stacks.redo.pop_back();

        apply (target);
        stacks.current = std::move (target);
    }

    void UndoHistory::clear()
    {
        // The flag drops first, so a request arriving during the clear stays pending for the next
        // use.
        clearPending.store (false);
        stacks.undo.clear();
        stacks.redo.clear();
        stacks.current = {};
    }

    void UndoHistory::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
    {
        // Gestures from other threads (a host automating, a program set off the message
        // thread) are not the user's edits and would race with the stacks, so the thread is
        // checked before any member is read.
        if (! gestureIsStarting || ! onMessageThread())
            return;

        // A caller holding suppress, as loadProgram does after its own checkpoint, gets one step
        // for many gestures.
        if (isExcluded (parameterIndex) || applying || suppress > 0)
            return;

        checkpoint();
    }
}
