/*
 * Counts the heap calls and lock calls a thread makes while a Scope is armed on it. The global
 * operators new and delete and a set of pthread and semaphore functions are replaced here; each
 * notes the call and then does the real work, so the program runs on as usual. The counters are
 * thread-local, so other threads' calls do not show up. The outermost Scope resets them, nested
 * ones add to them, and violations() reads them. A Scope can also be told to ignore calls made
 * directly from the executable's own code.
 */
#include "support/RealtimeGuard.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace
{
    // Plain thread-locals with constant initialisers: reading them never allocates.
    thread_local int armedDepth = 0;
    // Counts frees as well as allocations, since release() notes them too.
    thread_local long allocations = 0;
    thread_local long locks = 0;
    // Points to string literals, so it stays valid after the scope has ended. Only the first
    // violation is named.
    thread_local const char* firstViolation = nullptr;
    // Set by the outermost scope; nested ones do not change it.
    thread_local bool skipOwnCalls = false;

    // The executable's own machine code, found before the first scope that needs it.
    std::atomic<std::uintptr_t> ownCodeStart { 0 }, ownCodeEnd { 0 };

    // Callback for dl_iterate_phdr; a non-zero result ends the iteration after the first entry.
    int findOwnCode (dl_phdr_info* info, std::size_t, void*)
    {
        // The main program comes first; one look at it is enough.
        auto start = UINTPTR_MAX, end = (std::uintptr_t) 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
                continue;
            // The load address is added because the headers hold relative addresses: base 0x5000
            // with segment address 0x1000 and size 0x200 gives 0x6000 up to, but not including,
            // 0x6200.
            const auto first = (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr);
            start = std::min (start, first);
            end = std::max (end, first + (std::uintptr_t) segment.p_memsz);
        }
        ownCodeStart.store (start, std::memory_order_relaxed);
        // Stored last, with release: a thread that loads a non-zero end with acquire also sees the
        // start. Zero means the search has not been done, and threads that race here store the
        // same values.
        ownCodeEnd.store (end, std::memory_order_release);
        return 1;
    }

    // `caller` is the return address of the replaced function, so it shows the direct caller only.
    // A library function called from a test counts under loadedBinaries, even though the test
    // began the chain.
    inline bool counts (const void* caller)
    {
        if (armedDepth == 0)
            return false;
        if (! skipOwnCalls)
            return true;
        const auto address = (std::uintptr_t) caller;
        return address < ownCodeStart.load (std::memory_order_relaxed)
            || address >= ownCodeEnd.load (std::memory_order_relaxed);
    }

    inline void noteAllocation (const char* what, const void* caller)
    {
        if (counts (caller))
        {
            ++allocations;
            if (firstViolation == nullptr)
                firstViolation = what;
        }
    }

    inline void noteLock (const char* what, const void* caller)
    {
        if (counts (caller))
        {
            ++locks;
            if (firstViolation == nullptr)
                firstViolation = what;
        }
    }

    // `caller` is passed in because a return address taken here would lie in our own operator new,
    // not in the code that called it.
    void* allocate (std::size_t size, const char* what, const void* caller)
    {
        noteAllocation (what, caller);
        // operator new must give a non-null pointer even for size 0, where malloc may return null;
        // hence at least one byte.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment, const char* what, const void* caller)
    {
        noteAllocation (what, caller);
        void* p = nullptr;
        // posix_memalign refuses alignments below the size of a pointer, so with 8-byte pointers a
        // request for 4 becomes 8.
        const auto align = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
        if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
            return p;
        throw std::bad_alloc();
    }

    // Serves both plain and aligned memory, as free() takes blocks from malloc and posix_memalign
    // alike. Deleting null frees nothing and is not counted.
    void release (void* p, const char* what, const void* caller)
    {
        if (p == nullptr)
            return;
        noteAllocation (what, caller);
        std::free (p);
    }

    // The next definition of a libc function after ours, looked up on first use (no
    // function-local static: its guard must not itself lock).
    template <typename Fn>
    Fn next (std::atomic<Fn>& slot, const char* name)
    {
        auto fn = slot.load (std::memory_order_acquire);
        if (fn == nullptr)
        {
            // RTLD_NEXT skips the definition in this binary; a plain lookup could find our own
            // function, which would then call itself without end. Threads that race store the same
            // address.
            fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
            slot.store (fn, std::memory_order_release);
        }
        return fn;
    }
}

namespace skld::test::RealtimeGuard
{
    Scope::Scope (Watch watch)
    {
        // Done before arming, so that locks or allocations made by the search do not count against
        // an outermost scope.
        if (watch == Watch::loadedBinaries && ownCodeEnd.load (std::memory_order_acquire) == 0)
            dl_iterate_phdr (findOwnCode, nullptr);

        // True only when the depth was 0. A nested scope keeps the running counts and the outer
        // scope's choice of what to watch.
        outermost = armedDepth++ == 0;
        armed = true;
        if (outermost)
        {
            skipOwnCalls = watch == Watch::loadedBinaries;
            allocations = 0;
            locks = 0;
            firstViolation = nullptr;
        }
    }

