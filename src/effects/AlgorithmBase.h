#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace kelvara::hosted
{

// The host structure and callback the algorithms' constructors accept; the adapter
// passes null and the algorithms ignore it.
struct HostContext;
using HostCallback = long (*) (HostContext*, int, int, long, void*, float);

// The operations every algorithm offers, in a fixed slot order.
class AlgorithmRoot
{
public:
    virtual ~AlgorithmRoot() = default;

    virtual void processFloat (float** inputs, float** outputs, int frames) = 0;
    virtual void processDouble (double** inputs, double** outputs, int frames) = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) = 0;
    virtual void writeParamName (int index, char* text) = 0;
    virtual void writeParamDisplay (int index, char* text) = 0;
    virtual void writeParamLabel (int index, char* text) = 0;
    virtual bool writeEffectName (char* name) = 0;
    virtual int categoryCode() = 0;
    virtual bool writeProductText (char* text) = 0;
    virtual bool writeMakerText (char* text) = 0;
    virtual int makerVersion() = 0;
    virtual void writeProgramName (char* name) = 0;
    virtual void storeProgramName (char* name) = 0;
    virtual int packParameters (void** data, bool isPreset) = 0;
    virtual int unpackParameters (void* data, int byteSize, bool isPreset) = 0;
    virtual int supports (char* text) = 0;
};

//==============================================================================
// Sample-level rules shared by every algorithm.

// Replaces an input too small to keep the arithmetic out of denormals with a tiny value
// from the channel's dither state. Not-a-number is left as it is.
inline double guardInput (double x, std::uint32_t state)
{
    return std::fabs (x) < 1.18e-23 ? static_cast<double> (state) * 1.18e-17 : x;
}

// One 32-bit xorshift step: each channel's state advances once per sample.
inline void advanceDither (std::uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
}

// The binary exponent frexpf gives a float (value = m x 2^e, 0.5 <= |m| < 1), 0 for
// zero and, since frexpf leaves them unspecified, for infinity and not-a-number.
inline int floatExponent (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    const std::uint32_t field = (bits >> 23) & 0xffu;
    if (field == 0xffu)
        return 0; // infinity and not-a-number, where frexpf leaves it unspecified
    if (field != 0)
        return (int) field - 126;

    const std::uint32_t mantissa = bits & 0x7fffffu;
    if (mantissa == 0)
        return 0;
    return (32 - __builtin_clz (mantissa)) - 149; // subnormal: m x 2^-149
}

// Ends a single-precision sample: advances the channel's state and adds noise of about
// ±0.9 of a unit in the last place of the float result before narrowing. Inline: it runs
// for every sample of every channel of every effect.
inline float ditherToFloat (double output, std::uint32_t& state)
{
    const int exponent = floatExponent (static_cast<float> (output));

    advanceDither (state);

    // 2^(exponent + 62) lies within 2^-86 .. 2^190: an exact double, built from its bits
    // rather than through ldexp, which would cost more than all the rest of the step.
    const auto scaleBits = static_cast<std::uint64_t> (exponent + 62 + 1023) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));

    const double centred = static_cast<double> (state) - 2147483647.0;

    // The rule is the product and sum in extended precision, rounded to double and then to
    // float. The same sum in double lies within two units in its last place of that double,
    // so wherever it is a normal float and further than that from a point halfway between
    // two floats, both round to the same float; only the rare rest takes the extended path.
    const double near = output + centred * 5.5e-36 * scale;
    std::uint64_t bits;
    std::memcpy (&bits, &near, sizeof (bits));
    const auto field = static_cast<int> ((bits >> 52) & 0x7ffu);
    const auto belowFloat = static_cast<std::int64_t> (bits & 0x1fffffffu); // the 29 bits a float drops
    const std::int64_t fromHalfway = belowFloat - 0x10000000;
    if (field > 1023 - 126 && field < 1023 + 127 && (fromHalfway > 16 || fromHalfway < -16))
        return static_cast<float> (near);

    const long double noise = static_cast<long double> (centred) * 5.5e-36L * static_cast<long double> (scale);
    const double dithered = static_cast<double> (static_cast<long double> (output) + noise);
    return static_cast<float> (dithered);
}

