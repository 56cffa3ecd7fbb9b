/*
 * Runs the update flow as a chain of states: checkNow() fetches and evaluates the signed list,
 * startDownload() fetches the installer and checks it, and openInstaller() checks it once more
 * before it is handed over. Each of the three sets its state, shows the card and starts one job on
 * a worker thread. The job works on copies and reports through post(), which applies a result on
 * the message thread only while the job's generation is still current. stopJob() makes that
 * generation stale and leaves the job to a reaper thread, so the user interface need not wait for
 * it to end.
 */
#include "update/UpdateChecker.h"

#include "update/SystemShell.h"
#include "update/UpdateCard.h"
#include "update/UrlPolicy.h"

#include "PluginInfo.h"
#include "UpdateAddress.h"
#include "UpdatePublicKey.h"

#include <thread>

namespace kelvara::update
{
    namespace
    {
        constexpr int listCapBytes = 1048576;
        const char* const couldNotCheck = "Couldn't check for updates";
        const char* const downloadDidNotFinish = "The download didn't finish";
        const char* const jobDidNotStart = "the update job could not start";

        juce::String noAnswerBody (const juce::String& reason)
        {
            // The connection's own no-answer reason already says what the lead would.
            const auto lead = reason == Connection::noAnswerText ? juce::String ("No answer from the update server (are you online?)")
                                                                 : "No answer from the update server (" + reason + ")";
            return lead + ". Check your internet connection and try again, or get the latest version from the download page.";
        }

        juce::String downloadErrorBody (const juce::String& reason)
        {
            return "The update could not be downloaded (" + reason + "). Nothing was installed. Try again, "
                   "or get the installer from the download page.";
        }

        // A stopped job is handed to a thread of its own that cancels its live stream, waits
        // for it to end and frees it. Cancelling the stream can wait on the network library
        // (a host-name lookup under way), and the job may be in the middle of work that looks
        // at its flags only now and then, so none of that happens on the message thread. The
        // job is never killed (that would leave its locks and its stream in any state) nor
        // deleted under its running thread. Its generation is already stale, so nothing it
        // posts is applied.
        std::atomic<int> awaitingReaping { 0 };

        // Shared by the reaper thread and the caller that waits for it. Either may be done first,
        // so neither owns it alone: after a wait that timed out, the thread can still signal
        // ended.
        struct Retired
        {
            std::unique_ptr<UpdateChecker::Job> job;
            juce::WaitableEvent ended { true };
        };

        void reap (std::unique_ptr<UpdateChecker::Job> job, int waitMs)
        {
            ++awaitingReaping;
            auto retired = std::make_shared<Retired>();
            retired->job = std::move (job);

            std::thread ([retired]
            {
                retired->job->cancel();

                // The framework's thread lets go of its object before the thread ends, so
                // deleting it once it stops running is safe.
                retired->job->waitForThreadToExit (-1);
                // The order matters to whoever waits: once ended is signalled, the job has been
                // freed and is no longer counted.
                retired->job.reset();
                --awaitingReaping;
                retired->ended.signal();
            }).detach();

            // A job that stops at once is gone when this returns; a moment, never more.
            retired->ended.wait ((double) waitMs);
        }
    }

    // The key is also matched by its prefix: "linux" makes handsOverInFileManager() choose the
    // file manager over an installer, and systemNameFor() turns the prefix into a name for
    // messages.
    juce::String thisPlatformKey()
    {
       #if JUCE_MAC
        return "mac-universal";
       #elif JUCE_WINDOWS
        return "win-x64";
       #elif defined (__aarch64__)
        return "linux-arm64";
       #else
        return "linux-x86_64";
       #endif
    }

    juce::String systemNameFor (const juce::String& platform)
    {
        if (platform.startsWith ("mac"))
            return "macOS";

        if (platform.startsWith ("win"))
            return "Windows";

        if (platform.startsWith ("linux"))
            return "Linux";

        return platform;
    }

