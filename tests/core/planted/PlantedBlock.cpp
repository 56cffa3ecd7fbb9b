#include <cstring>
#include <mutex>

// A stand-in for an audio callback inside a loaded binary: it clears the block and, when
// asked, also does what an audio callback must not (allocate, lock).
namespace
{
    std::mutex mutex;
    float* volatile kept = nullptr; // keeps the compiler from removing the allocation
}

extern "C" int skelder_planted_block (float* samples, int count, int fault)
{
    std::memset (samples, 0, sizeof (float) * (size_t) count);
    if (fault == 1)
    {
        kept = new float[(size_t) count];
        delete[] kept;
        return 1;
    }
    if (fault == 2)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return 2;
    }
    return 0;
}
