/*
 * Vets font bytes before JUCE turns them into a typeface. The table directory is checked by hand
 * first, then FreeType opens the data and its face is inspected, and only then is the typeface
 * created and its name tested. A failure at any stage gives an empty pointer.
 */
#include "kit/LookTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstring>

namespace tesk
{
namespace
{
// Holds at most four bytes: 0x01 0x2c gives 300.
std::uint32_t readBigEndian (const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The sfnt table directory must name at least one table and every table must lie
// inside the data.
bool hasSfntDirectory (const unsigned char* bytes, size_t size)
{
    if (size < 12)
        return false;
    const auto tag = readBigEndian (bytes, 4);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4f54544fu /* OTTO */)
        return false;
    const size_t tables = readBigEndian (bytes + 4, 2);
    // Must come before the loop, which reads 16 bytes per record: ten tables need 172 bytes.
    if (tables == 0 || size < 12 + 16 * tables)
        return false;
    for (size_t i = 0; i < tables; ++i)
    {
        const auto* record = bytes + 12 + 16 * i;
        // In 64 bits the sum of two 32-bit values cannot wrap round and slip past the size test.
        const std::uint64_t offset = readBigEndian (record + 8, 4);
        const std::uint64_t length = readBigEndian (record + 12, 4);
        if (offset + length > size)
            return false;
    }
    return true;
}
} // namespace

bool isUsableFontData (const void* data, size_t size)
{
    if (data == nullptr || ! hasSfntDirectory (static_cast<const unsigned char*> (data), size))
        return false;

    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;
    bool usable = false;
    FT_Face face = nullptr;
    // FreeType reads from the caller's memory without copying it, so the face must be closed
    // before this function returns, and before its library.
    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0)
    {
        usable = FT_IS_SCALABLE (face) && face->num_charmaps > 0
                 && face->family_name != nullptr && std::strlen (face->family_name) > 0
                 && face->ascender - face->descender > 0;
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    return usable;
}

juce::Typeface::Ptr loadTypeface (const void* data, size_t size)
{
    if (! isUsableFontData (data, size))
        return {};
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};
    return typeface;
}
} // namespace tesk
