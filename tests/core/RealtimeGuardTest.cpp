/*
 * Checks the guard that counts allocations and locks made while a scope is armed. Each test arms a
 * scope, performs a known number of operations and compares the counts, the name of the first
 * violation or both. Counting stops at disarm(), but the counts can still be read afterwards. The
 * last test repeats this with a library loaded at run time, once watching everything and once only
 * loaded binaries.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>
#include "support/RealtimeGuard.h"

using skld::test::RealtimeGuard::Scope;
using skld::test::RealtimeGuard::Watch;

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
    // A delete counts just like a new, so this pair gives 2. The recorded name stays that of the
    // earliest violation.
    EXPECT_EQ (guard.violations().allocations, 2);
    EXPECT_STREQ (guard.violations().first, "operator new");

    std::vector<float> v (100);
    sink = v.data();
    // A lower bound, because how many allocations a vector makes is up to the standard library.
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
    // The alignment is above what plain new provides by default, so Wide goes through the separate
    // aligned forms of new and delete. With the nothrow pair, the three pairs make 6.
    struct alignas (64) Wide { float x[16]; };
    Scope guard;
    sink = new (std::nothrow) int (3);
    delete static_cast<int*> (sink);
    sink = new Wide();
    delete static_cast<Wide*> (sink);
    sink = new Wide[2];
    delete[] static_cast<Wide*> (sink);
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
    // The lock_guard, try_lock, lock_shared and lock each count once. Unlocking is not counted, or
    // the total would be 8.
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
    // What happens in the inner scope also counts for the outer one, so the new and delete add 2
    // here. Ending the inner scope must leave the outer one armed.
    EXPECT_EQ (outer.violations().total(), before + 2);
    outer.disarm();
    EXPECT_FALSE (skld::test::RealtimeGuard::isArmed());
}

// The hosted real-time tests rely on this: a binary loaded at run time, linked like the
// plug-in binaries, calls this executable's operator new/delete and lock functions, and a
// scope watching loaded binaries counts those but not the executable's own.
TEST (RealtimeGuard, SeesAllocationsAndLocksInsideALoadedBinary)
{
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (SKELDER_PLANTED_BLOCK)) << SKELDER_PLANTED_BLOCK;
    using Block = int (*) (float*, int, int);
    // The cast must match the function's real signature, because nothing checks a symbol looked up
    // by name.
    const auto block = reinterpret_cast<Block> (library.getFunction ("skelder_planted_block"));
    ASSERT_NE (block, nullptr);
    float samples[64] {};

    const struct { int fault; long allocations, locks; const char* first; } cases[] = {
        { 0, 0, 0, nullptr },
        { 1, 2, 0, "operator new[]" },
        { 2, 0, 1, "pthread_mutex_lock" },
    };
    for (const auto watch : { Watch::everything, Watch::loadedBinaries })
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("fault " + std::to_string (c.fault) + (watch == Watch::everything ? ", everything" : ", loaded binaries"));
            block (samples, 64, c.fault); // the first call binds the symbols, outside the guard
            std::mutex own;
            Scope guard (watch);
            // Called before the executable's own allocation and lock, so the first violation
            // recorded is the library's even when everything is watched.
            EXPECT_EQ (block (samples, 64, c.fault), c.fault);
            // The executable's own allocation and lock, around the loaded binary's.
            sink = new int (7);
            delete static_cast<int*> (sink);
            own.lock();
            own.unlock();
            guard.disarm();

            // For fault 1 the library's 2 allocations become 4 when everything is watched and stay
            // 2 for loaded binaries.
            const auto ownAllocations = watch == Watch::everything ? 2 : 0;
            const auto ownLocks = watch == Watch::everything ? 1 : 0;
            EXPECT_EQ (guard.violations().allocations, c.allocations + ownAllocations);
            EXPECT_EQ (guard.violations().locks, c.locks + ownLocks);
            if (c.first != nullptr)
            {
                EXPECT_STREQ (guard.violations().first, c.first);
            }
            else if (watch == Watch::loadedBinaries)
            {
                // Not checked when everything is watched, since the executable's own new is then
                // the first violation.
                EXPECT_EQ (guard.violations().first, nullptr);
            }
        }
}
