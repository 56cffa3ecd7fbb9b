#include "KitTestSupport.h"

#include "LookTestSupport.h"

namespace kittest
{
    const teskkit::KitFonts& fonts()
    {
        // The kit shares the editor's two embedded typefaces.
        static const teskkit::KitFonts f { looktest::dmSans().regular, looktest::dmSans().bold };
        return f;
    }
}
