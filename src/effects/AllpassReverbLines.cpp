#include "effects/AllpassReverbLines.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kelvara::hosted::fx_AllpassReverb
{

namespace
{
constexpr int lineA = 0, lineC = 2, lineY = 24, lineZ = 25;

// The Spring's second bank takes each line's cross source from the first bank: mirrored
// (A takes Y ... W takes C), except that X takes A and Y takes B.
constexpr int springSource[lineCount - 1] = { 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                              12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  0, 1 };

// Lines of the Chamber and Tiled networks whose stage reads line A's newest first-bank
// result in place of their own.
constexpr bool crossFirstBank[lineCount] = {
    // A  B  C  D  E  F  G  H  I  J  K  L  M  N  O  P  Q  R  S  T  U  V  W  X  Y  Z
    0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0
};
constexpr bool crossSecondBank[lineCount] = {
    // A  B  C  D  E  F  G  H  I  J  K  L  M  N  O  P  Q  R  S  T  U  V  W  X  Y  Z
    0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0
};

// The allpass step: reads the slot the walk goes to next, writes at the current one.
// The walk runs down from d to 0 and wraps to d; a position above d (a line just
// shortened) is written once more and the walk continues from d. `top` is slot 0; slot s
// lies at top[-s].
inline Pair allpass (Pair* top, int& pos, int d, Pair v) noexcept
{
    int t = pos - 1;
    if (t >= d)
        t = d;
    if (pos <= 0)
        t = d;
    const Pair r = top[-t];
    const Pair w = v - r * allpassGain;
    top[-pos] = w;
    pos = t;
    return w * allpassGain + r;
}

// The allpass step over a run of samples of one line, handing each result to `use`. Between
// wraps the walk simply steps down, so those stretches run without the wrap tests (the same
// reads, writes and arithmetic as allpass).
template <typename Use>
inline void allpassRun (Pair* top, int& pos, int d, const Pair* x, int n, Use&& use) noexcept
{
    for (int i = 0; i < n;)
    {
        if (pos <= 0 || pos > d)
        {
            use (i, allpass (top, pos, d, x[i]));
            ++i;
            continue;
        }
        const int run = std::min (n - i, pos);
        for (const int end = i + run; i < end; ++i)
        {
            const Pair r = top[1 - pos];
            const Pair w = x[i] - r * allpassGain;
            top[-pos] = w;
            --pos;
            use (i, w * allpassGain + r);
        }
    }
}

// Smoothing-tap forms; each shifts v in first, then sums left to right.
inline Pair average3 (Pair& t1, Pair& t2, Pair& t3, Pair v) noexcept
{
    t3 = t2;
    t2 = t1;
    t1 = v;
    return (t1 + t2 + t3) / 3.0;
}

inline Pair cross3 (Pair& t1, Pair& t2, Pair& t3, Pair v, const Pair& source) noexcept
{
    t3 = t2;
    t2 = t1;
    t1 = v;
    return (source + t2 + t3) / 3.0;
}

inline Pair average2 (Pair& t1, Pair& t2, Pair v) noexcept
{
    t2 = t1;
    t1 = v;
    return (t1 + t2) * 0.5;
}

inline Pair cross2 (Pair& t1, Pair& t2, Pair v, const Pair& source) noexcept
{
    t2 = t1;
    t1 = v;
    return (source + t2) * 0.5;
}

inline void shift3 (Pair& t1, Pair& t2, Pair& t3, Pair v) noexcept
{
    t3 = t2;
    t2 = t1;
    t1 = v;
}

inline void shift2 (Pair& t1, Pair& t2, Pair v) noexcept
{
    t2 = t1;
    t1 = v;
}
} // namespace

int tunedDelay (int maxDelay, double size) noexcept
{
    // A factor beyond the largest (Size above 1, or not a number) tunes like the largest,
    // which keeps the conversion in range; every factor up to 2 converts as it is.
    double scaled = maxDelay * size;
    if (! (scaled < 2.0 * maxDelay))
        scaled = 2.0 * maxDelay;
    int d = (int) scaled;

    // After the first bump the search restarts at 3, so 2 is never tested again.
    for (int divisor = 2; divisor <= 70;)
    {
        if (d != divisor && d % divisor == 0)
        {
            ++d;
            divisor = 3;
        }
        else
        {
            ++divisor;
        }
    }

    return std::min (d, maxDelay);
}

Lines::Lines() noexcept
{
    std::fill (std::begin (pos1), std::end (pos1), 1);
    std::fill (std::begin (pos2), std::end (pos2), 1);
    std::fill (std::begin (delay), std::end (delay), 4);
}

void Lines::requestTuning (double size) noexcept
{
    if (size != lastSize)
    {
        lastSize = size;
        countdown = lineCount;
    }
}

void Lines::tuningStep() noexcept
{
    if (countdown > lineCount)
    {
        --countdown;
        return;
    }

    if (countdown <= 0)
        return;

    // Countdown 26 is line Z, 1 is line A. Both channels get the same delay and clear
    // from the same positions, so one pass serves the left and the right banks.
    const int line = countdown - 1;
    delay[line] = tunedDelay (maxDelays[line], lastSize);

    // Slots from the position up lie from the line's start in memory up to the position.
    Pair* first = bank1 + bufferOffset (line);
    Pair* second = bank2 + bufferOffset (line);
    std::fill (first, first + bufferLength (line) - pos1[line], Pair::both (0.0));
    std::fill (second, second + bufferLength (line) - pos2[line], Pair::both (0.0));

    --countdown;
}

Pair Lines::allpassStep (int bank, int line, Pair v) noexcept
{
    return bank == 1 ? step1 (line, v) : step2 (line, v);
}

inline Pair Lines::step1 (int line, Pair v) noexcept
{
    return allpass (top1 (line), pos1[line], delay[line], v);
}

inline Pair Lines::step2 (int line, Pair v) noexcept
{
    return allpass (top2 (line), pos2[line], delay[line], v);
}

Pair Lines::runSample (int type, Pair x, Pair dry, double dryness, double wetness) noexcept
{
    switch (type)
    {
        case chamber: return chamberSample (x);
        case spring:  return springSample (x);
        case tiled:   return tiledSample (x);
        case room:    return roomSample (x, dry, dryness, wetness);
        case stretch: return stretchSample (x);
        case cavern:  return cavernSample (x);
        default:      return x;
    }
}

Pair Lines::springSample (Pair x) noexcept
{
    for (int k = lineA; k <= lineZ; ++k)
    {
        auto& t = taps[k];
        x = average3 (t.p1, t.p2, t.p3, step1 (k, x));
    }

    for (int k = lineA; k <= lineY; ++k)
    {
        auto& t = taps[k];
        x = cross3 (t.q1, t.q2, t.q3, step2 (k, x), taps[springSource[k]].p1);
    }

    // The output leaves out line Z's current result: the spring answers one sample late.
    auto& z = taps[lineZ];
    shift3 (z.q1, z.q2, z.q3, step2 (lineZ, x));
    return z.q2 + z.q3;
}

void Lines::runSpringScalar (Pair* xy, int n) noexcept
{
    // Line by line over the chunk: within a line the samples depend on each other only
    // through taps and delays of at least four samples, so they run side by side.
    for (int k = lineA; k <= lineZ; ++k)
    {
        Pair* buffer = top1 (k);
        int pos = pos1[k];
        const int d = delay[k];
        Pair p1 = taps[k].p1, p2 = taps[k].p2, p3 = taps[k].p3;
        Pair* sources = k < lineZ ? chunkSources[k] : nullptr;

        if (sources != nullptr)
            allpassRun (buffer, pos, d, xy, n, [&] (int i, Pair v) {
                sources[i] = v;
                xy[i] = average3 (p1, p2, p3, v);
            });
        else
            allpassRun (buffer, pos, d, xy, n, [&] (int i, Pair v) { xy[i] = average3 (p1, p2, p3, v); });

        pos1[k] = pos;
        taps[k].p1 = p1;
        taps[k].p2 = p2;
        taps[k].p3 = p3;
    }

    for (int k = lineA; k <= lineZ; ++k)
    {
        Pair* buffer = top2 (k);
        int pos = pos2[k];
        const int d = delay[k];
        Pair q1 = taps[k].q1, q2 = taps[k].q2, q3 = taps[k].q3;

        if (k < lineZ)
        {
            const Pair* sources = chunkSources[springSource[k]];
            allpassRun (buffer, pos, d, xy, n, [&] (int i, Pair v) { xy[i] = cross3 (q1, q2, q3, v, sources[i]); });
        }
        else
        {
            allpassRun (buffer, pos, d, xy, n, [&] (int i, Pair v) {
                shift3 (q1, q2, q3, v);
                xy[i] = q2 + q3;
            });
        }

        pos2[k] = pos;
        taps[k].q1 = q1;
        taps[k].q2 = q2;
        taps[k].q3 = q3;
    }
}

namespace
{
// Two consecutive samples of both channels, in memory order.
typedef double Lanes __attribute__ ((vector_size (32)));

// The Spring's smoothing-tap forms over a line's results v (v[-1] and v[-2] are the two
// before the chunk): the average of the newest three, the cross form with the source line's
// newest in place of its own, and line Z's late sum of the two before the newest.
enum class TapForm { average, cross, late };

template <TapForm form>
[[gnu::always_inline]] inline Pair tapSum (const Pair* v, const Pair* source, int i) noexcept
{
    if constexpr (form == TapForm::average)
        return (v[i] + v[i - 1] + v[i - 2]) / 3.0;
    else if constexpr (form == TapForm::cross)
        return (source[i] + v[i - 1] + v[i - 2]) / 3.0;
    else
        return v[i - 1] + v[i - 2];
}

// Along a stretch of the walk without a wrap every read is of a slot the stretch has not
// written yet (the write of sample j is the read of sample j - 1), so two samples load,
// then store, at once; the results before them stay in a register for the sums. Runs
// `count` (even) samples from slot q[0] on.
template <TapForm form>
[[gnu::always_inline]] inline void pairedRun (Pair* q, Pair* xy, Pair* v, const Pair* source, int count,
                                              const Pair* earlier) noexcept
{
    const Lanes gain = Lanes {} + allpassGain;
    const Lanes three = Lanes {} + 3.0;

    Lanes before; // the results of samples j - 2 and j - 1
    std::memcpy (&before, earlier, sizeof before);
    for (int j = 0; j < count; j += 2)
    {
        Lanes r, in;
        std::memcpy (&r, q + j + 1, sizeof r);
        std::memcpy (&in, xy + j, sizeof in);
        const Lanes w = in - r * gain;
        const Lanes out = w * gain + r;
        std::memcpy (q + j, &w, sizeof w);
        std::memcpy (v + j, &out, sizeof out);

#if defined(__clang__)
        const Lanes last = __builtin_shufflevector (before, out, 2, 3, 4, 5);
#else
        const Lanes last = __builtin_shuffle (before, out, (long long __attribute__ ((vector_size (32)))) { 2, 3, 4, 5 });
#endif
        Lanes y;
        if constexpr (form == TapForm::average)
        {
            y = (out + last + before) / three;
        }
        else if constexpr (form == TapForm::cross)
        {
            Lanes newest;
            std::memcpy (&newest, source + j, sizeof newest);
            y = (newest + last + before) / three;
        }
        else
        {
            y = last + before;
        }
        std::memcpy (xy + j, &y, sizeof y);
        before = out;
    }
}

// One line of the Spring over a chunk in place: the allpass results of xy go to v, their
// tap sums back to xy. `earlier` holds the line's two results before the chunk, oldest
// first; afterwards `newest` gets its last three, oldest first. Per lane the arithmetic
// is that of allpass and of the scalar tap forms.
template <TapForm form>
[[gnu::always_inline]] inline void lineLanes (Pair* top, int& pos, int d, Pair* xy, Pair* v, const Pair* source,
                                              int n, const Pair* earlier, Pair* newest) noexcept
{
    // Most chunks meet no wrap (a line wraps once in thousands of samples): an even-length
    // one then runs as a single stretch, its earlier results straight from the taps.
    if (n >= 4 && (n & 1) == 0 && pos >= n && pos <= d)
    {
        pairedRun<form> (top - pos, xy, v, source, n, earlier);
        pos -= n;
        std::memcpy (newest, v + n - 3, 3 * sizeof (Pair));
        return;
    }

    // The scalar steps read the results before them from v, so the earlier ones go there too.
    std::memcpy (v - 2, earlier, 2 * sizeof (Pair));
    for (int i = 0; i < n;)
    {
        if (pos <= 0 || pos > d)
        {
            v[i] = allpass (top, pos, d, xy[i]);
            xy[i] = tapSum<form> (v, source, i);
            ++i;
            continue;
        }

        const int run = std::min (n - i, pos);
        Pair* q = top - pos; // q[j] is the slot the stretch's sample j writes
        const int paired = run & ~1;
        if (paired > 0)
            pairedRun<form> (q, xy + i, v + i, form == TapForm::cross ? source + i : nullptr, paired, v + i - 2);
        for (int j = paired; j < run; ++j)
        {
            const Pair r = q[j + 1];
            const Pair w = xy[i + j] - r * allpassGain;
            q[j] = w;
            v[i + j] = w * allpassGain + r;
            xy[i + j] = tapSum<form> (v, source, i + j);
        }
        pos -= run;
        i += run;
    }
    std::memcpy (newest, v + n - 3, 3 * sizeof (Pair));
}
} // namespace

// The Spring over a chunk two consecutive samples at a time. Each line's results follow
// room for its two results before the chunk (its taps) in memory.
[[gnu::always_inline]] inline void springLanes (Lines& l, Pair* xy, int n) noexcept
{
    static_assert (sizeof (Lines::Taps) == 6 * sizeof (Pair), "the taps are copied as runs of Pairs");

    for (int k = lineA; k <= lineZ; ++k)
    {
        auto& t = l.taps[k];
        lineLanes<TapForm::average> (l.top1 (k), l.pos1[k], l.delay[k], xy, l.laneResults1[k] + 2, nullptr, n,
                                     &t.p2, &t.p3);
    }

    for (int k = lineA; k <= lineZ; ++k)
    {
        auto& t = l.taps[k];
        Pair* v = l.laneResults2 + 2;
        if (k < lineZ)
            lineLanes<TapForm::cross> (l.top2 (k), l.pos2[k], l.delay[k], xy, v, l.laneResults1[springSource[k]] + 2, n,
                                       &t.q2, &t.q3);
        else
            lineLanes<TapForm::late> (l.top2 (k), l.pos2[k], l.delay[k], xy, v, nullptr, n, &t.q2, &t.q3);
    }
}

namespace
{
__attribute__ ((target ("avx2"))) void springAvx2 (Lines& l, Pair* xy, int n) noexcept
{
    springLanes (l, xy, n);
}

Lines::Form findWidestForm() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        return Lines::Form::avx2;
    return Lines::Form::scalar;
}

// Found once at load, so the audio thread never meets a first-use guard.
const Lines::Form widestHere = findWidestForm();
} // namespace