    UpdateChecker::Config UpdateChecker::Config::forThisBuild()
    {
        Config c;
        c.listAddress = kUpdateListAddress;
        c.platform = thisPlatformKey();
        c.publicKey = kUpdatePublicKey;
        c.osVersion = thisOsVersion();
        c.website = skld::info::companyWebsite;
        return c;
    }

    bool UpdateChecker::urlAllowedForManifest (const juce::String& url, bool allowLocalHttp)
    {
        // The namespace must be spelled out: without it the name would find this member, which
        // would call itself without end.
        return update::urlAllowedForManifest (url, allowLocalHttp);
    }

    int UpdateChecker::jobsAwaitingReaping()
    {
        return awaitingReaping.load();
    }

    UpdateChecker::UpdateChecker (const juce::String& productId, const juce::String& version,
                                  juce::Component& hostComponent, juce::LookAndFeel* laf, Config c)
        : productKey (productId), versionText (version), host (hostComponent), lookAndFeel (laf),
          config (std::move (c))
    {
        // startJob() calls this without a test, and calling an empty std::function throws. A
        // configuration can supply its own to decide how, or whether, a job starts.
        if (! config.startThread)
            config.startThread = [] (juce::Thread& t) { return t.startThread(); };

        host.addComponentListener (this);
    }

    // The job is stopped first, so that nothing it has posted matches the generation any more. It
    // may outlive this object on the reaper thread; clearing masterReference turns its weak
    // reference to null, and callbacks still queued then find no checker. The host lets go of the
    // overlay before it is freed.
    UpdateChecker::~UpdateChecker()
    {
        stopJob();
        host.removeComponentListener (this);

        if (overlay != nullptr)
            host.removeChildComponent (overlay.get());

        masterReference.clear();
        overlay.reset();
    }

    bool UpdateChecker::handsOverInFileManager() const
    {
        return config.platform.startsWith ("linux");
    }

    void UpdateChecker::componentMovedOrResized (juce::Component&, bool, bool wasResized)
    {
        if (wasResized && overlay != nullptr)
            overlay->setBounds (host.getLocalBounds());
    }

    // Replaces whatever job there is. If a job of generation 4 exists, stopJob() raises the
    // counter to 5 and the new job gets 6, so a result the old one posted with 4 is dropped. On
    // false no callback will come, and the caller has to leave the busy state itself.
    bool UpdateChecker::startJob (Work work)
    {
        stopJob();
        ++generation;
        job = std::make_unique<Job> (std::move (work), generation, juce::WeakReference<UpdateChecker> (this));
        job->connection.timeoutMs = config.connectionTimeoutMs;

        if (config.startThread (*job))
            return true;

        job.reset();
        ++generation;
        return false;
    }

    // Waits up to config.stopWaitMs and then returns even if the job is still running. job is
    // empty afterwards, so a second call does nothing. A job that has already finished is disposed
    // of in the same way when the next one starts.
    void UpdateChecker::stopJob()
    {
        if (job == nullptr)
            return;

        // Only atomic flags here; the reaper cancels the stream.
        job->signalThreadShouldExit();
        job->connection.cancelled = true;
        ++generation;
        reap (std::move (job), config.stopWaitMs);
    }

    // Called on the worker thread; f runs later on the message thread. The weak reference and the
    // generation are copied into the message because the job may be gone by then. Both are tested
    // on the message thread, right before f, so a stop that comes after posting still takes
    // effect.
    void UpdateChecker::post (Job& j, std::function<void (UpdateChecker&)> f)
    {
        juce::MessageManager::callAsync ([checker = j.checker, generation = j.generation, f = std::move (f)]
        {
            if (auto* c = checker.get())
                if (c->generation == generation)
                    f (*c);
        });
    }

    void UpdateChecker::fail (const juce::String& title, const juce::String& body)
    {
        errorTitle = title;
        errorBody = body;
        state = failed;
        showCard();
    }

