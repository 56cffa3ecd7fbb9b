#pragma once

#include <cstdint>
#include <random>

namespace kelvara::hosted::detail
{

// The per-effect random source: one standard 32-bit Mersenne Twister. Not synchronised;
// only the thread currently calling its effect uses it.
class Random
{
public:
    explicit Random (std::uint64_t seed) { reseed (seed); }

    // The generator takes the two 32-bit halves of the seed folded together.
    void reseed (std::uint64_t seed)
    {
        generator.seed (static_cast<std::uint32_t> (seed) ^ static_cast<std::uint32_t> (seed >> 32));
    }

    std::uint32_t next() { return static_cast<std::uint32_t> (generator()); }

private:
    std::mt19937 generator;
};

// Makes a source the calling thread's current one for the scope's lifetime. Scopes nest
// and end in reverse order on one thread.
class RandomScope
{
public:
    explicit RandomScope (Random& source);
    ~RandomScope();

    RandomScope (const RandomScope&) = delete;
    RandomScope& operator= (const RandomScope&) = delete;

private:
    Random* previous;
};

// The next value of the thread's current source; outside any scope, of a per-thread
// fallback source seeded with 0.
std::uint32_t rand();

} // namespace kelvara::hosted::detail