Lines::Form Lines::widestForm() noexcept
{
    return widestHere;
}

bool Lines::supports (Form form) noexcept
{
    return static_cast<int> (form) <= static_cast<int> (widestHere);
}

void Lines::runSpring (Pair* xy, int n) noexcept
{
    runSpringAs (widestHere, xy, n);
}

void Lines::runSpringAs (Form form, Pair* xy, int n) noexcept
{
    if (n <= 0)
        return;
    if (! supports (form))
        form = widestHere;

    switch (form)
    {
        case Form::avx2:   springAvx2 (*this, xy, n); return;
        case Form::scalar: runSpringScalar (xy, n); return;
    }
}

Pair Lines::chamberSample (Pair x) noexcept
{
    for (int k = lineA; k <= lineZ; ++k)
    {
        auto& t = taps[k];
        const Pair v = step1 (k, x);
        x = crossFirstBank[k] ? cross3 (t.p1, t.p2, t.p3, v, taps[lineA].p1)
                              : average3 (t.p1, t.p2, t.p3, v);
    }

    for (int k = lineA; k <= lineY; ++k)
    {
        auto& t = taps[k];
        const Pair v = step2 (k, x);
        x = crossSecondBank[k] ? cross3 (t.q1, t.q2, t.q3, v, taps[lineA].p1)
                               : average3 (t.q1, t.q2, t.q3, v);
    }

    auto& z = taps[lineZ];
    shift3 (z.q1, z.q2, z.q3, step2 (lineZ, x));
    return z.q1 + z.q2 + z.q3;
}

