#pragma once

// Real-time guard for tests: while a thread has the guard armed, every heap allocation
// (global operator new/delete in all forms) and every lock (pthread mutex lock and
// trylock, rwlock read/write locks, sem_wait) on that thread is recorded as a violation.
// Nothing aborts: the test host reports violations after the guarded call returns.
//
//   skld::test::RealtimeGuard::Scope guard;   // armed on this thread until destroyed
//   processor.processBlock (buffer, midi);
//   ...                                        // guard.violations() after the scope
//
// The interposed functions live in this library, so every test executable that uses the
// guard or the test host checks its audio path this way. C-level malloc is not watched
// (AddressSanitizer owns it); C++ code allocates through operator new.
//
// The executable exports these functions (RealtimeGuard.exports), so a plug-in binary it
// loads calls them too. A scope made with Watch::loadedBinaries counts only the calls that
// do not come straight from the executable's own code: a hosted test then sees what the
// plug-in binary (and the libraries it calls) does inside `process`, and not what the
// test's own host does around it.

namespace skld::test::RealtimeGuard
{
    struct Counts
    {
        long allocations = 0; // operator new and delete
        long locks = 0;       // mutex, rwlock and semaphore waits
        const char* first = nullptr; // name of the first violating call, or null

        long total() const { return allocations + locks; }
    };

    // Arms the guard on the calling thread for the scope's lifetime and collects what
    // happened on it. Scopes nest; the outermost one starts the count from zero, an
    // inner one sees the count of the whole armed stretch, and what the outermost one
    // watches.
    enum class Watch
    {
        everything,     // every call on the thread
        loadedBinaries  // calls whose caller is not the executable's own code
    };

    class Scope
    {
    public:
        explicit Scope (Watch watch = Watch::everything);
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        // What this scope saw so far (also readable after disarm()).
        Counts violations() const;
        void disarm();

    private:
        bool armed = false;
        bool outermost = false;
        Counts seen;
    };

    // Whether the guard is armed on the calling thread.
    bool isArmed();
}
