#pragma once

// The delay-line core of the six-type allpass reverb: 26 lines (A to Z) in two banks per
// channel, their smoothing taps, the Size re-tuning and the six networks.
//
// Both channels always share every line's delay and, because their position walks are
// driven by the same delay and start from the same place, every position too. The core
// therefore keeps one position per line and bank and stores the left and right values of
// a buffer slot side by side, so one vector instruction runs both channels' networks at
// once. Per lane the arithmetic is exactly the scalar double arithmetic.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvara::hosted::fx_AllpassReverb
{

//==============================================================================
// A left/right pair of doubles.
#if defined(__SSE2__)
struct Pair
{
    __m128d v;

    static Pair of (double l, double r) noexcept   { return { _mm_set_pd (r, l) }; }
    static Pair both (double x) noexcept           { return { _mm_set1_pd (x) }; }
    double left() const noexcept                   { return _mm_cvtsd_f64 (v); }
    double right() const noexcept                  { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
};

inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
#else
struct Pair
{
    double l, r;

    static Pair of (double left, double right) noexcept { return { left, right }; }
    static Pair both (double x) noexcept                { return { x, x }; }
    double left() const noexcept                        { return l; }
    double right() const noexcept                       { return r; }
};

inline Pair operator+ (Pair a, Pair b) noexcept { return { a.l + b.l, a.r + b.r }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { a.l - b.l, a.r - b.r }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { a.l * b.l, a.r * b.r }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { a.l / b.l, a.r / b.r }; }
#endif

inline Pair operator* (double a, Pair b) noexcept { return Pair::both (a) * b; }
inline Pair operator* (Pair a, double b) noexcept { return a * Pair::both (b); }
inline Pair operator/ (Pair a, double b) noexcept { return a / Pair::both (b); }

//==============================================================================
constexpr int lineCount = 26;

// Fixed maximum delay of lines A to Z, in samples.
constexpr int maxDelays[lineCount] = { 7573, 7307, 7177, 6907, 6779, 6521, 5981, 5563, 5297,
                                       4903, 4759, 4489, 4391, 4229, 4153, 3989, 3659, 3407,
                                       3251, 2999, 2917, 2749, 2503, 2423, 2146, 2088 };

// Every line buffer holds 2 x maxDelay + 4 slots, although positions never pass maxDelay.
constexpr int bufferLength (int line) noexcept { return 2 * maxDelays[line] + 4; }

// Where each line's buffer starts in a bank, and (at lineCount) where the bank ends: a table,
// so that a line picked at run time costs one load rather than a sum over the lines before it.
struct BufferOffsets
{
    int at[lineCount + 1] {};
};

constexpr BufferOffsets makeBufferOffsets() noexcept
{
    BufferOffsets offsets;
    for (int k = 0; k < lineCount; ++k)
        offsets.at[k + 1] = offsets.at[k] + bufferLength (k);
    return offsets;
}

inline constexpr BufferOffsets bufferOffsets = makeBufferOffsets();

constexpr int bufferOffset (int line) noexcept { return bufferOffsets.at[line]; }

constexpr int bankLength = bufferOffset (lineCount);

// The golden ratio conjugate, the gain of every allpass step.
constexpr double allpassGain = 0.6180339887498949;

// The networks, in the order of the Type parameter.
enum Network : int { chamber = 0, spring, tiled, room, stretch, cavern };
constexpr int networkCount = 6;

// Delay of a line for a size factor: the scaled maximum, moved off small divisors so the
// lines do not share periods, then clamped to the maximum.
int tunedDelay (int maxDelay, double size) noexcept;

// The six-type network state of both channels.
class Lines
{
public:
    Lines() noexcept;

    // Longest run of samples the block form of a network takes at once. Within a sample the
    // Spring's lines feed only later lines, so any length gives the same bits; 128 spreads
    // each line's setup over twice as many samples as 64 did, and 256 measured no faster.
    static constexpr int chunk = 128;

    // Block start: asks for re-tuning when the size factor changed, then re-tunes at most
    // one line (line Z first, line A last).
    void requestTuning (double size) noexcept;
    void tuningStep() noexcept;

    int delayOf (int line) const noexcept        { return delay[line]; }
    int tuningCountdown() const noexcept         { return countdown; }

    // One sample of the network `type` for both channels. `x` is the shaped input, `dry`
    // the guarded input; `dryness` and `wetness` weight the Room network's sum.
    Pair runSample (int type, Pair x, Pair dry, double dryness, double wetness) noexcept;

    // The Spring network over n <= chunk samples in place: the same arithmetic as n calls of
    // runSample, done line by line so successive samples overlap in the pipeline. Runs the
    // widest form this processor has.
    void runSpring (Pair* xy, int n) noexcept;

    // The forms of runSpring, bit-identical: one sample per step, or 2 consecutive samples
    // of both channels per 256-bit register. (4 per 512-bit register measured slower.)
    enum class Form : int { scalar = 0, avx2 };
    static Form widestForm() noexcept;
    static bool supports (Form) noexcept;
    void runSpringAs (Form, Pair* xy, int n) noexcept;

    // One allpass step on line `line` of a bank (1 or 2), for tests of the building block.
    Pair allpassStep (int bank, int line, Pair v) noexcept;
    int positionOf (int bank, int line) const noexcept { return bank == 1 ? pos1[line] : pos2[line]; }
    Pair slot (int bank, int line, int index) const noexcept
    {
        return (bank == 1 ? bank1 : bank2)[bufferOffset (line + 1) - 1 - index];
    }

private:
    // p for the first bank, q for the second; 1 is the newest. Oldest first in memory, so
    // the Spring's block form moves a bank's taps to and from its run of results in one
    // piece (a wide store that the following wide load can take its value from).
    struct Taps
    {
        Pair p3, p2, p1, q3, q2, q1;
    };

    friend void springLanes (Lines&, Pair*, int) noexcept;

    void runSpringScalar (Pair* xy, int n) noexcept;

    // A line's slot 0. Slot s lies s places below it, so as the walk steps down through the
    // slots it moves up through memory, and consecutive samples use consecutive addresses.
    Pair* top1 (int line) noexcept { return bank1 + bufferOffset (line + 1) - 1; }
    Pair* top2 (int line) noexcept { return bank2 + bufferOffset (line + 1) - 1; }

    Pair springSample (Pair x) noexcept;
    Pair chamberSample (Pair x) noexcept;
    Pair tiledSample (Pair x) noexcept;
    Pair roomSample (Pair x, Pair dry, double dryness, double wetness) noexcept;
    Pair stretchSample (Pair x) noexcept;
    Pair cavernSample (Pair x) noexcept;

    Pair step1 (int line, Pair v) noexcept;
    Pair step2 (int line, Pair v) noexcept;

    Taps taps[lineCount] {};
    Pair bank1[bankLength] {};
    Pair bank2[bankLength] {};
    int pos1[lineCount];
    int pos2[lineCount];
    int delay[lineCount];
    double lastSize = -1.0;
    int countdown = -1;

    // First-bank results of lines A to Y over a chunk, the Spring's cross sources.
    Pair chunkSources[lineCount - 1][chunk] {};

    // The vector forms' results of one line over a chunk, after the line's two results
    // before it: per line of the first bank (the cross sources), and one for the second.
    Pair laneResults1[lineCount][chunk + 2] {};
    Pair laneResults2[chunk + 2] {};
};

} // namespace kelvara::hosted::fx_AllpassReverb
