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
    // inner one sees the count of the whole armed stretch.
    class Scope
    {
    public:
        Scope();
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