    void UpdateChecker::checkNow()
    {
        if (isBusy (state))
        {
            showCard();
            return;
        }

        const auto version = Version::parse (versionText);

        if (! version.has_value())
        {
            fail (couldNotCheck, "This build's version (" + versionText + ") is not a version number.");
            return;
        }

        // Drops what an earlier check or download left. Releasing heldFolder does not delete the
        // folder, but the sweep of a later download may then remove it.
        release = {};
        installer = {};
        allowedHosts.clear();
        installerPath = juce::File();
        heldFolder.reset();
        state = checking;
        showCard();

        // Copies for the worker: reading members in the lambda would capture this and reach into
        // an object that the message thread may change or destroy meanwhile.
        const auto address = config.listAddress;
        const auto key = config.publicKey;
        const auto localHttp = config.allowLocalHttp;
        const auto platform = config.platform;
        const auto os = config.osVersion;
        const auto product = productKey;
        const auto current = *version;

        const auto started = startJob ([=] (Job& j)
        {
            if (! urlAllowedForManifest (address, localHttp))
            {
                post (j, [] (UpdateChecker& c) { c.fail (couldNotCheck, noAnswerBody ("the update address is not https")); });
                return;
            }

            const auto got = j.connection.get (address, listCapBytes);

            if (j.connection.cancelled || j.threadShouldExit())
                return;

            // A good answer needs both status 200 and no error text. An error text wins as the
            // reason; a plain 404 gives "the update server answered 404".
            if (got.status != 200 || got.err.isNotEmpty())
            {
                const auto reason = got.err.isNotEmpty() ? got.err : "the update server answered " + juce::String (got.status);
                post (j, [reason] (UpdateChecker& c) { c.fail (couldNotCheck, noAnswerBody (reason)); });
                return;
            }

            // Nothing in the list is used before openManifest() has accepted it with the public
            // key; on a refusal only the reason is passed on.
            auto opened = openManifest (got.body, key, localHttp);

            if (opened.refusal != Refusal::none)
            {
                const auto why = opened.why;
                post (j, [why] (UpdateChecker& c)
                {
                    c.fail (couldNotCheck, "The update information could not be verified (" + why + "), so nothing "
                                           "was downloaded. Please get the latest version from the download page.");
                });
                return;
            }

            const auto verdict = evaluate (opened.manifest, product, current, platform, os);
            const auto hosts = opened.manifest.allowedHosts;

            post (j, [verdict, hosts, platform, os] (UpdateChecker& c)
            {
                c.allowedHosts = hosts;
                c.checked (verdict, platform, os);
            });
        });

        if (! started)
            fail (couldNotCheck, noAnswerBody (jobDidNotStart));
    }

    // Turns the verdict into a state on the message thread. A list without this product counts as
    // up to date. A missing installer for the platform and a system that is too old both end in
    // failed, so the card offers the download page.
    void UpdateChecker::checked (const Verdict& verdict, const juce::String& platform, const std::optional<Version>& os)
    {
        release = verdict.release;
        installer = verdict.installer;

        const auto osName = systemNameFor (platform);
        const auto ver = release.version.toString();

        switch (verdict.kind)
        {
            case Verdict::notNewer:
            case Verdict::noProduct:
                state = upToDate;
                break;

            case Verdict::newer:
                state = available;
                break;

            case Verdict::noInstaller:
                errorTitle = "Version " + ver + " is available";
                errorBody = "There is no installer for " + osName + " in this update yet. Please get it from the download page.";
                state = failed;
                break;

            case Verdict::osTooOld:
                errorTitle = "Version " + ver + " needs a newer " + osName;
                // With minOs "12" on a Mac and no known system version: "It needs macOS 12 or
                // later. The version you have keeps working." A known version adds what this
                // computer has.
                errorBody = "It needs " + osName + " " + installer.minOs + " or later"
                          + (os.has_value() ? ", and this computer has " + os->toString() : juce::String())
                          + ". The version you have keeps working.";
                state = failed;
                break;
        }

        showCard();
    }

    void UpdateChecker::primaryClicked()
    {
        switch (state)
        {
            case checking:
            case downloading:
            case verifying:
                close();
                break;

            case available:
                startDownload();
                break;

            case readyToInstall:
                openInstaller();
                break;

            case failed:
                if (openDownloadPage())
                    hideCard();
                break;

            default:
                hideCard();
                break;
        }
    }

