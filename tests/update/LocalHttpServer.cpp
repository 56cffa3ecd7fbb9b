/*
 * Runs a small HTTP server on one background thread, which the constructor starts and the
 * destructor stops and joins. The thread accepts a connection, reads the request head, records it,
 * asks the handler for a reply and sends that with the delays, false length or reset it asks for.
 * Connections are served one after another, so a slow reply holds up the next client. Socket waits
 * are short polls, so that the thread can notice the stop flag and the deadline. The mutex guards
 * the recorded requests, which tests read from their own thread.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace kelvara::update::testing
{
    namespace
    {
        // Codes not listed, such as 206, go out with the word "Status"; clients go by the number.
        const char* reasonFor (int status)
        {
            switch (status)
            {
                case 200: return "OK";
                case 302: return "Found";
                case 404: return "Not Found";
                default:  return "Status";
            }
        }
    }

    LocalHttpServer::LocalHttpServer (Handler h, int maxReq, int lifetimeMs)
        : handler (std::move (h)), maxRequests (maxReq),
          deadline (juce::Time::getMillisecondCounter() + (juce::uint32) lifetimeMs)
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;   // any free port

        socklen_t length = sizeof (address);

        // Port 0 lets the system choose, so getsockname must follow bind to learn the real port.
        // On failure no thread starts and port() stays 0, which is how a test can tell.
        if (listener < 0
            || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 8) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;

        boundPort = ntohs (address.sin_port);
        // Started last, since run() uses the listener and the other members at once.
        thread = std::thread ([this] { run(); });
    }

    LocalHttpServer::~LocalHttpServer()
    {
        // Must be set before the join, or the thread would go on until its request limit or
        // deadline.
        stopping = true;

        if (thread.joinable())
            thread.join();

        // Closed only after the join, because run() polls this descriptor until it ends.
        if (listener >= 0)
            ::close (listener);
    }

    juce::String LocalHttpServer::url (const std::string& path) const
    {
        return "http://127.0.0.1:" + juce::String (boundPort) + juce::String (path);
    }

    std::vector<std::string> LocalHttpServer::targets() const
    {
        // Returns a copy made under the lock, as the server thread may be adding to the list.
        std::lock_guard<std::mutex> g (mutex);
        return seenTargets;
    }

    std::vector<std::string> LocalHttpServer::heads() const
    {
        std::lock_guard<std::mutex> g (mutex);
        return seenHeads;
    }

    // Sleeps in 5 ms steps so that a long pause can be cut short; false means the server is
    // stopping or past its deadline, and the reply should be given up.
    bool LocalHttpServer::pause (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (stopping || juce::Time::getMillisecondCounter() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return true;
    }

    void LocalHttpServer::run()
    {
        for (int served = 0; served < maxRequests && ! stopping;)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                break;

            pollfd p { listener, POLLIN, 0 };

            // A wait of at most 20 ms, after which the loop looks at the stop flag and deadline
            // again.
            if (::poll (&p, 1, 20) <= 0)
                continue;

            const int client = ::accept (listener, nullptr, nullptr);

            if (client < 0)
                continue;

            serve (client);
            ::close (client);
            // Counts each accepted connection, even one that closed without sending a request;
            // timeouts and failed accepts do not count.
            ++served;
        }
    }

    bool LocalHttpServer::sendAll (int client, const char* data, size_t size)
    {
        while (size > 0)
        {
            if (stopping)
                return false;

            pollfd p { client, POLLOUT, 0 };

            if (::poll (&p, 1, 20) <= 0)
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;

                continue;
            }

            // MSG_NOSIGNAL turns a write to a closed connection into an error here; without it
            // SIGPIPE could end the whole test process.
            const auto n = ::send (client, data, size, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            // send may take only part of the data, so the rest goes out in the next round.
            data += n;
            size -= (size_t) n;
        }

        return true;
    }

    void LocalHttpServer::serve (int client)
    {
        // Read the request head (the server ignores any request body).
        std::string head;
        char buffer[4096];

        // The blank line may arrive split over two reads, so the whole head is searched each time.
        // The size limit ends the loop for a client that never sends one.
        while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536)
        {
            pollfd p { client, POLLIN, 0 };

            if (::poll (&p, 1, 20) <= 0)
            {
                if (stopping || juce::Time::getMillisecondCounter() > deadline)
                    return;

                continue;
            }

            const auto n = ::recv (client, buffer, sizeof (buffer), 0);

            if (n <= 0)
                return;

            head.append (buffer, (size_t) n);
        }

        // Also drops body bytes that came in with the head. If no blank line was found, find gives
        // npos and all of the text is kept.
        head = head.substr (0, head.find ("\r\n\r\n"));
        const auto firstSpace = head.find (' ');
        const auto secondSpace = head.find (' ', firstSpace + 1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4:
        // "/a".
        const auto target = firstSpace == std::string::npos ? std::string()
                                                            : head.substr (firstSpace + 1, secondSpace - firstSpace - 1);

        {
            // Recorded before the reply, so a client that has its answer will find its request in
            // targets(). The lock is released before the handler runs, so the handler may call
            // targets() too.
            std::lock_guard<std::mutex> g (mutex);
            seenTargets.push_back (target);
            seenHeads.push_back (head);
        }

        // Runs on the server thread, so data the handler shares with the test needs its own
        // protection.
        const auto reply = handler (target);
        // A declared 20 with a body of 10 bytes announces 20 and closes after 10, like a download
        // cut short.
        const auto length = reply.declaredLength >= 0 ? reply.declaredLength : (long long) reply.body.size();

        std::string out = "HTTP/1.1 " + std::to_string (reply.status) + " " + reasonFor (reply.status) + "\r\n";
        if (reply.announceLength)
            out += "Content-Length: " + std::to_string (length) + "\r\n";

        out += "Connection: close\r\n";

        for (const auto& line : reply.headers)
            out += line + "\r\n";

        out += "\r\n";

        if (! sendAll (client, out.data(), out.size()))
            return;

        // Never 0, which would keep the loop below from advancing. A body of 10 bytes with pieces
        // of 4 goes out as 4, 4 and 2.
        const auto piece = reply.pieceBytes > 0 ? reply.pieceBytes : std::max<size_t> (reply.body.size(), 1);

        for (size_t at = 0; at < reply.body.size(); at += piece)
        {
            if (! sendAll (client, reply.body.data() + at, std::min (piece, reply.body.size() - at)))
                return;

            // The pause also follows the last piece, before any hold.
            if (reply.pauseMs > 0 && ! pause (reply.pauseMs))
                return;
        }

        if (reply.holdBeforeCloseMs > 0)
            pause (reply.holdBeforeCloseMs);

        // Only sets the option; the reset itself is sent when run() closes the socket after this
        // returns.
        if (reply.resetAfterBody)
        {
            // Closing with a zero linger time sends a reset, as a dropped connection does.
            const linger abort { 1, 0 };
            ::setsockopt (client, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        }
    }
}
