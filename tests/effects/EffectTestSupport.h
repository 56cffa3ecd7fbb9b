#pragma once

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "effects/AlgorithmBase.h"
#include "effects/Random.h"
#include "effects/Registry.h"

namespace effecttest
{
using namespace kelvara::hosted;

// A stereo signal in either precision.
template <typename Sample>
struct Stereo
{
    std::vector<Sample> left, right;

    explicit Stereo (size_t frames = 0) : left (frames), right (frames) {}
    size_t size() const { return left.size(); }

    template <typename Other>
    static Stereo from (const Stereo<Other>& other)
    {
        Stereo s (other.size());
        for (size_t i = 0; i < other.size(); ++i)
        {
            s.left[i] = static_cast<Sample> (other.left[i]);
            s.right[i] = static_cast<Sample> (other.right[i]);
        }
        return s;
    }

    // Bit for bit, so that signed zeros and not-a-number compare as stored.
    bool identical (const Stereo& other) const
    {
        return size() == other.size()
            && std::memcmp (left.data(), other.left.data(), size() * sizeof (Sample)) == 0
            && std::memcmp (right.data(), other.right.data(), size() * sizeof (Sample)) == 0;
    }
};

// A burst of loud noise, a decaying sine, silence and an impulse: every algorithm's
// interesting regions (clipping, folding, guarded silence, wrap-around of its lines).
inline Stereo<float> programme (size_t frames = 6000)
{
    Stereo<float> s (frames);
    std::uint32_t noise = 0x2545f491u;
    for (size_t i = 0; i < frames; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double n = (double) noise / 4294967296.0 - 0.5;
        double l = 0.0, r = 0.0;
        if (i < frames / 4)
        {
            l = 2.5 * n;
            r = -1.7 * n + 0.3;
        }
        else if (i < frames / 2)
        {
            const double decay = std::exp (-(double) (i - frames / 4) / 400.0);
            l = 0.8 * decay * std::sin (0.05 * (double) i);
            r = 0.6 * decay * std::cos (0.031 * (double) i);
        }
        else if (i == frames * 3 / 4)
        {
            l = 1.0;
            r = -0.5;
        }
        s.left[i] = (float) l;
        s.right[i] = (float) r;
    }
    return s;
}

// The parameters the engine gives each algorithm, at its reset and while running.
inline const std::map<std::string, std::vector<std::pair<int, float>>>& engineSettings()
{
    static const std::map<std::string, std::vector<std::pair<int, float>>> settings {
        { "TapeFlutter", { { 0, 0.35f }, { 1, 0.5f }, { 2, 1.0f } } },
        { "DensitySaturator", { { 0, 0.325f }, { 1, 0.0f }, { 2, std::min (1.0f, 1.0f / 1.3606f) }, { 3, 1.0f } } },
        { "Drive", { { 0, 0.25f }, { 1, 0.0f }, { 2, std::min (1.0f, 1.0f / 1.25f) }, { 3, 1.0f } } },
        { "AllpassReverb", { { 0, 0.25f }, { 1, 0.5f }, { 2, 0.25f }, { 3, 1.0f } } },
    };
    return settings;
}

// Settings that drive every algorithm through its non-trivial branches.
inline const std::map<std::string, std::vector<std::pair<int, float>>>& busySettings()
{
    static const std::map<std::string, std::vector<std::pair<int, float>>> settings {
        { "TapeFlutter", { { 0, 0.8f }, { 1, 0.9f }, { 2, 0.7f } } },
        { "DensitySaturator", { { 0, 0.6f }, { 1, 0.3f }, { 2, 0.8f }, { 3, 0.9f } } },
        { "Drive", { { 0, 0.7f }, { 1, 0.2f }, { 2, 0.9f }, { 3, 0.8f } } },
        { "AllpassReverb", { { 0, 0.25f }, { 1, 0.5f }, { 2, 0.25f }, { 3, 0.8f } } },
    };
    return settings;
}

inline const std::string& testScope()
{
    static const std::string scope = "Skelder";
    return scope;
}

// Sets rate and parameters, as the engine does after creation and after every reset.
inline void configure (Effect& effect, double rate,
                       const std::map<std::string, std::vector<std::pair<int, float>>>& table)
{
    effect.setSampleRate (rate);
    const auto found = table.find (effect.name());
    if (found != table.end())
        for (const auto& [index, value] : found->second)
            effect.setParameter (index, value);
}

inline std::unique_ptr<Effect> make (const std::string& name, const std::string& path = "common", double rate = 48000.0,
                                     const std::map<std::string, std::vector<std::pair<int, float>>>& table = busySettings())
{
    auto effect = create (name, { testScope(), path });
    if (effect != nullptr)
        configure (*effect, rate, table);
    return effect;
}

// An effect at `rate` with parameters 0, 1, ... set to `values` in order.
inline std::unique_ptr<Effect> makeWith (const std::string& name, const std::string& path, double rate,
                                         std::initializer_list<float> values)
{
    auto effect = create (name, { testScope(), path });
    effect->setSampleRate (rate);
    int index = 0;
    for (const float value : values)
        effect->setParameter (index++, value);
    return effect;
}

// Processes the frames [start, start + count) of `in` into `out` in one call.
template <typename Sample>
void processRange (Effect& effect, Stereo<Sample>& in, Stereo<Sample>& out, size_t start, size_t count)
{
    Sample* inputs[] = { in.left.data() + start, in.right.data() + start };
    Sample* outputs[] = { out.left.data() + start, out.right.data() + start };
    effect.process (inputs, outputs, (int) count);
}

// Processes a whole signal in blocks of `block` frames (the last one shorter).
template <typename Sample>
Stereo<Sample> render (Effect& effect, Stereo<Sample> in, size_t block = 512)
{
    Stereo<Sample> out (in.size());
    for (size_t start = 0; start < in.size(); start += block)
        processRange (effect, in, out, start, std::min (block, in.size() - start));
    return out;
}

// The engine's start after a reset: 32 one-sample calls on silence.
template <typename Sample>
void warmUp (Effect& effect)
{
    Sample l = 0, r = 0;
    Sample* channels[] = { &l, &r };
    for (int i = 0; i < 32; ++i)
        effect.process (channels, channels, 1);
}

// The dither states an effect with this seed starts from, left and right.
inline std::pair<std::uint32_t, std::uint32_t> initialDither (std::uint64_t seed)
{
    detail::Random source (seed);
    const detail::RandomScope scope (source);
    const auto l = drawDitherState();
    return { l, drawDitherState() };
}

inline int parameterIndex (Effect& effect, const std::string& parameterName)
{
    for (int i = 0; i < effect.numParameters(); ++i)
        if (effect.parameterName (i) == parameterName)
            return i;
    return -1;
}
} // namespace effecttest