Pair Lines::tiledSample (Pair x) noexcept
{
    for (int k = lineA; k <= lineZ; ++k)
    {
        auto& t = taps[k];
        const Pair v = step1 (k, x);
        x = crossFirstBank[k] ? cross2 (t.p1, t.p2, v, taps[lineA].p1) : average2 (t.p1, t.p2, v);
    }

    for (int k = lineA; k <= lineY; ++k)
    {
        auto& t = taps[k];
        const Pair v = step2 (k, x);
        x = crossSecondBank[k] ? cross2 (t.q1, t.q2, v, taps[lineA].p1) : average2 (t.q1, t.q2, v);
    }

    auto& z = taps[lineZ];
    shift2 (z.q1, z.q2, step2 (lineZ, x));
    return z.q1 + z.q2;
}

Pair Lines::stretchSample (Pair x) noexcept
{
    for (int k = lineA; k <= lineZ; ++k)
        x = average2 (taps[k].p1, taps[k].p2, step1 (k, x));

    for (int k = lineA; k <= lineZ; ++k)
        x = average2 (taps[k].q1, taps[k].q2, step2 (k, x));

    return x;
}

Pair Lines::cavernSample (Pair x) noexcept
{
    // Line A's first stage closes the loop with line Z's oldest tap from the last sample.
    auto& a = taps[lineA];
    shift3 (a.p1, a.p2, a.p3, step1 (lineA, x));
    x = (a.p1 + a.p2 + taps[lineZ].p3) / 3.0;

    for (int k = lineA + 1; k <= lineZ; ++k)
        x = average3 (taps[k].p1, taps[k].p2, taps[k].p3, step1 (k, x));

    x = cross3 (a.q1, a.q2, a.q3, step2 (lineA, x), taps[lineC].p1);

    for (int k = lineA + 1; k <= lineY; ++k)
        x = average3 (taps[k].q1, taps[k].q2, taps[k].q3, step2 (k, x));

    auto& z = taps[lineZ];
    shift3 (z.q1, z.q2, z.q3, step2 (lineZ, x));
    return z.q1 + z.q2 + z.q3;
}

