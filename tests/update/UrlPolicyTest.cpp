/*
 * Checks two rules for addresses: urlAllowed, which also ties the host to a given list, and
 * urlAllowedForManifest, which takes no list and looks at the form alone. Both want https on the
 * standard port, and both have a switch that additionally admits plain http to this machine. Each
 * test runs a table of addresses through one of them, and the rows do not depend on each other.
 */
#include "update/UrlPolicy.h"

#include <gtest/gtest.h>

namespace kelvara::update
{
    TEST (UpdateUrlPolicy, InstallerAddressesAgainstTheAllowedHosts)
    {
        const juce::StringArray hosts { "downloads.kelvara.com", "cdn.kelvara.com" };

        // localHttp defaults to false, so a row that names no third value is judged under the
        // strict rule.
        struct Case { const char* url; bool allowed; bool localHttp = false; };
        const Case cases[] = {
            { "https://downloads.kelvara.com/s.pkg", true },
            { "https://cdn.kelvara.com", true },
            { "https://DOWNLOADS.Kelvara.COM/s.pkg", true },          // the authority is lower-cased
            { "https://downloads.kelvara.com:443/s.pkg", true },
            { "https://downloads.kelvara.com?x=1", true },
            { "https://downloads.kelvara.com#part", true },
            { "https://downloads.kelvara.com:8443/s.pkg", false },
            { "https://downloads.kelvara.com:/s.pkg", false },        // a colon and no port
            { "https://downloads.kelvara.com:44a/s.pkg", false },
            { "https://downloads.kelvara.com:-443/s.pkg", false },
            { "https://user@downloads.kelvara.com/s.pkg", false },
            { "https://evil.example@downloads.kelvara.com/s.pkg", false },
            { "https://downloads.kelvara.com\\@evil.example/", false },
            { "https://downloads.kelvara.com%2f@evil/", false },
            { "https://downloads.kelvara.com /s.pkg", false },
            { "https://downloads.kelvara.com/s pkg", false },         // a space anywhere
            { "https://downloads.kelvara.com/s.pkg\r\nX: y", false },
            { "https://downloads.kelvara.com/s\n.pkg", false },
            { "https://downloads.kelvara.com/s\t.pkg", false },
            { "http://downloads.kelvara.com/s.pkg", false },
            { "HTTPS://downloads.kelvara.com/s.pkg", false },        // the scheme is case-sensitive
            { "ftp://downloads.kelvara.com/s.pkg", false },
            { "//downloads.kelvara.com/s.pkg", false },
            { "https://", false },
            { "https:///s.pkg", false },
            { "https://:443/s.pkg", false },
            { "https://evil.example/s.pkg", false },
            { "https://downloads.kelvara.com.evil.example/s.pkg", false },
            { "https://kelvara.com/s.pkg", false },
            { "https://evil.example/https://downloads.kelvara.com/", false },
            { "https://evil.example?https://downloads.kelvara.com", false },
            // Plain http only to this machine, and only when the caller allows it.
            { "http://127.0.0.1:8080/list.json", false },
            { "http://127.0.0.1:8080/list.json", true, true },
            { "http://localhost/list.json", true, true },
            { "http://LOCALHOST:1/list.json", true, true },
            { "http://127.0.0.1:/list.json", false, true },
            { "http://127.0.0.2/list.json", false, true },
            { "http://downloads.kelvara.com/s.pkg", false, true },
            { "http://localhost.evil.example/", false, true },
            { "http://user@localhost/", false, true },
            { "https://downloads.kelvara.com/s.pkg", true, true },
        };

        // The same address can stand in two rows that differ only in the switch, so the message
        // names the switch as well.
        for (const auto& c : cases)
            EXPECT_EQ (urlAllowed (c.url, hosts, c.localHttp), c.allowed) << c.url << (c.localHttp ? " (local http allowed)" : "");

        // Host names in the list are compared exactly: the list holds lower-case names.
        EXPECT_FALSE (urlAllowed ("https://downloads.kelvara.com/", juce::StringArray { "Downloads.kelvara.com" }, false));
        // An empty list admits no host at all; it does not mean that there is no restriction.
        EXPECT_FALSE (urlAllowed ("https://downloads.kelvara.com/", juce::StringArray(), false));
    }

    // The allowed hosts arrive inside the update list, so there are none to compare with when the
    // list's own address is checked.
    TEST (UpdateUrlPolicy, TheListAddressNeedsOnlyToBeWellFormedHttps)
    {
        struct Case { const char* url; bool allowed; bool localHttp = false; };
        // Port, user part, spaces and scheme are judged as for installers; only the host is left
        // open.
        const Case cases[] = {
            { "https://updates.kelvara.com/updates/manifest.json", true },
            { "https://Updates.Kelvara.com/updates/manifest.json", true },
            { "https://updates.kelvara.com:443/updates/manifest.json", true },
            { "https://updates.kelvara.com:8443/updates/manifest.json", false },
            { "http://updates.kelvara.com/updates/manifest.json", false },
            { "https://user@updates.kelvara.com/updates/manifest.json", false },
            { "https://updates.kelvara.com/up dates/manifest.json", false },
            { "updates.kelvara.com/updates/manifest.json", false },
            { "http://127.0.0.1:9000/updates/manifest.json", false },
            { "http://127.0.0.1:9000/updates/manifest.json", true, true },
        };

        for (const auto& c : cases)
            EXPECT_EQ (urlAllowedForManifest (c.url, c.localHttp), c.allowed) << c.url;
    }
}
