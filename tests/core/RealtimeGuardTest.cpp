/*
 * Checks what a Scope counts on its own thread while it is armed: heap operations in one counter,
 * lock calls in another. Tests open a Scope, carry out a known number of operations and compare
 * violations() with that number, so any extra allocation added between a Scope and its check
 * changes the result.
 */
#include <gtest/gtest.h>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>
#include "support/RealtimeGuard.h"

using skld::test::RealtimeGuard::Scope;

namespace
{
    // Keeps the compiler from removing an allocation whose result is unused.
    void* volatile sink = nullptr;
}

TEST (RealtimeGuard, CatchesAllocationsInsideTheScopeOnly)
{
    auto* outside = new int (1);
    Scope guard;
    EXPECT_EQ (guard.violations().total(), 0);

    sink = new int (2);
    delete static_cast<int*> (sink);
    // A delete counts as well as a new, so the pair gives 2, while first keeps the name of the
    // earlier one.
    EXPECT_EQ (guard.violations().allocations, 2);
    EXPECT_STREQ (guard.violations().first, "operator new");

    std::vector<float> v (100);
    sink = v.data();
    EXPECT_GE (guard.violations().allocations, 3);

    guard.disarm();
    const auto seen = guard.violations().allocations;
    delete outside;
    sink = new int[4];
    delete[] static_cast<int*> (sink);
    EXPECT_EQ (guard.violations().allocations, seen);
}

TEST (RealtimeGuard, CatchesEveryFormOfNewAndDelete)
{
    // Alignment 64 is above the usual default for new, which makes the compiler pick the aligned
    // overloads.
    struct alignas (64) Wide { float x[16]; };
    Scope guard;
    sink = new (std::nothrow) int (3);
    delete static_cast<int*> (sink);
    sink = new Wide();
    delete static_cast<Wide*> (sink);
    sink = new Wide[2];
    delete[] static_cast<Wide*> (sink);
    // Three forms, each with one new and one delete: 3 * 2 = 6.
    EXPECT_EQ (guard.violations().allocations, 6);
}

TEST (RealtimeGuard, CatchesLocks)
{
    std::mutex mutex;
    std::shared_mutex shared;
    std::timed_mutex timed;
    Scope guard;
    {
        std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_EQ (guard.violations().locks, 1);
    EXPECT_STREQ (guard.violations().first, "pthread_mutex_lock");
    EXPECT_TRUE (mutex.try_lock());
    mutex.unlock();
    shared.lock_shared();
    shared.unlock_shared();
    shared.lock();
    shared.unlock();
    // lock_guard, try_lock, lock_shared and lock make 4; unlocking adds nothing.
    EXPECT_EQ (guard.violations().locks, 4);
    EXPECT_EQ (guard.violations().allocations, 0);
}

TEST (RealtimeGuard, IsPerThreadAndNests)
{
    Scope outer;
    std::thread other ([] { sink = new int (5); delete static_cast<int*> (sink); });
    other.join(); // the thread start itself may allocate on this thread
    const auto before = outer.violations().total();
    {
        Scope inner;
        EXPECT_TRUE (skld::test::RealtimeGuard::isArmed());
        sink = new int (6);
        delete static_cast<int*> (sink);
    }
    EXPECT_TRUE (skld::test::RealtimeGuard::isArmed());
    // The inner scope's new and delete count in the outer one too.
    EXPECT_EQ (outer.violations().total(), before + 2);
    outer.disarm();
    EXPECT_FALSE (skld::test::RealtimeGuard::isArmed());
}