Pair Lines::roomSample (Pair x, Pair dry, double dryness, double wetness) noexcept
{
    // First bank in parallel: line A hears the shaped input, the others the plain one.
    shift2 (taps[lineA].p1, taps[lineA].p2, step1 (lineA, x));
    for (int k = lineA + 1; k <= lineZ; ++k)
        shift2 (taps[k].p1, taps[k].p2, step1 (k, dry));

    // Second bank: each line hears the smoothed first-bank output of the line before it.
    shift2 (taps[lineA].q1, taps[lineA].q2, step2 (lineA, dry));
    for (int k = lineA + 1; k <= lineZ; ++k)
    {
        const auto& before = taps[k - 1];
        shift2 (taps[k].q1, taps[k].q2, step2 (k, (before.p1 + before.p2) * 0.5));
    }

    // Weighted mean of the second bank's two newest results of lines B to Z.
    constexpr int lineB = 1, lineD = 3;
    Pair sum = dryness * taps[lineB].q1;
    sum = sum + dryness * taps[lineC].q1;
    for (int k = lineD; k <= lineY; ++k)
        sum = sum + taps[k].q1;
    sum = sum + wetness * taps[lineZ].q1;
    sum = sum + dryness * taps[lineB].q2;
    sum = sum + dryness * taps[lineC].q2;
    for (int k = lineD; k <= lineY; ++k)
        sum = sum + taps[k].q2;
    sum = sum + wetness * taps[lineZ].q2;

    return sum / (wetness * 4.0 + 26.0);
}

} // namespace kelvara::hosted::fx_AllpassReverb