    // Closing a card that is ready to install touches neither installerPath nor heldFolder; the
    // hold on the folder lasts until the next check or download, or the end of this object.
    void UpdateChecker::close()
    {
        if (isBusy (state))
            stopJob();

        hideCard();
    }

    // configure() runs with the hidden state so that the texts and buttons of the last state are
    // cleared, not just covered. The overlay itself is kept for the next showCard().
    void UpdateChecker::hideCard()
    {
        state = hidden;

        if (overlay != nullptr)
        {
            overlay->configure();
            overlay->setVisible (false);
        }
    }

    void UpdateChecker::showCard()
    {
        if (state == hidden)
        {
            hideCard();
            return;
        }

        if (overlay == nullptr)
        {
            overlay = std::make_unique<Overlay> (*this);

            if (lookAndFeel != nullptr)
                overlay->setLookAndFeel (lookAndFeel);

            host.addChildComponent (overlay.get());
            overlay->setBounds (host.getLocalBounds());
        }

        // Made visible before configure(), which takes the keyboard focus only when the card is
        // showing. toFront (false) does not ask for the focus itself.
        overlay->setVisible (true);
        overlay->toFront (false);
        overlay->configure();
    }

    void UpdateChecker::startDownload()
    {
        // Decided here, where allowedHosts can be read; the worker gets only the answer and
        // reports a refusal like its other failures.
        const auto allowed = urlAllowed (installer.url, allowedHosts, config.allowLocalHttp);
        progress = 0.0;
        downloaded = 0;
        installerPath = juce::File();
        heldFolder.reset();   // this checker's own earlier download is swept like any other
        state = downloading;
        showCard();

        const auto inst = installer;
        const auto product = productKey;
        const auto version = release.version;
        const auto platform = config.platform;

        const auto started = startJob ([=] (Job& j)
        {
            if (! allowed)
            {
                post (j, [] (UpdateChecker& c) { c.fail ("Download refused", "The installer's address is not one we trust."); });
                return;
            }

            deleteEarlierDownloads (product);

            juce::String why;
            const auto held = makeHeldDownloadFolder (product, &why);

            if (held == nullptr)
            {
                post (j, [why] (UpdateChecker& c) { c.fail (downloadDidNotFinish, downloadErrorBody (why)); });
                return;
            }

            const auto file = held->folder.getChildFile (installerFileName (product, version, platform));

            // The name is built from the product, version and platform strings. A separator or
            // ".." in it could put the file elsewhere, so it has to lie directly in the held
            // folder.
            if (file.getParentDirectory() != held->folder)
            {
                deleteDownloadFolder (held->folder);
                post (j, [] (UpdateChecker& c) { c.fail (downloadDidNotFinish, downloadErrorBody ("the installer's name is not usable")); });
                return;
            }

            ProgressThrottle throttle (juce::Time::getMillisecondCounter());
            const auto size = inst.size;

            const auto got = j.connection.download (inst.url, file, size, [&] (juce::int64 bytes)
            {
                if (j.threadShouldExit())
                    return false;

                if (throttle.shouldReport (juce::Time::getMillisecondCounter(), bytes, size))
                {
                    post (j, [bytes, size] (UpdateChecker& c)
                    {
                        c.downloaded = bytes;
                        // 25000000 of 100000000 bytes gives 0.25, shown as "25%"; a size of 0 is
                        // kept out of the division.
                        c.progress = size > 0 ? (double) bytes / (double) size : 0.0;

                        // Only the bar and its line are refreshed; showCard() would lay out the
                        // card anew and take the focus at each report.
                        if (c.overlay != nullptr)
                            c.overlay->refreshProgress();
                    });
                }

                return true;
            });

            if (j.connection.cancelled || j.threadShouldExit())
            {
                deleteDownloadFolder (held->folder);
                return;
            }

            if (got.status != 200 || got.err.isNotEmpty())
            {
                deleteDownloadFolder (held->folder);
                const auto reason = got.err.isNotEmpty() ? got.err : "the server answered " + juce::String (got.status);
                post (j, [reason] (UpdateChecker& c) { c.fail (downloadDidNotFinish, downloadErrorBody (reason)); });
                return;
            }

            post (j, [] (UpdateChecker& c)
            {
                c.state = verifying;
                c.showCard();
            });

            switch (checkDownload (file, inst, [&j] { return j.threadShouldExit(); }))
            {
                case DownloadCheck::matches:
                    // The message carries held along, so the folder stays held without a break
                    // while the hold passes from the job to heldFolder.
                    post (j, [file, held] (UpdateChecker& c)
                    {
                        c.installerPath = file;
                        c.heldFolder = held;
                        c.state = readyToInstall;
                        c.showCard();
                    });
                    break;

                case DownloadCheck::mismatch:
                    post (j, [] (UpdateChecker& c) { c.hashRefused(); });
                    break;

                case DownloadCheck::cancelled:
                    // checkDownload() deletes only on a mismatch, so a stopped check has to clear
                    // up here.
                    deleteDownloadFolder (held->folder);
                    break;
            }
        });

        if (! started)
            fail (downloadDidNotFinish, downloadErrorBody (jobDidNotStart));
    }

