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

        /** The connection time-out; also how long a reply may arrive slower than 100 bytes
            per second before it counts as broken off. Set before the first request. */
        int timeoutMs = connectionTimeoutMs;

        /** Starts a GET request; true when the reply (status 200) may be read from `stream`. */
        bool open (const juce::String& url, const juce::String& headers, Got& got);

        /** Fetches a reply of at most `cap` bytes into memory. A reply that breaks off
            (shorter than its announced length, or ended by an error of the stream) is
            refused with `brokenOffText`. */
        Got get (const juce::String& url, int cap);

        /** Streams a reply of exactly `expected` bytes into `file`, calling `progress` (may
            be empty) after each piece written. A partial file is left for the caller. */
        Got download (const juce::String& url, const juce::File& file, juce::int64 expected,
                      const Progress& progress);

        /** Stops the connection for good from any thread: a blocked read returns at once and
            every later request ends with "cancelled". */
        void cancel();

        static constexpr int connectionTimeoutMs = 20000;

        /** The reasons of a failed request that checkers show in their own words. */
        static constexpr const char* noAnswerText = "no answer from the update server (are you online?)";
        static constexpr const char* brokenOffText = "the connection broke off before the reply was complete";
        static constexpr int listPieceBytes = 16384;
        static constexpr int downloadPieceBytes = 65536;

    private:
        void releaseStream();

        /** After the last read: whether the reply ended before its announced length or with
            an error of the stream (a connection reset, or too slow for too long). */
        bool brokeOff (juce::int64 received) const;

        JUCE_DECLARE_NON_COPYABLE (Connection)
    };
}