// A channel's dither state as drawn at construction from the current random source.
std::uint32_t drawDitherState();

// Scale of the sample rate against 44.1 kHz, taken at the start of every block.
inline double rateScaleFor (float sampleRate)
{
    return static_cast<double> (sampleRate) * 2.2675736961451248e-05;
}

//==============================================================================
// What every algorithm has in common: its descriptive tables, its parameters, the two
// dither states and the per-sample frame loop with input guard and output dither.
class AlgorithmBase : public AlgorithmRoot
{
public:
    static constexpr int maxParameters = 4;

    // Names and labels are up to 8 characters each (no terminator needed at 8).
    struct Description
    {
        const char* key;
        int parameterCount;
        std::array<const char*, maxParameters> names;
        std::array<const char*, maxParameters> labels;
        std::array<float, maxParameters> defaults;
    };

    explicit AlgorithmBase (const Description& description);

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    void writeParamName (int index, char* text) override;
    void writeParamDisplay (int index, char* text) override;
    void writeParamLabel (int index, char* text) override;
    bool writeEffectName (char* name) override;
    int categoryCode() override;
    bool writeProductText (char* text) override;
    bool writeMakerText (char* text) override;
    int makerVersion() override;
    void writeProgramName (char* name) override;
    void storeProgramName (char* name) override;
    int packParameters (void** data, bool isPreset) override;
    int unpackParameters (void* data, int byteSize, bool isPreset) override;
    int supports (char* text) override;

    float sampleRate = 44100.0f;
    int parameterCount;
    char programName[25] {};
    std::set<std::string> capabilities;

protected:
    bool validIndex (int index) const { return index >= 0 && index < parameterCount; }

    // The value the display text shows for a parameter; the parameter itself by default.
    virtual float displayValue (int index) { return parameters[(size_t) index]; }

    // Runs the frames of one block: guards both inputs (the dither states before this
    // sample's advance), lets `step` turn them into the two outputs, then advances the
    // states and stores, dithering on the single-precision path. Both inputs of a frame
    // are read before its outputs are written, so the buffers may be the same.
    template <typename Sample, typename Step>
    void runFrames (Sample** inputs, Sample** outputs, int frames, Step&& step)
    {
        const Sample* inL = inputs[0];
        const Sample* inR = inputs[1];
        Sample* outL = outputs[0];
        Sample* outR = outputs[1];

        for (int i = 0; i < frames; ++i)
        {
            double left = guardInput (static_cast<double> (inL[i]), ditherStateL);
            double right = guardInput (static_cast<double> (inR[i]), ditherStateR);
            step (left, right);
            store (outL[i], outR[i], left, right);
        }
    }

    // Static storage: the algorithm's own table.
    const Description& description;
    std::uint32_t ditherStateL;
    std::uint32_t ditherStateR;
    std::array<float, maxParameters> parameters;

private:
    void store (double& outL, double& outR, double left, double right)
    {
        advanceDither (ditherStateL);
        advanceDither (ditherStateR);
        outL = left;
        outR = right;
    }

    void store (float& outL, float& outR, double left, double right)
    {
        outL = ditherToFloat (left, ditherStateL);
        outR = ditherToFloat (right, ditherStateR);
    }
};

// An algorithm whose two block operations share one template `processBlock`, which
// `Derived` declares and makes reachable to this class.
template <typename Derived>
class AlgorithmOf : public AlgorithmBase
{
public:
    using AlgorithmBase::AlgorithmBase;

    void processFloat (float** inputs, float** outputs, int frames) override
    {
        static_cast<Derived*> (this)->processBlock (inputs, outputs, frames);
    }

    void processDouble (double** inputs, double** outputs, int frames) override
    {
        static_cast<Derived*> (this)->processBlock (inputs, outputs, frames);
    }
};

} // namespace kelvara::hosted
