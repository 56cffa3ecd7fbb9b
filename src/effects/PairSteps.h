#pragma once

// Lane-wise steps on a left/right pair of doubles beyond plain arithmetic, each exactly
// its scalar form per lane, for the stages that run both channels in one vector.

#include <algorithm>
#include <cmath>
#include "effects/AllpassReverbLines.h"

namespace kelvara::hosted
{
using Pair = fx_AllpassReverb::Pair;

#if defined(__SSE2__)
// std::fabs per lane.
inline Pair magnitude (Pair x) { return { _mm_andnot_pd (_mm_set1_pd (-0.0), x.v) }; }
// std::min (v, limit) per lane: not-a-number passes.
inline Pair atMost (Pair v, double limit) { return { _mm_min_pd (_mm_set1_pd (limit), v.v) }; }
// x > 0 ? p : -p per lane.
inline Pair signOf (Pair x, Pair p)
{
    const __m128d notPositive = _mm_andnot_pd (_mm_cmpgt_pd (x.v, _mm_setzero_pd()), _mm_set1_pd (-0.0));
    return { _mm_xor_pd (p.v, notPositive) };
}
#else
inline Pair magnitude (Pair x) { return Pair::of (std::fabs (x.l), std::fabs (x.r)); }
inline Pair atMost (Pair v, double limit) { return Pair::of (std::min (v.l, limit), std::min (v.r, limit)); }
inline Pair signOf (Pair x, Pair p) { return Pair::of (x.l > 0.0 ? p.l : -p.l, x.r > 0.0 ? p.r : -p.r); }
#endif

inline Pair sines (Pair t) { return Pair::of (std::sin (t.left()), std::sin (t.right())); }
inline Pair cosines (Pair t) { return Pair::of (std::cos (t.left()), std::cos (t.right())); }

} // namespace kelvara::hosted
