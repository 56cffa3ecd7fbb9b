/*
 * Keeps a per-thread pointer to the random source in use, so that rand() draws from the innermost
 * scope open on the calling thread.
 */
#include "effects/Random.h"

namespace kelvara::hosted::detail
{

namespace
{
    thread_local Random* current = nullptr;
}

RandomScope::RandomScope (Random& source) : previous (current)
{
    current = &source;
}

RandomScope::~RandomScope()
{
    current = previous;
}

std::uint32_t rand()
{
    if (current != nullptr)
        return current->next();

    thread_local Random outside { 0 };
    return outside.next();
}

} // namespace kelvara::hosted::detail
