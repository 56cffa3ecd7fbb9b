#pragma once

// Helpers for the effect-stage tests: a counting stand-in for a hosted effect, a guard that
// swaps registry entries for the length of a test, and small signal measures.

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "effects/Registry.h"

namespace stagetest
{
    // Everything a stage did to one effect, in order.
    struct EffectLog
    {
        std::uint64_t seed = 0;
        int resets = 0;
        std::vector<std::string> calls;             // "reset", "rate 48000", "p2=1", "process 128"
        std::vector<double> rates;
        std::vector<std::pair<int, float>> parameters;
        std::vector<int> frames;                    // one entry per process call
        std::vector<std::pair<float, float>> firstInputs;

        void clear() { *this = {}; }
    };

    // Passes its input through and records every call the stage makes.
    class CountingEffect final : public kelvara::hosted::Effect
    {
    public:
        CountingEffect (const char* key, int count, std::uint64_t seedValue, EffectLog& logTo)
            : effectName (key), parameterCount (count), seedValue (seedValue), log (logTo), values ((size_t) count, 0.0f)
        {
            log.seed = seedValue;
        }

        const char* name() const override { return effectName; }
        std::uint64_t seed() const override { return seedValue; }
        void setSampleRate (double rate) override
        {
            log.rates.push_back (rate);
            log.calls.push_back ("rate " + text (rate));
        }
        int numParameters() const override { return parameterCount; }
        void setParameter (int index, float value) override
        {
            log.parameters.emplace_back (index, value);
            log.calls.push_back ("p" + std::to_string (index) + "=" + text (value));
            if (index >= 0 && index < parameterCount)
                values[(size_t) index] = value;
        }
        float getParameter (int index) override { return index >= 0 && index < parameterCount ? values[(size_t) index] : 0.0f; }
        std::string parameterName (int) override { return {}; }
        std::string parameterDisplay (int) override { return {}; }
        void process (float** in, float** out, int n) override
        {
            log.frames.push_back (n);
            log.calls.push_back ("process " + std::to_string (n));
            if (n > 0)
                log.firstInputs.emplace_back (in[0][0], in[1][0]);
            for (int ch = 0; ch < 2; ++ch)
                if (in[ch] != out[ch])
                    std::copy (in[ch], in[ch] + n, out[ch]);
        }
        void process (double** in, double** out, int n) override
        {
            for (int ch = 0; ch < 2; ++ch)
                if (in[ch] != out[ch])
                    std::copy (in[ch], in[ch] + n, out[ch]);
        }
        void reset() override
        {
            ++log.resets;
            log.calls.push_back ("reset");
        }

    private:
        static std::string text (double v)
        {
            char buffer[32];
            std::snprintf (buffer, sizeof (buffer), "%g", v);
            return buffer;
        }

        const char* effectName;
        int parameterCount;
        std::uint64_t seedValue;
        EffectLog& log;
        std::vector<float> values;
    };

    inline int parameterCountOf (const std::string& name)
    {
        return name == "TapeFlutter" ? 3 : 4;
    }

    // Replaces registry entries for one test and puts the real algorithms back afterwards.
    class RegistrySwap
    {
    public:
        static constexpr const char* all[] { "TapeFlutter", "DensitySaturator", "Drive", "AllpassReverb" };

        RegistrySwap()
        {
            // Fill the registry first, so that its one-time registration cannot overwrite a swap.
            (void) kelvara::hosted::available();
        }

        ~RegistrySwap() { kelvara::hosted::detail::registerAll(); }

        // `name` creates a counting effect that records into the returned log.
        EffectLog& fake (const char* name)
        {
            auto& log = logs[name];
            auto* logPtr = &log;
            const auto count = parameterCountOf (name);
            kelvara::hosted::detail::registerEffect (name, [name, count, logPtr] (std::uint64_t seed) {
                return std::unique_ptr<kelvara::hosted::Effect> (new CountingEffect (name, count, seed, *logPtr));
            });
            return log;
        }

        // `name` is no longer known: creating it yields nothing.
        void remove (const char* name)
        {
            kelvara::hosted::detail::registerEffect (name, [] (std::uint64_t) {
                return std::unique_ptr<kelvara::hosted::Effect>();
            });
        }

        void removeAll()
        {
            for (auto* name : all)
                remove (name);
        }

        void fakeAll()
        {
            for (auto* name : all)
                fake (name);
        }

    private:
        std::map<std::string, EffectLog> logs;
    };

    inline bool allFinite (const std::vector<float>& x)
    {
        for (auto v : x)
            if (! std::isfinite (v))
                return false;
        return true;
    }

    inline float peakOf (const float* x, int n)
    {
        float p = 0.0f;
        for (int i = 0; i < n; ++i)
            p = std::max (p, std::abs (x[i]));
        return p;
    }

    inline float peakOf (const std::vector<float>& x) { return peakOf (x.data(), (int) x.size()); }

    inline double rmsOf (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return n > 0 ? std::sqrt (sum / n) : 0.0;
    }
}