    // Checks the file again right before use, since it may have changed on disk while the card
    // waited for a click. The launch itself happens in installerChecked(). A cancelled check posts
    // nothing and leaves the file where it is.
    void UpdateChecker::openInstaller()
    {
        state = verifying;
        showCard();

        const auto file = installerPath;
        const auto inst = installer;

        const auto started = startJob ([=] (Job& j)
        {
            const auto outcome = checkDownload (file, inst, [&j] { return j.threadShouldExit(); });

            if (outcome != DownloadCheck::cancelled)
                post (j, [matches = outcome == DownloadCheck::matches] (UpdateChecker& c) { c.installerChecked (matches); });
        });

        if (! started)
            fail ("The installer didn't open", "The update job could not start. It is saved at " + file.getFullPathName()
                                               + " -- you can open it from there, or get it from the download page.");
    }

    // Reached through post(), so on the message thread, as launchInstaller() requires. If the
    // hand-over fails, the file is kept and the message names its path; only a mismatch gives up
    // the path and the hold.
    void UpdateChecker::installerChecked (bool matches)
    {
        if (! matches)
        {
            // The worker has already deleted the file and its folder.
            installerPath = juce::File();
            heldFolder.reset();
            hashRefused();
            return;
        }

        const auto path = installerPath.getFullPathName();

        if (handsOverInFileManager())
        {
            // Nothing here runs, opens or unpacks the download: the user replaces the
            // plug-in by hand once the host has quit.
            if (SystemShell::current().revealInFileManager (installerPath))
                state = installerOpen;
            else
                fail ("The file manager didn't open", "The download is saved at " + path
                                                      + " -- you can open it from there, or get it from the download page.");
        }
        else
        {
            const auto error = launchInstaller (installerPath);

            if (error.isNotEmpty())
                fail ("The installer didn't open", error + ". It is saved at " + path
                                                   + " -- you can open it from there, or get it from the download page.");
            else
                state = installerOpen;
        }

        showCard();
    }

    // Shared by the check after the download and the one before opening. By then checkDownload()
    // has deleted the file, as the text says.
    void UpdateChecker::hashRefused()
    {
        fail ("The download could not be verified",
              "It did not match the signed update information, so it was deleted and not opened. Try again, or get "
              "the installer from the download page.");
    }

    bool UpdateChecker::openDownloadPage()
    {
        const auto address = release.page.startsWith ("https://") ? release.page : config.website;

        if (SystemShell::current().openInBrowser (address))
            return true;

        // The card stays, so the user still learns where to go.
        const auto hint = "Open " + address + " in your browser.";

        // A second failed click must not add the same sentence again.
        if (! errorBody.endsWith (hint))
            errorBody = errorBody + " " + hint;

        showCard();
        return false;
    }
}
