/*
 * Measures crossings, frequency, peak and RMS of a float buffer, converts gains to decibels and
 * makes sine tones. Ranges run from the first position up to but excluding the second, and an end
 * of 0 or past the buffer means the buffer's end. The frequency is worked out from the crossing
 * times, while the other measurements scan the samples directly. Nothing is kept between calls.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Measurements on rendered signals shared by the engine suites.
namespace sig
{
    // Times (in samples, interpolated) at which x crosses zero upwards.
    inline std::vector<double> risingCrossings (const std::vector<float>& x, size_t from = 0, size_t to = 0)
    {
        if (to == 0 || to > x.size())
            to = x.size();
        std::vector<double> times;
        // Starts at 1 at the earliest because each step looks one sample back. With x[9] = -0.25
        // and x[10] = 0.75 the crossing lands at 9 + 0.25 = 9.25.
        for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                times.push_back ((double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]));
        return times;
    }

    // Frequency from the periods counted between two sample positions.
    inline double frequency (const std::vector<float>& x, size_t from, size_t to, double sampleRate)
    {
        const auto c = risingCrossings (x, from, to);
        if (c.size() < 2)
            return 0.0;
        // n crossings enclose n - 1 periods: 11 crossings spread over 4800 samples at 48 kHz give
        // 10 * 48000 / 4800 = 100 Hz.
        return (double) (c.size() - 1) * sampleRate / (c.back() - c.front());
    }

    inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = 0)
    {
        if (to == 0 || to > x.size())
            to = x.size();
        float p = 0.0f;
        for (size_t i = from; i < to; ++i)
            p = std::max (p, std::abs (x[i]));
        return p;
    }

    inline double rms (const std::vector<float>& x, size_t from = 0, size_t to = 0)
    {
        if (to == 0 || to > x.size())
            to = x.size();
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    inline double db (double gain) { return 20.0 * std::log10 (gain); }

    // Index of the first sample whose magnitude exceeds the threshold, or -1.
    inline long firstAbove (const std::vector<float>& x, float threshold, size_t from = 0)
    {
        for (size_t i = from; i < x.size(); ++i)
            if (std::abs (x[i]) > threshold)
                return (long) i;
        return -1;
    }

    inline std::vector<float> sine (double hz, float amplitude, double sampleRate, size_t length)
    {
        std::vector<float> x (length);
        for (size_t i = 0; i < length; ++i)
            x[i] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * hz * (double) i / sampleRate);
        return x;
    }
}
