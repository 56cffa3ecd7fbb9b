#pragma once

// What every fuzz target of the update list checks of an opened list.

#include "update/UpdateList.h"

#include <juce_core/juce_core.h>

namespace kelvara::update::fuzzing
{
    /** An accepted list holds only what the checks promise, down to the host that the
        framework's address reader (which the download uses) finds in each installer
        address; a refused one holds nothing and says why. */
    inline void checkOpened (const Opened& opened, bool allowLocalHttp)
    {
        if (opened.refusal != Refusal::none)
        {
            if (opened.why.isEmpty() || ! opened.manifest.products.empty() || ! opened.manifest.allowedHosts.isEmpty())
                __builtin_trap();

            return;
        }

        for (const auto& [key, release] : opened.manifest.products)
        {
            if (release.name.isEmpty() || release.version.parts.empty() || release.version.parts.size() > 4)
                __builtin_trap();

            for (const auto& [platform, installer] : release.installers)
            {
                if (installer.size < 1 || ! core_detail::isHex64 (installer.sha256))
                    __builtin_trap();

                const auto host = juce::URL (installer.url).getDomain().toLowerCase();
                const bool allowed = installer.url.startsWith ("https://")
                                       ? opened.manifest.allowedHosts.contains (host)
                                       : allowLocalHttp && installer.url.startsWith ("http://")
                                             && (host == "127.0.0.1" || host == "localhost");
                if (! allowed)
                    __builtin_trap();
            }

            for (const auto& os : { Version::parse ("10.15"), std::optional<Version>() })
                evaluate (opened.manifest, key, *Version::parse ("1.0.0"), "mac-universal", os);
        }
    }
}
