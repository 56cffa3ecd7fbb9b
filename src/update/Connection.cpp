/*
 * Runs HTTP requests on a worker thread while another thread may stop them. Both get and download
 * go through open, which creates the stream, connects and fills in the status or a reason; they
 * then read in pieces, ask brokeOff about the ending and release the stream. The stream pointer
 * changes only under the lock, though reads use it without. Nothing here clears the cancelled
 * flag, so a stopped connection stays stopped.
 */
#include "update/Connection.h"

namespace kelvara::update
{
    namespace
    {
        const char* const cancelledText = "cancelled";
    }

    Connection::~Connection()
    {
        releaseStream();
    }

    void Connection::cancel()
    {
        // The flag goes up before the lock is taken: open either sees it in its check under the
        // lock, or has already stored a stream for this call to cancel.
        cancelled = true;

        const juce::ScopedLock sl (lock);

        if (stream != nullptr)
            stream->cancel();
    }

    void Connection::releaseStream()
    {
        std::unique_ptr<juce::WebInputStream> old;

        {
            const juce::ScopedLock sl (lock);
            // Once moved out, the stream is beyond the reach of cancel, and its destructor runs
            // after the lock is dropped, so a slow close holds up no cancelling thread.
            old = std::move (stream);
        }
    }

    bool Connection::open (const juce::String& url, const juce::String& headers, Got& got)
    {
        if (cancelled)
        {
            got.err = cancelledText;
            return false;
        }

        juce::WebInputStream* request = nullptr;

        {
            const juce::ScopedLock sl (lock);

            stream = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
            stream->withConnectionTimeout (timeoutMs)
                   .withNumRedirectsToFollow (0);   // the framework would follow five

            if (headers.isNotEmpty())
                stream->withExtraHeaders (headers);

            if (cancelled)
                stream->cancel();

            request = stream.get();
        }

        // Only this thread replaces or releases `stream`, so `request` stays valid here
        // without the lock, and a cancel from another thread can interrupt the connect.
        if (request->connect (nullptr))
        {
            got.status = request->getStatusCode();

            // A reply that broke off after its status line is read as far as it came, and
            // the read tells it apart from one that never came.
            if (cancelled)
                got.err = cancelledText;
            else if (request->isError() && got.status != 200)
                got.err = noAnswerText;
            else if (got.status != 200)
                got.err = "the update server answered " + juce::String (got.status);
        }
        else
        {
            got.status = 0;
            got.err = cancelled ? cancelledText : noAnswerText;
        }

        if (got.err.isEmpty())
            return true;

        releaseStream();
        return false;
    }

    bool Connection::brokeOff (juce::int64 received) const
    {
        // A negative length means none was announced, so only a stream error counts then. With
        // 1000 bytes announced, 600 received is a broken reply.
        const auto announced = stream->getTotalLength();
        return stream->isError() || (announced >= 0 && received < announced);
    }

    Connection::Got Connection::get (const juce::String& url, int cap)
    {
        Got got;

        if (! open (url, "Cache-Control: no-cache\r\n", got))
            return got;

        juce::HeapBlock<char> piece ((size_t) listPieceBytes);

        while (! cancelled)
        {
            const auto n = stream->read (piece.get(), listPieceBytes);

            if (n <= 0)
                break;

            got.body.append (piece.get(), (size_t) n);

            // The piece is appended before this check: with a cap of 20000, two full pieces leave
            // 32768 bytes in the body beside the error. A negative cap counts as 0.
            if (got.body.getSize() > (size_t) juce::jmax (0, cap))
            {
                got.err = "the reply was too large";
                break;
            }
        }

        if (got.err.isEmpty() && ! cancelled && brokeOff ((juce::int64) got.body.getSize()))
            got.err = brokenOffText;

        releaseStream();

        if (cancelled)
            got.err = cancelledText;

        return got;
    }

    Connection::Got Connection::download (const juce::String& url, const juce::File& file,
                                          juce::int64 expected, const Progress& progress)
    {
        Got got;

        if (! open (url, {}, got))
            return got;

        // JUCE opens an existing file at its end, so old contents would stay in front of the new
        // download.
        if (file.exists())
            file.deleteFile();

        juce::FileOutputStream out (file, 16384);

        if (out.failedToOpen())
        {
            releaseStream();
            got.err = "could not write to " + file.getParentDirectory().getFullPathName();
            return got;
        }

        juce::HeapBlock<char> piece ((size_t) downloadPieceBytes);
        juce::int64 total = 0;

        while (! cancelled)
        {
            const auto n = stream->read (piece.get(), downloadPieceBytes);

            if (n <= 0)
                break;

            total += n;

            // Checked before the write, so the file never grows past the expected size: with
            // 100000 expected, pieces of 65536 and 34464 pass and one more byte stops the loop.
            if (total > expected)
            {
                got.err = "the download is larger than the update list says";
                break;
            }

            if (! out.write (piece.get(), (size_t) n))
            {
                got.err = "could not write the download (is the disk full?)";
                break;
            }

            if (progress && ! progress (total))
                cancelled = true;
        }

        // The output is buffered: a failure to write its last piece shows only here.
        out.flush();

        if (got.err.isEmpty() && out.getStatus().failed())
            got.err = "could not write the download (is the disk full?)";

        // brokeOff reads the stream, so it must be asked before the release.
        const auto brokenOff = got.err.isEmpty() && ! cancelled && brokeOff (total);
        releaseStream();

        // A cancel replaces any earlier reason, and a wrong byte count is reported with its
        // numbers ahead of the general text.
        if (cancelled)
            got.err = cancelledText;
        else if (total != expected && got.err.isEmpty())
            got.err = "the download stopped part way (" + juce::String (total) + " of "
                        + juce::String (expected) + " bytes)";
        else if (brokenOff)
            got.err = brokenOffText;   // every byte the list names came, but not the whole reply

        return got;
    }
}
