#include "engine/MomentaryMeter.h"

#include <algorithm>
#include <cmath>


namespace skld
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
    }

    bool MomentaryMeter::prepare (unsigned long newRate)
    {
        rate = 0;
        if (newRate < minRate || newRate > maxRate)
            return false;

        // K-weighting: a high shelf and a high-pass from the bilinear transform at this rate,
        // multiplied out into one fourth-order direct form. The expressions keep the order of
        // operations that gives libebur128's coefficients to the last bit.
        const double fs = static_cast<double> (newRate);
        double f0 = 1681.974450955533;
        const double G = 3.999843853973347;
        double Q = 0.7071752369554196;
        double K = std::tan (pi * f0 / fs);
        const double Vh = std::pow (10.0, G / 20.0);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double a0 = 1.0 + K / Q + K * K;
        const double pb[3] = { (Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0 };
        const double pa[3] = { 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };

        f0 = 38.13547087602444;
        Q = 0.5003270373238773;
        K = std::tan (pi * f0 / fs);
        const double rb[3] = { 1.0, -2.0, 1.0 };
        const double ra[3] = { 1.0, 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K), (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K) };

        b[0] = pb[0] * rb[0];
        b[1] = pb[0] * rb[1] + pb[1] * rb[0];
        b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
        b[3] = pb[1] * rb[2] + pb[2] * rb[1];
        b[4] = pb[2] * rb[2];
        a[0] = pa[0] * ra[0];
        a[1] = pa[0] * ra[1] + pa[1] * ra[0];
        a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
        a[3] = pa[1] * ra[2] + pa[2] * ra[1];
        a[4] = pa[2] * ra[2];
        std::fill (std::begin (v), std::end (v), 0.0);

        // 400 ms rounded up to whole 100 ms steps; the momentary span is four such steps.
        const unsigned long step = (newRate + 5) / 10;
        ringFrames = newRate * 400 / 1000;
        if (ringFrames % step != 0)
            ringFrames = ringFrames + step - ringFrames % step;
        momentaryFrames = 4 * step;

        leaves = 32;
        while (leaves < ringFrames)
            leaves *= 2;
        tree.assign (2 * leaves, 0.0);
        next = 0;
        rate = newRate;
        return true;
    }

    void MomentaryMeter::fileSquares (const double* y, size_t n) noexcept
    {
        // Squared outside the filter's flush-to-zero, as libebur128 squares when it sums.
        double* leaf = tree.data() + leaves + next;
        for (size_t i = 0; i < n; ++i)
            leaf[i] = y[i] * y[i];
        refreshAbove (next, next + n);
        next = (next + n) & (leaves - 1);
    }

    void MomentaryMeter::refreshAbove (size_t from, size_t to) noexcept
    {
        // A node is summed once, when its span is complete: a reading ends at the newest
        // frame, so it only takes nodes whose frames have all been filed (those of the ring's
        // older end stay as they were summed a turn ago). At each level that is the nodes
        // ending in (from, to]; none at one level means none above.
        double* t = tree.data();
        size_t lo = from + leaves, hi = to + leaves;
        if (to - from == 32 && from % 32 == 0)
        {
            // A whole aligned chunk (the follower's case): loops of fixed length.
            pairSums<16> (t, lo >>= 1);
            pairSums<8> (t, lo >>= 1);
            pairSums<4> (t, lo >>= 1);
            pairSums<2> (t, lo >>= 1);
            pairSums<1> (t, lo >>= 1);
            hi >>= 5;
        }
        // Each node the sum of its two children (a + b == b + a exactly); index 0 is no node.
        for (lo >>= 1, hi >>= 1; lo < hi && lo > 0; lo >>= 1, hi >>= 1)
            for (size_t p = lo; p < hi; ++p)
                t[p] = t[2 * p] + t[2 * p + 1];
    }

    double MomentaryMeter::sumOfRange (size_t from, size_t to) const noexcept
    {
        // Adding 0.0 leaves a sum of non-negative terms as it is, so an edge node not taken
        // reads tree[0] (never written, 0.0): the selections are index arithmetic, not
        // branches (they follow no pattern a predictor would learn).
        // While both edges are even, a level adds 0.0 to both sums: the follower's spans end on
        // whole chunks, so its reads start that many levels up.
        const double* t = tree.data();
        double left = 0.0, right = 0.0;
        size_t lo = from + leaves, hi = to + leaves;
        if (lo < hi)
        {
            const int even = __builtin_ctzll (static_cast<unsigned long long> (lo | hi));
            lo >>= even;
            hi >>= even;
        }
        for (; lo < hi; lo >>= 1, hi >>= 1)
        {
            const size_t takeLo = lo & 1, takeHi = hi & 1;
            hi -= takeHi;
            left += t[lo & (0 - takeLo)];
            right += t[hi & (0 - takeHi)];
            lo += takeLo;
        }
        return left + right;
    }

    double MomentaryMeter::sumOfLast (size_t frames) const noexcept
    {
        if (frames <= next)
            return sumOfRange (next - frames, next);
        return sumOfRange (0, next) + sumOfRange (leaves - (frames - next), leaves);
    }

    bool MomentaryMeter::lastFrames (size_t frames, double& lufs) const noexcept
    {
        if (rate == 0 || frames > ringFrames)
            return false;

        // An empty span gives 0 / 0, not a finite level.
        const double energy = sumOfLast (frames) / static_cast<double> (frames);
        lufs = energy <= 0.0 ? -HUGE_VAL : 10.0 * (std::log (energy) / std::log (10.0)) - 0.691;
        return true;
    }

    bool MomentaryMeter::momentary (double& lufs) const noexcept
    {
        return lastFrames (momentaryFrames, lufs);
    }

    bool MomentaryMeter::window (unsigned long ms, double& lufs) const noexcept
    {
        if (rate == 0 || ms > 400)
            return false;
        return lastFrames (rate * ms / 1000, lufs);
    }

    double MomentaryMeter::squareAt (size_t ago) const noexcept
    {
        if (rate == 0 || ago >= leaves)
            return 0.0;
        return tree[leaves + ((next + leaves - 1 - ago) & (leaves - 1))];
    }
}
