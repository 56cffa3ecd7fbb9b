#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>
#include "effects/AlgorithmBase.h"
#include "effects/Random.h"
#include "effects/Registry.h"

namespace kelvara::hosted
{

// Wraps one algorithm by value with the effect's seed and its own random source, and
// opens the effect's random scope around every call that may draw from it. `Algorithm`
// names its registry key in `registryKey` and is constructed from a host callback.
template <typename Algorithm>
class Hosted final : public Effect
{
public:
    explicit Hosted (std::uint64_t seed) : storedSeed (seed), random (seed)
    {
        const detail::RandomScope scope (random);
        algorithm.emplace (nullptr);
    }

    const char* name() const override { return Algorithm::registryKey; }
    std::uint64_t seed() const override { return storedSeed; }

    void setSampleRate (double rate) override
    {
        if (algorithm)
            algorithm->sampleRate = static_cast<float> (rate);
    }

    int numParameters() const override { return algorithm ? algorithm->parameterCount : 0; }

    void setParameter (int index, float value) override
    {
        if (! algorithm)
            return;
        const detail::RandomScope scope (random);
        algorithm->setParameter (index, value);
    }

    float getParameter (int index) override { return algorithm ? algorithm->getParameter (index) : 0.0f; }

    std::string parameterName (int index) override
    {
        return text (index, [this] (int i, char* buffer) { algorithm->writeParamName (i, buffer); });
    }

    std::string parameterDisplay (int index) override
    {
        return text (index, [this] (int i, char* buffer) { algorithm->writeParamDisplay (i, buffer); });
    }

    void process (float** inputs, float** outputs, int frames) override { run (inputs, outputs, frames); }
    void process (double** inputs, double** outputs, int frames) override { run (inputs, outputs, frames); }

    // Rebuilds the algorithm in place from the same seed, so it draws what it drew at
    // creation; sample rate and parameter values carry over.
    void reset() override
    {
        if (! algorithm)
            return;

        const float rate = algorithm->sampleRate;
        std::vector<float> values ((size_t) algorithm->parameterCount);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = algorithm->getParameter ((int) i);

        algorithm.reset();
        random.reseed (storedSeed);
        {
            const detail::RandomScope scope (random);
            algorithm.emplace (nullptr);
        }

        algorithm->sampleRate = rate;
        for (size_t i = 0; i < values.size(); ++i)
            setParameter ((int) i, values[i]);
    }

private:
    template <typename Sample>
    void run (Sample** inputs, Sample** outputs, int frames)
    {
        if (algorithm)
        {
            const detail::RandomScope scope (random);
            if constexpr (std::is_same_v<Sample, float>)
                algorithm->processFloat (inputs, outputs, frames);
            else
                algorithm->processDouble (inputs, outputs, frames);
            return;
        }

        // Only a failed rebuild (memory exhaustion) leaves no algorithm: pass the
        // signal through, as a stage without its effect does.
        for (int channel = 0; channel < 2 && frames > 0; ++channel)
            if (outputs[channel] != inputs[channel])
                std::memmove (outputs[channel], inputs[channel], (size_t) frames * sizeof (Sample));
    }

    template <typename Writer>
    std::string text (int index, Writer&& write)
    {
        if (! algorithm)
            return {};
        char buffer[64] {};
        write (index, buffer);
        return std::string (buffer); // the writers fill at most 9 of the 64 bytes
    }

    std::uint64_t storedSeed;
    detail::Random random;
    std::optional<Algorithm> algorithm;
};

// Registers `Algorithm` under its key with a factory that builds it inside an adapter.
template <typename Algorithm>
void registerHosted()
{
    detail::registerEffect (Algorithm::registryKey, [] (std::uint64_t seed) -> std::unique_ptr<Effect> {
        return std::make_unique<Hosted<Algorithm>> (seed);
    });
}

} // namespace kelvara::hosted
