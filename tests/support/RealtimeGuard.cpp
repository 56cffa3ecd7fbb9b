/*
 * Counts the heap and lock calls a thread makes while it holds an armed Scope. The global operator
 * new and delete are replaced and the pthread and semaphore functions are defined here, so
 * ordinary calls pass through this code first. Each hook notes the call in thread-local counters
 * and then does the real work through malloc, free or the next definition of the same function.
 * Scopes on one thread share these counters, and disarm() copies them into the scope. Code reached
 * from the hooks must not itself use operator new or an interposed lock, or it would call itself
 * again.
 */
#include "support/RealtimeGuard.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace
{
    // Plain thread-locals with constant initialisers: reading them never allocates.
    thread_local int armedDepth = 0;
    // Counts frees as well as allocations, since release() notes them here too.
    thread_local long allocations = 0;
    thread_local long locks = 0;
    // Points to a string literal, so keeping the name needs no copy and no allocation.
    thread_local const char* firstViolation = nullptr;

    // Unarmed threads only pay for one test of a thread-local.
    inline void noteAllocation (const char* what)
    {
        if (armedDepth > 0)
        {
            ++allocations;
            if (firstViolation == nullptr)
                firstViolation = what;
        }
    }

    // Shares firstViolation with noteAllocation, so the name kept is that of the earliest call of
    // either kind.
    inline void noteLock (const char* what)
    {
        if (armedDepth > 0)
        {
            ++locks;
            if (firstViolation == nullptr)
                firstViolation = what;
        }
    }

    // Zero bytes become one, because malloc (0) may return null while operator new must give a
    // real pointer.
    void* allocate (std::size_t size, const char* what)
    {
        noteAllocation (what);
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    // Memory from posix_memalign is given back with free, which is why release() can serve the
    // aligned forms too.
    void* allocateAligned (std::size_t size, std::align_val_t alignment, const char* what)
    {
        noteAllocation (what);
        void* p = nullptr;
        // posix_memalign refuses alignments below the size of a pointer: where that is 8, a
        // request for 4 is raised to 8.
        const auto align = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
        if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
            return p;
        throw std::bad_alloc();
    }

    // Deleting null does nothing, so it is not counted as a violation.
    void release (void* p, const char* what)
    {
        if (p == nullptr)
            return;
        noteAllocation (what);
        std::free (p);
    }

    // The next definition of a libc function after ours, looked up on first use (no
    // function-local static: its guard must not itself lock).
    template <typename Fn>
    Fn next (std::atomic<Fn>& slot, const char* name)
    {
        // Two threads may both find the slot empty and look the function up. They store the same
        // address, so the race only repeats work.
        auto fn = slot.load (std::memory_order_acquire);
        if (fn == nullptr)
        {
            // RTLD_NEXT skips the definition in this library. An ordinary lookup could return our
            // own function, which would then call itself without end.
            fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
            slot.store (fn, std::memory_order_release);
        }
        return fn;
    }
}

namespace skld::test::RealtimeGuard
{
    Scope::Scope()
    {
        // The old depth decides: going from 0 to 1 makes this the outermost scope, going from 1 to
        // 2 a nested one.
        outermost = armedDepth++ == 0;
        armed = true;
        if (outermost)
        {
            // Clears what an earlier armed stretch on this thread left behind. A nested scope must
            // not do this, or the outer one would lose its counts.
            allocations = 0;
            locks = 0;
            firstViolation = nullptr;
        }
    }

    Scope::~Scope() { disarm(); }

    // Must run on the thread that created the scope, since depth and counters are thread-local. A
    // second call, such as the destructor's after an explicit disarm, returns early and so can't
    // lower the depth twice.
    void Scope::disarm()
    {
        if (! armed)
            return;
        // Copied now because the next outermost scope sets the shared counters back to zero.
        seen = { allocations, locks, firstViolation };
        armed = false;
        --armedDepth;
    }

    // Reads the live counters while armed and the copy afterwards, so a later scope doesn't change
    // the answer.
    Counts Scope::violations() const
    {
        if (! armed)
            return seen;
        return { allocations, locks, firstViolation };
    }

    bool isArmed() { return armedDepth > 0; }
}

// Global allocation functions, every replaceable form.
void* operator new (std::size_t n) { return allocate (n, "operator new"); }
void* operator new[] (std::size_t n) { return allocate (n, "operator new[]"); }
// The nothrow forms turn bad_alloc into null, since an exception leaving a noexcept function would
// end the program.
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n, "operator new (nothrow)"); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n, "operator new[] (nothrow)"); } catch (...) { return nullptr; }
}
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a, "operator new (aligned)"); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a, "operator new[] (aligned)"); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a, "operator new (aligned, nothrow)"); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a, "operator new[] (aligned, nothrow)"); } catch (...) { return nullptr; }
}

// The size and alignment arguments of the forms below are ignored, because free needs neither.
// Each form only passes its own name for the report.
void operator delete (void* p) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::size_t) noexcept { release (p, "operator delete (sized)"); }
void operator delete[] (void* p, std::size_t) noexcept { release (p, "operator delete[] (sized)"); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p, "operator delete (nothrow)"); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p, "operator delete[] (nothrow)"); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, "operator delete (aligned)"); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, "operator delete[] (aligned)"); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete (sized, aligned)"); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete[] (sized, aligned)"); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, "operator delete (aligned, nothrow)"); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, "operator delete[] (aligned, nothrow)"); }

// Locks: recorded, then passed on to the C library's own functions.
namespace
{
    // The call is noted before it is made, so a lock counts even if it then blocks, and a try-lock
    // counts even if it fails.
    template <typename Arg>
    int passOn (std::atomic<int (*) (Arg*)>& real, const char* name, Arg* arg)
    {
        noteLock (name);
        return next (real, name) (arg);
    }
}

// Each generated function has its own slot, initialised at compile time and therefore without a
// guard. The name serves both as the symbol to look up and as the text in the report.
#define SKLD_INTERPOSE(name, Arg)                                     \
    int name (Arg* arg)                                               \
    {                                                                 \
        static std::atomic<int (*) (Arg*)> real { nullptr };          \
        return passOn (real, #name, arg);                             \
    }

// C linkage keeps the names unmangled, so that callers bind to these definitions. The macro fits
// functions that take one pointer and return int; any other shape needs its own forwarder.
extern "C"
{
    SKLD_INTERPOSE (pthread_mutex_lock, pthread_mutex_t)
    SKLD_INTERPOSE (pthread_mutex_trylock, pthread_mutex_t)
    SKLD_INTERPOSE (pthread_rwlock_rdlock, pthread_rwlock_t)
    SKLD_INTERPOSE (pthread_rwlock_wrlock, pthread_rwlock_t)
    SKLD_INTERPOSE (pthread_rwlock_tryrdlock, pthread_rwlock_t)
    SKLD_INTERPOSE (pthread_rwlock_trywrlock, pthread_rwlock_t)
    SKLD_INTERPOSE (sem_wait, sem_t)
}

#undef SKLD_INTERPOSE
