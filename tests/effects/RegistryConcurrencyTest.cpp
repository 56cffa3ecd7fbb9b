/*
 * Checks that effects can be created and run from several threads at once with the same results as
 * on one thread. Eight threads wait for each other, then create and render the effects and list
 * the registry. They only record; the comparisons run on the main thread after the joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include "effects/Registry.h"

using namespace kelvara::hosted;

namespace
{
// Creates the effect and renders a short burst of noise through it, float path.
std::vector<float> render (const std::string& name)
{
    const auto effect = create (name, { "Skelder", "concurrency" });
    if (effect == nullptr)
        return {};

    effect->setSampleRate (48000.0);
    std::vector<float> left (512), right (512);
    std::uint32_t noise = 12345;
    for (size_t i = 0; i < left.size(); ++i)
    {
        // The 32-bit state wraps by design, and dividing by 2^32 maps it to -0.5 up to just under
        // 0.5.
        noise = noise * 1664525u + 1013904223u;
        left[i] = (float) ((double) noise / 4294967296.0 - 0.5);
        right[i] = left[i] * -0.5f;
    }
    float* channels[] = { left.data(), right.data() };
    effect->process (channels, channels, (int) left.size());
    left.insert (left.end(), right.begin(), right.end());
    return left;
}
}

// The first use of the registry happens on eight threads at once: registration runs
// once, and each construction draws from its own effect's source.
TEST (EffectRegistryConcurrency, SameKeyOnEightThreadsMatchesSingleThreaded)
{
    // Spelled out, because calling available() here would use the registry before the threads
    // start.
    const std::vector<std::string> names { "AllpassReverb", "DensitySaturator", "Drive", "TapeFlutter" };
    constexpr int threadCount = 8;
    // Sized up front so that each thread writes only to its own slot and needs no lock.
    std::vector<std::vector<std::vector<float>>> results (threadCount);
    std::vector<std::vector<std::string>> listed (threadCount);
    std::atomic<int> waiting { threadCount };

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&, t] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            // The starting name rotates with t: thread 5 begins at index 5 % 4 = 1, as thread 1
            // does, so different effects and equal ones are built together.
            for (size_t n = 0; n < names.size(); ++n)
                results[(size_t) t].push_back (render (names[(size_t) (t + (int) n) % names.size()]));
            listed[(size_t) t] = available();
        });
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t)
    {
        EXPECT_EQ (listed[(size_t) t], available());
        for (size_t n = 0; n < names.size(); ++n)
        {
            const auto& name = names[(size_t) (t + (int) n) % names.size()];
            EXPECT_EQ (results[(size_t) t][n], render (name)) << name << " on thread " << t;
        }
    }
}