    Scope::~Scope() { disarm(); }

    void Scope::disarm()
    {
        if (! armed)
            return;
        // Copied because the next outermost scope on this thread resets the counters. The check on
        // `armed` makes a second call harmless: the destructor after an explicit disarm() does not
        // lower the depth twice.
        seen = { allocations, locks, firstViolation };
        armed = false;
        --armedDepth;
    }

    // Live counts while armed, the copy from disarm() afterwards. In a nested scope they include
    // what the outer scope had already counted.
    Counts Scope::violations() const
    {
        if (! armed)
            return seen;
        return { allocations, locks, firstViolation };
    }

    // Answers for the calling thread only.
    bool isArmed() { return armedDepth > 0; }
}

// Global allocation functions, every replaceable form.
void* operator new (std::size_t n) { return allocate (n, "operator new", __builtin_return_address (0)); }
void* operator new[] (std::size_t n) { return allocate (n, "operator new[]", __builtin_return_address (0)); }
// The nothrow forms must turn bad_alloc into null, as an exception leaving a noexcept function
// ends the program. The attempt is counted either way.
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n, "operator new (nothrow)", __builtin_return_address (0)); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n, "operator new[] (nothrow)", __builtin_return_address (0)); } catch (...) { return nullptr; }
}
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a, "operator new (aligned)", __builtin_return_address (0)); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a, "operator new[] (aligned)", __builtin_return_address (0)); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a, "operator new (aligned, nothrow)", __builtin_return_address (0)); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a, "operator new[] (aligned, nothrow)", __builtin_return_address (0)); } catch (...) { return nullptr; }
}

// Every form of delete ends in free(), matching the malloc and posix_memalign behind every form of
// new. Leaving one form to the standard library would split that pairing.
void operator delete (void* p) noexcept { release (p, "operator delete", __builtin_return_address (0)); }
void operator delete[] (void* p) noexcept { release (p, "operator delete[]", __builtin_return_address (0)); }
// The size is not needed, since free() finds the block from its pointer.
void operator delete (void* p, std::size_t) noexcept { release (p, "operator delete (sized)", __builtin_return_address (0)); }
void operator delete[] (void* p, std::size_t) noexcept { release (p, "operator delete[] (sized)", __builtin_return_address (0)); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p, "operator delete (nothrow)", __builtin_return_address (0)); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p, "operator delete[] (nothrow)", __builtin_return_address (0)); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, "operator delete (aligned)", __builtin_return_address (0)); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, "operator delete[] (aligned)", __builtin_return_address (0)); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete (sized, aligned)", __builtin_return_address (0)); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete[] (sized, aligned)", __builtin_return_address (0)); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, "operator delete (aligned, nothrow)", __builtin_return_address (0)); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, "operator delete[] (aligned, nothrow)", __builtin_return_address (0)); }

// Locks: recorded, then passed on to the C library's own functions.
namespace
{
    // Noted before the real call, so a failed try-lock counts too. The result goes back unchanged,
    // and callers still see codes such as EBUSY.
    template <typename Arg>
    int passOn (std::atomic<int (*) (Arg*)>& real, const char* name, Arg* arg, const void* caller)
    {
        noteLock (name, caller);
        return next (real, name) (arg);
    }
}

// Fits functions that take one pointer and return int. #name serves both as the violation text and
// as the name looked up with dlsym. The slot has a constant initialiser, so it needs no guard, and
// the return address is taken here, in the function the caller entered.
#define SKLD_INTERPOSE(name, Arg)                                           \
    int name (Arg* arg)                                                     \
    {                                                                       \
        static std::atomic<int (*) (Arg*)> real { nullptr };                \
        return passOn (real, #name, arg, __builtin_return_address (0));     \
    }

// C linkage gives these the same symbol names as the C library's functions, so that calls from
// loaded libraries can bind to them.
extern "C"
{
    // Only calls that acquire something are listed; unlocking and posting are not counted.
    SKLD_INTERPOSE (pthread_mutex_lock, pthread_mutex_t)
    SKLD_INTERPOSE (pthread_mutex_trylock, pthread_mutex_t)
    SKLD_INTERPOSE (pthread_rwlock_rdlock, pthread_rwlock_t)
    SKLD_INTERPOSE (pthread_rwlock_wrlock, pthread_rwlock_t)
    SKLD_INTERPOSE (pthread_rwlock_tryrdlock, pthread_rwlock_t)
    SKLD_INTERPOSE (pthread_rwlock_trywrlock, pthread_rwlock_t)
    SKLD_INTERPOSE (sem_wait, sem_t)
}

#undef SKLD_INTERPOSE
