#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kelvara::update
{
    /** One job's cancellable HTTP connection: fetches the update list into memory or streams
        an installer into a file. Redirects are never followed. The address policy is the
        caller's: a connection contacts whatever it is given.

        Cancelling from another thread: set `cancelled`, then, holding `lock`, cancel
        `stream` if there is one (which `cancel()` does). The worker creates and releases
        `stream` only while holding `lock`, so a stream is never cancelled while it is
        being destroyed. */
    class Connection
    {
    public:
        struct Got
        {
            int status = 0;            // the HTTP status; 0 when no connection was made
            juce::MemoryBlock body;    // the reply (get only)
            juce::String err;          // empty on success, otherwise the reason in words
        };

        /** Progress of a download: the bytes written so far; return false to stop. */
        using Progress = std::function<bool (juce::int64)>;

        Connection() = default;
        ~Connection();

        juce::CriticalSection lock;
        std::unique_ptr<juce::WebInputStream> stream;
        std::atomic<bool> cancelled { false };

        /** Starts a GET request; true when the reply (status 200) may be read from `stream`. */
        bool open (const juce::String& url, const juce::String& headers, Got& got);

        /** Fetches a reply of at most `cap` bytes into memory. */
        Got get (const juce::String& url, int cap);

        /** Streams a reply of exactly `expected` bytes into `file`, calling `progress` (may
            be empty) after each piece written. A partial file is left for the caller. */
        Got download (const juce::String& url, const juce::File& file, juce::int64 expected,
                      const Progress& progress);

        /** Stops the connection for good from any thread: a blocked read returns at once and
            every later request ends with "cancelled". */
        void cancel();

        static constexpr int connectionTimeoutMs = 20000;
        static constexpr int listPieceBytes = 16384;
        static constexpr int downloadPieceBytes = 65536;

    private:
        void releaseStream();

        JUCE_DECLARE_NON_COPYABLE (Connection)
    };
}
