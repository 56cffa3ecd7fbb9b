/*
 * Decides from the text of an address whether it may be contacted, testing scheme, authority, port
 * and host in turn and returning false at the first failure. The variant for the list's own
 * address calls the same function with that address's host as the only allowed one, so the other
 * tests still apply.
 */
#include "update/UrlPolicy.h"

namespace kelvara::update
{
    bool urlAllowed (const juce::String& url, const juce::StringArray& allowedHosts, bool allowLocalHttp)
    {
        const bool https = url.startsWith ("https://");
        const bool http = ! https && allowLocalHttp && url.startsWith ("http://");

        if (! https && ! http)
            return false;

        // Cuts out what lies between the scheme and the first "/", "?" or "#": "://host:443/x?y"
        // leaves "host:443".
        auto authority = url.fromFirstOccurrenceOf ("://", false, false)
                            .upToFirstOccurrenceOf ("/", false, false)
                            .upToFirstOccurrenceOf ("?", false, false)
                            .upToFirstOccurrenceOf ("#", false, false);

        if (authority.isEmpty() || authority.containsAnyOf ("@\\ %"))
            return false;

        if (url.containsAnyOf ("\r\n\t "))
            return false;

        authority = authority.toLowerCase();
        auto host = authority;
        juce::String port;

        if (authority.containsChar (':'))
        {
            port = authority.fromLastOccurrenceOf (":", false, false);
            host = authority.upToLastOccurrenceOf (":", false, false);

            if (port.isEmpty() || ! port.containsOnly ("0123456789"))
                return false;
        }

        if (http)
            return host == "127.0.0.1" || host == "localhost";

        if ((port.isNotEmpty() && port != "443") || host.isEmpty())
            return false;

        // The match is case-sensitive; the host was lower-cased above, so a listed name with
        // capitals cannot match.
        return allowedHosts.contains (host, false);
    }

    bool urlAllowedForManifest (const juce::String& url, bool allowLocalHttp)
    {
        return urlAllowed (url, juce::StringArray (juce::URL (url).getDomain().toLowerCase()), allowLocalHttp);
    }
}
