#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::update::testing
{
    /** What the test server sends for one request. */
    struct HttpReply
    {
        int status = 200;
        std::vector<std::string> headers;   // extra header lines, without line ends
        std::string body;
        long long declaredLength = -1;      // Content-Length to announce; -1: the body's size
        size_t pieceBytes = 0;              // send the body in pieces of this size (0: at once)
        int pauseMs = 0;                    // pause after each piece (a slow server)
        int holdBeforeCloseMs = 0;          // keep the connection open after the body
        bool announceLength = true;         // false: no Content-Length, the close ends the body
        bool resetAfterBody = false;        // end with a connection reset instead of a close
    };

    /** A tiny HTTP/1.1 server on 127.0.0.1 at a free port, for tests only. It answers one
        request per connection, serves at most `maxRequests` requests, and stops by itself
        after `lifetimeMs` or when destroyed, whichever comes first. */
    class LocalHttpServer
    {
    public:
        using Handler = std::function<HttpReply (const std::string& target)>;

        explicit LocalHttpServer (Handler handler, int maxRequests = 8, int lifetimeMs = 20000);
        ~LocalHttpServer();

        int port() const noexcept { return boundPort; }
        juce::String url (const std::string& path) const;

        /** The request targets served so far, and each request's head (request line and
            header lines), in order. */
        std::vector<std::string> targets() const;
        std::vector<std::string> heads() const;

    private:
        void run();
        void serve (int client);
        bool sendAll (int client, const char* data, size_t size);
        bool pause (int ms);

        Handler handler;
        int maxRequests;
        juce::uint32 deadline;
        int listener = -1;
        int boundPort = 0;
        std::atomic<bool> stopping { false };
        mutable std::mutex mutex;
        std::vector<std::string> seenTargets, seenHeads;
        std::thread thread;
    };
}
