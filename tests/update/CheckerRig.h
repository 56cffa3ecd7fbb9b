#pragma once

#include "LocalHttpServer.h"
#include "RecordingShell.h"
#include "ScratchTemp.h"
#include "TestSigning.h"

#include "update/DownloadFiles.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sodium.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kelvara::update::testing
{
    /** Runs posted messages until `done` holds or `ms` have passed; true when it held. */
    inline bool pumpUntil (const std::function<bool()>& done, int ms = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

        for (;;)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}

            if (done())
                return true;

            if (juce::Time::getMillisecondCounter() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    /** Runs posted messages for `ms`. */
    inline void pumpFor (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    inline std::string randomBytes (size_t n, unsigned seed = 7)
    {
        std::string s (n, '\0');
        juce::Random r ((juce::int64) seed);

        for (auto& c : s)
            c = (char) r.nextInt (256);

        return s;
    }

    inline juce::String sha256Hex (const std::string& bytes)
    {
        cryptoLibraryReady();
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256 (digest, reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
        return juce::String::toHexString (digest, (int) sizeof (digest), 0).toLowerCase();
    }

    /** The download folders of a product that exist now. */
    inline juce::Array<juce::File> downloadFoldersOf (const juce::String& product)
    {
        return downloadsFolder().findChildFiles (juce::File::findDirectories, false, product + "-*");
    }

    /** A host component, a recording system layer, a scratch temporary folder and a local
        server that serves a signed list at "/updates/manifest.json" and an installer at
        "/dl/installer". What they serve can be changed per test. */
    class CheckerRig : public ::testing::Test
    {
    public:
        CheckerRig()
        {
            setenv ("no_proxy", "127.0.0.1,localhost", 1);
            setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
            host.setSize (960, 600);
        }

        ~CheckerRig() override
        {
            // Results still queued for a destroyed checker must do nothing.
            pumpFor (20);
        }

        /** The list's product entry for `platform`, its installer served by this rig. */
        juce::String productEntry (const juce::String& version = "1.1.0", const juce::String& platform = "mac-universal",
                                   const juce::String& minOs = "12.0", juce::String installerUrl = {}) const
        {
            if (installerUrl.isEmpty())
                installerUrl = server.url ("/dl/installer");

            return skelderProduct (version, "{\"url\": \"" + installerUrl + "\", \"sha256\": \"" + sha256Hex (installerBytes)
                                              + "\", \"size\": " + juce::String ((juce::int64) installerBytes.size())
                                              + ", \"min_os\": \"" + minOs + "\"}", platform);
        }

        void serveList (const juce::String& products)
        {
            const std::lock_guard<std::mutex> g (serving);
            listOverride = false;
            listText = signer.envelope (payloadWith (products)).toStdString();
        }

        /** Serves this reply for the list instead of the signed list. */
        void serveListReply (HttpReply reply)
        {
            const std::lock_guard<std::mutex> g (serving);
            listOverride = true;
            listReply = std::move (reply);
        }

        /** Serves the installer with this reply (its body the installer's bytes when empty). */
        void serveInstaller (HttpReply reply)
        {
            const std::lock_guard<std::mutex> g (serving);
            installerReply = std::move (reply);
        }

        UpdateChecker::Config config (const juce::String& platform = "mac-universal") const
        {
            UpdateChecker::Config c;
            c.listAddress = server.url ("/updates/manifest.json");
            c.platform = platform;
            c.publicKey = signer.publicKey;
            c.allowLocalHttp = true;
            c.osVersion = Version::parse ("14.5");
            c.website = "https://kelvara.com";
            return c;
        }

        std::unique_ptr<UpdateChecker> makeChecker (UpdateChecker::Config c, const juce::String& version = "1.0.0")
        {
            return std::make_unique<UpdateChecker> ("Skelder", version, host, nullptr, std::move (c));
        }

        static bool settled (const UpdateChecker& c) { return ! UpdateChecker::isBusy (c.state); }

        /** Checks, and downloads when the check finds a release; returns the final state. */
        int checkAndDownload (UpdateChecker& c)
        {
            c.checkNow();
            EXPECT_TRUE (pumpUntil ([&] { return settled (c); }));

            if (c.state != UpdateChecker::available)
                return c.state;

            c.primaryClicked();
            EXPECT_TRUE (pumpUntil ([&] { return settled (c); }));
            return c.state;
        }

        int requestsFor (const std::string& target) const
        {
            int n = 0;

            for (const auto& t : server.targets())
                n += t == target ? 1 : 0;

            return n;
        }

        ScratchTemp temp;
        TestSigner signer;
        juce::Component host;
        RecordingShell shell;
        SystemShell::Replacement replacement { shell };

        std::string installerBytes = randomBytes (300000);

    private:
        std::mutex serving;
        std::string listText;
        HttpReply installerReply;
        bool listOverride = false;
        HttpReply listReply;

    public:
        LocalHttpServer server { [this] (const std::string& target)
        {
            const std::lock_guard<std::mutex> g (serving);

            if (target == "/updates/manifest.json")
                return listOverride ? listReply : HttpReply { 200, {}, listText };

            if (target == "/dl/installer")
            {
                auto reply = installerReply;

                if (reply.body.empty())
                    reply.body = installerBytes;

                return reply;
            }

            return HttpReply { 404, {}, "not here" };
        }, 16, 60000 };
    };
}
