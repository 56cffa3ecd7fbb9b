#pragma once

#include <juce_core/juce_core.h>

// Which web addresses the update checker may contact at all.

namespace kelvara::update
{
    /** True for an "https://" address with no port or port 443 whose host is exactly one of
        `allowedHosts` (lower-case names), and, only when `allowLocalHttp` is set, for a plain
        "http://" address to 127.0.0.1 or localhost on any port. Addresses with user
        information, escapes, back-slashes or white space are refused. */
    bool urlAllowed (const juce::String& url, const juce::StringArray& allowedHosts, bool allowLocalHttp);

    /** The policy for the update list's own address: any well-formed https address with no
        port or port 443 (its own host is the one allowed host). The checker's
        `UpdateChecker::urlAllowedForManifest` forwards here. */
    bool urlAllowedForManifest (const juce::String& url, bool allowLocalHttp);
}
