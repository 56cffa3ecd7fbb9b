#pragma once

#include "update/Connection.h"
#include "update/DownloadFiles.h"
#include "update/Signature.h"
#include "update/UpdateList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara::update
{
    /** The platform key of this build in the update list: "mac-universal", "win-x64",
        "linux-x86_64" or "linux-arm64". */
    juce::String thisPlatformKey();

    /** The system's name for a platform key, from its prefix: "macOS", "Windows", "Linux"
        (the key itself for anything else). */
    juce::String systemNameFor (const juce::String& platform);

    /** Download progress reports: at most one per 80 ms, plus the one for the last byte.
        Millisecond counters wrap, so time is compared as an unsigned difference. */
    struct ProgressThrottle
    {
        static constexpr juce::uint32 intervalMs = 80;

        explicit ProgressThrottle (juce::uint32 now) noexcept : last (now - 1000) {}

        bool shouldReport (juce::uint32 now, juce::int64 bytes, juce::int64 size) noexcept
        {
            if ((juce::uint32) (now - last) < intervalMs && bytes != size)
                return false;

            last = now;
            return true;
        }

        juce::uint32 last;
    };

    /** The update checker as the editor sees it: started only by `checkNow`, shown on one
        modal card over the host component. Network and file work runs on one worker job at
        a time; everything that changes the checker runs on the message thread. */
    class UpdateChecker : private juce::ComponentListener
    {
    public:
        enum State : int
        {
            hidden = 0,
            checking = 1,
            upToDate = 2,
            available = 3,
            downloading = 4,
            verifying = 5,
            readyToInstall = 6,
            installerOpen = 7,
            failed = 8
        };

        /** Where and how this build checks. Tests fill their own. */
        struct Config
        {
            juce::String listAddress;
            juce::String platform;
            PublicKey publicKey {};
            bool allowLocalHttp = false;     // plain http to 127.0.0.1, for tests only
            std::optional<Version> osVersion;
            juce::String website;            // used when a release has no page
            int stopWaitMs = 50;             // how long closing waits for a stopped job to end
            int connectionTimeoutMs = Connection::connectionTimeoutMs;
            /** Starts a job's thread; replaceable so tests can make it fail. */
            std::function<bool (juce::Thread&)> startThread;

            /** This build's address, platform, key, system version and web site. */
            static Config forThisBuild();
        };

        class Job;
        class Overlay;

        UpdateChecker (const juce::String& productId, const juce::String& versionText,
                       juce::Component& host, juce::LookAndFeel* lookAndFeel,
                       Config config = Config::forThisBuild());
        ~UpdateChecker() override;

        void checkNow();
        void primaryClicked();
        void showCard();

        /** The card's secondary button and Escape where that button is shown: stop a busy
            job and close. */
        void close();

        /** The update list address policy (forwarded to the address rules). */
        static bool urlAllowedForManifest (const juce::String& url, bool allowLocalHttp);

        /** True where the verified download is shown in the file manager instead of being
            opened by a system installer (Linux). */
        bool handsOverInFileManager() const;

        static bool isBusy (int state) noexcept { return state == checking || state == downloading || state == verifying; }

        // Read by the card and by tests.
        const juce::String productKey;
        const juce::String versionText;
        juce::Component& host;
        juce::LookAndFeel* const lookAndFeel;
        int state = hidden;
        Release release;
        Installer installer;
        juce::StringArray allowedHosts;
        juce::File installerPath;
        double progress = 0.0;
        juce::int64 downloaded = 0;
        juce::String errorTitle, errorBody;

        Overlay* getOverlay() const noexcept { return overlay.get(); }
        const Config& getConfig() const noexcept { return config; }

        /** Stopped jobs whose thread has not ended yet; each is freed when it ends. */
        static int jobsAwaitingReaping();

    private:
        using Work = std::function<void (Job&)>;

        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        bool startJob (Work work);
        void stopJob();
        static void post (Job& job, std::function<void (UpdateChecker&)> f);
        void checked (const Verdict& verdict, const juce::String& platform, const std::optional<Version>& os);
        void startDownload();
        void openInstaller();
        bool openDownloadPage();
        void hashRefused();
        void fail (const juce::String& title, const juce::String& body);
        void hideCard();
        void installerChecked (bool matches);

        Config config;
        std::unique_ptr<Overlay> overlay;
        std::unique_ptr<Job> job;
        juce::uint32 generation = 0;
        std::shared_ptr<const HeldDownloadFolder> heldFolder;   // of installerPath

        JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateChecker)
        JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
    };

    /** One piece of the checker's network and file work on its own thread. */
    class UpdateChecker::Job : public juce::Thread
    {
    public:
        Job (std::function<void (Job&)> w, juce::uint32 gen, juce::WeakReference<UpdateChecker> c)
            : juce::Thread ("Kelvara updater"), work (std::move (w)), generation (gen), checker (std::move (c)) {}

        ~Job() override = default;

        void run() override { work (*this); }

        /** Stops the job's work: its exit flag, its connection and any live stream. */
        void cancel()
        {
            signalThreadShouldExit();
            connection.cancel();
        }

        const std::function<void (Job&)> work;
        const juce::uint32 generation;
        const juce::WeakReference<UpdateChecker> checker;   // made on the message thread
        Connection connection;
    };
}
