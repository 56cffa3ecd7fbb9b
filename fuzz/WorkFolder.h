#pragma once

// A folder of the process's own for fuzz targets that need files: made on first use under
// the temporary folder and removed when the process exits. A worker that ends without
// exiting (a crash or a timeout ends it at once) cannot remove its own, so a process that
// exits also removes the folders of processes that are gone.
#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

namespace fuzzwork
{
inline const char* const prefix = "skelder-fuzz-";

inline juce::File folderOf (pid_t pid)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + juce::String (pid));
}

inline bool running (pid_t pid) { return ::kill (pid, 0) == 0 || errno != ESRCH; }

inline void removeFolders()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (const auto& entry : juce::RangedDirectoryIterator (temp, false, juce::String (prefix) + "*", juce::File::findDirectories))
    {
        const auto digits = entry.getFile().getFileName().fromFirstOccurrenceOf (prefix, false, false);
        const auto pid = (pid_t) digits.getLargeIntValue();
        if (digits.containsOnly ("0123456789") && pid > 0 && (pid == ::getpid() || ! running (pid)))
            entry.getFile().deleteRecursively();
    }
}

// Removes the folders at this process's exit; once per process. Targets call it from
// LLVMFuzzerInitialize too, so that the parent of a fork-mode run, which runs no inputs
// and outlives its workers, removes what they left.
inline void removeFoldersAtExit()
{
    static const bool registered = std::atexit (removeFolders) == 0;
    juce::ignoreUnused (registered);
}

// This process's folder, made if missing.
inline const juce::File& folder()
{
    // Never destroyed: the exit handler may run after static objects are gone.
    static const auto* made = [] {
        removeFoldersAtExit();
        auto* f = new juce::File (folderOf (::getpid()));
        f->createDirectory();
        return f;
    }();
    return *made;
}
} // namespace fuzzwork
