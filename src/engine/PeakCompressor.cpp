/*
 * Turns the compressor's settings into the constants its per-sample loop reads. Both prepare and
 * configure recompute all of them, since the envelope coefficients depend on rate and times
 * together; only prepare clears the envelope.
 */
#include "engine/PeakCompressor.h"

#include "engine/TptFilterMath.h"

namespace skld
{
    void PeakCompressor::prepare (double sampleRate) noexcept
    {
        expFactor = -2.0 * tpt::pi * 1000.0 / sampleRate;
        update();
        reset();
    }

    void PeakCompressor::configure (float newThresholdDb, float newRatio, float newAttackMs, float newReleaseMs) noexcept
    {
        thresholdDb = newThresholdDb;
        ratio = newRatio;
        attackMs = newAttackMs;
        releaseMs = newReleaseMs;
        update();
    }

    float PeakCompressor::coefficientFor (float timeMs) const noexcept
    {
        // Times under a microsecond follow the input at once.
        return timeMs < 1.0e-3f ? 0.0f : static_cast<float> (std::exp (expFactor / timeMs));
    }

    void PeakCompressor::update() noexcept
    {
        const auto level = thresholdDb > -200.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
        threshold = lanes::splat (level);
        thresholdInverse = lanes::splat (1.0f / level);
        // Ratio 1 gives 0, a gain of one; ratio 4 gives -0.75, so an envelope at twice the
        // threshold is scaled by about 0.59.
        exponent = 1.0f / ratio - 1.0f;
        attackCoeff = lanes::splat (coefficientFor (attackMs));
        releaseCoeff = lanes::splat (coefficientFor (releaseMs));
    }
}
