#pragma once

#include <cstdint>
#include <string>

namespace kelvara::hosted
{

// The two strings that, with an algorithm's name, make an effect's seed: the
// product-wide scope and the instance path of the stage that owns the effect.
struct SeedKey
{
    std::string scope;
    std::string path;
};

// What the engine drives a hosted algorithm through. Every effect processes exactly two
// channels; inputs and outputs may be the same buffers.
class Effect
{
public:
    virtual ~Effect() = default;

    virtual const char* name() const = 0;
    virtual std::uint64_t seed() const = 0;
    virtual void setSampleRate (double rate) = 0;
    virtual int numParameters() const = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) = 0;
    virtual std::string parameterName (int index) = 0;
    virtual std::string parameterDisplay (int index) = 0;
    virtual void process (float** inputs, float** outputs, int frames) = 0;
    virtual void process (double** inputs, double** outputs, int frames) = 0;

    // Rebuilds the algorithm from its seed, keeping sample rate and parameter values.
    // Not real-time safe.
    virtual void reset() = 0;
};

} // namespace kelvara::hosted
