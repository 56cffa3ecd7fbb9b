#pragma once

#include "update/UpdateList.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Where installers are downloaded, what they are called, and their SHA-256.

namespace kelvara::update
{
    /** Returns true when long work should stop (the job was cancelled). */
    using ShouldStop = std::function<bool()>;

    /** The folder "Kelvara Updates", created if missing: on Linux in the user's cache folder
        ($XDG_CACHE_HOME when it is an absolute path, else ~/.cache), elsewhere in the
        user's temporary folder. It is made private to the user (mode 0700) and used only
        when it is a real directory owned by the user; a link or someone else's folder is
        never followed. Returns File() when the folder cannot be used, with the reason in
        `why` if given. */
    juce::File downloadsFolder (juce::String* why = nullptr);

    /** A new, existing, empty folder for one download inside `downloadsFolder`: the product
        key, "-" and a random 64-bit number in lower-case hex. File() on failure, with the
        reason in `why` if given (the download then fails with that reason). */
    juce::File makeDownloadFolder (const juce::String& productKey, juce::String* why = nullptr);

    /** A download folder that sweeps leave alone while this object lives: another checker
        in the same process (another plug-in instance) may be downloading into it or have a
        verified installer waiting there. Releasing it does not delete the folder. */
    class HeldDownloadFolder
    {
    public:
        explicit HeldDownloadFolder (juce::File folder);
        ~HeldDownloadFolder();

        const juce::File folder;

        JUCE_DECLARE_NON_COPYABLE (HeldDownloadFolder)
    };

    /** `makeDownloadFolder`, held from sweeps from the moment it exists. Null on failure,
        with the reason in `why` if given. */
    std::shared_ptr<const HeldDownloadFolder> makeHeldDownloadFolder (const juce::String& productKey,
                                                                      juce::String* why = nullptr);

    /** Deletes every earlier download folder of this product ("<productKey>-*") that is not
        held; links are removed, never followed. */
    void deleteEarlierDownloads (const juce::String& productKey);

    /** Deletes one download folder, but only one that lies inside `downloadsFolder`. */
    bool deleteDownloadFolder (const juce::File& folder);

    /** "<product>-<version>.pkg" for a platform key starting with "mac",
        "<product>-<version>-<platform>" for one starting with "linux" (no system installer
        runs it), otherwise "<product>-<version>-Setup.exe". */
    juce::String installerFileName (const juce::String& productKey, const Version& version,
                                    const juce::String& platform);

    /** The SHA-256 of the file's bytes as 64 lower-case hex digits; empty when the file
        cannot be read or `shouldStop` (asked once per piece read) says stop. */
    juce::String sha256Of (const juce::File& file, const ShouldStop& shouldStop = {});

    enum class DownloadCheck
    {
        matches,      // the file has the signed size and SHA-256
        mismatch,     // it does not (or is missing): its download folder has been deleted
        cancelled     // the check was stopped; nothing was deleted
    };

    /** Checks a downloaded installer against the signed list before it is trusted or opened;
        a file that does not match is deleted together with its download folder. */
    DownloadCheck checkDownload (const juce::File& file, const Installer& installer,
                                 const ShouldStop& shouldStop = {});
}
