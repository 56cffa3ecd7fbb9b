#include "KitTestSupport.h"

namespace kittest
{
    namespace
    {
        juce::Typeface::Ptr load (const char* name)
        {
            const auto file = juce::File (SKELDER_TEST_DATA_DIR).getParentDirectory().getParentDirectory()
                                  .getChildFile (".deps/fonts").getChildFile (name);
            juce::MemoryBlock data;
            // Only real font data reaches the framework's loader, which crashes on anything else.
            if (! file.loadFileAsData (data) || data.getSize() < 1024
                || ! (static_cast<const char*> (data.getData())[0] == 0 && static_cast<const char*> (data.getData())[1] == 1))
                return {};
            return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        }
    }

    const teskkit::KitFonts& fonts()
    {
        static const teskkit::KitFonts f { load ("DMSans_400Regular.ttf"), load ("DMSans_700Bold.ttf") };
        return f;
    }
}
