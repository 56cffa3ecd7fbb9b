/*
 * Gives every effect algorithm its shared non-audio side: parameter storage, text fields, state
 * blocks and the starting dither states. The constructor loads the defaults and draws both states,
 * which the header's frame loop then advances sample by sample. Text goes out through one bounded
 * copy, and values are reached by checked index or packed as raw floats.
 */
#include "effects/AlgorithmBase.h"

#include "effects/Random.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvara::hosted
{

std::uint32_t drawDitherState()
{
    std::uint32_t state = 1;
    // Starting at 1 forces at least one draw. The result is never zero, which matters because a
    // xorshift state of zero would stay zero.
    while (state < 16386)
        state = detail::rand() * 4294967295u;
    return state;
}

namespace
{
    // Copies at most `length` characters, zero-padding a shorter text, and terminates.
    void writeField (char* text, const char* source, size_t length)
    {
        std::strncpy (text, source, length);
        // strncpy adds no terminator when the source fills the field, so the buffer needs length +
        // 1 bytes: 9 for a short field, 25 for a program name.
        text[length] = 0;
    }

    constexpr size_t shortField = 8;
    constexpr size_t longField = 64;
    constexpr size_t programField = 24;
}

AlgorithmBase::AlgorithmBase (const Description& d)
    : parameterCount (d.parameterCount),
      capabilities { "insertSlot", "sendSlot", "stereoInOut" },
      description (d),
      parameters (d.defaults)
{
    writeField (programName, "Default", programField);
    // Left first: the draws follow from the effect's seed alone.
    ditherStateL = drawDitherState();
    ditherStateR = drawDitherState();
}

void AlgorithmBase::setParameter (int index, float value)
{
    // An index outside the parameters would write past the values: ignore it.
    if (validIndex (index))
        parameters[(size_t) index] = value;
}

float AlgorithmBase::getParameter (int index)
{
    return validIndex (index) ? parameters[(size_t) index] : 0.0f;
}

void AlgorithmBase::writeParamName (int index, char* text)
{
    if (validIndex (index))
        writeField (text, description.names[(size_t) index], shortField);
}

void AlgorithmBase::writeParamDisplay (int index, char* text)
{
    if (! validIndex (index))
        return;

    char formatted[longField] {};
    // A value of 0.5 gives "0.50"; 123456.789 gives "123456.79", which the eight-character field
    // cuts to "123456.7".
    std::snprintf (formatted, sizeof (formatted), "%.2f", static_cast<double> (displayValue (index)));
    writeField (text, formatted, shortField);
}

void AlgorithmBase::writeParamLabel (int index, char* text)
{
    if (validIndex (index))
        writeField (text, description.labels[(size_t) index], shortField);
}

bool AlgorithmBase::writeEffectName (char* name)
{
    writeField (name, description.key, longField);
    return true;
}

int AlgorithmBase::categoryCode() { return 1; }

bool AlgorithmBase::writeProductText (char* text)
{
    char product[longField + 1] {};
    std::snprintf (product, sizeof (product), "kelvara %s", description.key);
    writeField (text, product, longField);
    return true;
}

bool AlgorithmBase::writeMakerText (char* text)
{
    writeField (text, "kelvara", longField);
    return true;
}

int AlgorithmBase::makerVersion() { return 1000; }

void AlgorithmBase::writeProgramName (char* name)
{
    writeField (name, programName, programField);
}

void AlgorithmBase::storeProgramName (char* name)
{
    writeField (programName, name, programField);
}

int AlgorithmBase::packParameters (void** data, bool)
{
    // The block is not kept here, so the caller must release it with free. If allocation fails,
    // the caller gets a null pointer and size 0.
    auto* block = static_cast<float*> (std::calloc ((size_t) parameterCount, sizeof (float)));
    *data = block;
    if (block == nullptr)
        return 0;

    std::memcpy (block, parameters.data(), (size_t) parameterCount * sizeof (float));
    return parameterCount * (int) sizeof (float);
}

int AlgorithmBase::unpackParameters (void* data, int byteSize, bool)
{
    if (data == nullptr)
        return 0;

    // Never read past the block the caller handed over.
    const int count = std::min (parameterCount, std::max (byteSize, 0) / (int) sizeof (float));
    // Ten bytes hold two whole floats, so two parameters change and the rest keep their values. A
    // negative size changes none.
    for (int i = 0; i < count; ++i)
    {
        float value;
        // Copying bytes avoids needing the caller's block to be aligned for float.
        std::memcpy (&value, static_cast<const char*> (data) + (size_t) i * sizeof (float), sizeof (float));
        parameters[(size_t) i] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
    return 0;
}

int AlgorithmBase::supports (char* text)
{
    // The null test comes first because the set lookup builds a std::string from the text. An
    // unknown name gives -1, not 0.
    return text != nullptr && capabilities.count (text) > 0 ? 1 : -1;
}

} // namespace kelvara::hosted
