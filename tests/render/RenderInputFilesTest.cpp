#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "RenderTool.h"

// Inputs the offline host must not trust: FLAC and Ogg files of unknown or false length,
// decoder errors and cut files of every format, special files, oversized state and MIDI
// files. Every run is bounded in time, so a render without end fails the test.

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    using skld::test::renderWithin;

    constexpr double bound = 60.0; // seconds: far beyond any of these renders

    struct RenderInputFiles : skld::test::RenderFolder
    {
        // One second of a tone at 44.1 kHz (three for Ogg, whose pages are larger), in the
        // given format, as the bytes of the file.
        Bytes encoded (int format, int seconds = 1)
        {
            const auto file = dir.getChildFile ("source");
            SF_INFO info {};
            info.samplerate = 44100;
            info.channels = 1;
            info.format = format;
            auto* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
            EXPECT_NE (f, nullptr) << sf_strerror (nullptr);
            if (f == nullptr)
                return {};
            std::vector<float> tone ((size_t) (44100 * seconds));
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = 0.4f * (float) std::sin (0.02 * (double) i) * (float) (1.0 + 0.5 * std::sin (1.0e-4 * (double) i * (double) i));
            sf_writef_float (f, tone.data(), (sf_count_t) tone.size());
            sf_close (f);
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            file.deleteFile();
            const auto* p = static_cast<const std::uint8_t*> (data.getData());
            return Bytes (p, p + data.getSize());
        }

        void write (const juce::String& name, const Bytes& bytes)
        {
            ASSERT_TRUE (dir.getChildFile (name).replaceWithData (bytes.data(), bytes.size()));
        }

        sf_count_t framesIn (const juce::String& name)
        {
            SF_INFO info {};
            auto* f = sf_open (path (name.toRawUTF8()).toRawUTF8(), SFM_READ, &info);
            if (f == nullptr)
                return -1;
            sf_close (f);
            return info.frames;
        }

        int hiddenFiles() const { return dir.findChildFiles (juce::File::findFiles, false, ".*").size(); }
    };

    // FLAC's STREAMINFO follows "fLaC" and a 4-byte block header; its 36-bit total sample
    // count is the low 4 bits of byte 21 and bytes 22 to 25 of the file.
    Bytes withTotalSamples (Bytes flac, std::uint64_t total)
    {
        flac[21] = (std::uint8_t) ((flac[21] & 0xf0) | ((total >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            flac[(size_t) (22 + i)] = (std::uint8_t) (total >> (24 - 8 * i));
        return flac;
    }

    Bytes cut (Bytes b, size_t size)
    {
        b.resize (size);
        return b;
    }
}

// Each file: the verdict (refused, or rendered with how many frames) and the one line said.
TEST_F (RenderInputFiles, DamagedAndUnknownLengthFilesOfEveryFormat)
{
    const auto flac = encoded (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const auto ogg = encoded (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 3);
    const auto wav = encoded (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto aiff = encoded (SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    ASSERT_FALSE (flac.empty() || ogg.empty() || wav.empty() || aiff.empty());

    auto lostSync = flac;
    for (size_t i = lostSync.size() / 2; i < lostSync.size() / 2 + 64; ++i)
        lostSync[i] = 0x55;
    // STREAMINFO alone (the last metadata block), total samples 0, no frames: 42 bytes.
    auto headerOnly = cut (withTotalSamples (flac, 0), 42);
    headerOnly[4] |= 0x80;

    struct Row
    {
        const char* name;
        Bytes bytes;
        bool rendered;
        const char* says;   // in the one line of output; empty: nothing is said
        sf_count_t frames;  // written when rendered; -1: some, fewer than the source's
        sf_count_t whole = 44100;
    };
    const Row rows[] = {
        // A streaming encoder's FLAC: no length in the header, the whole audio is there.
        { "unknown-length.flac", withTotalSamples (flac, 0), true, "", 44100 },
        { "header-only.flac", headerOnly, false, "holds no audio", 0 },
        { "claims-too-much.flac", withTotalSamples (flac, 0xfffffffffULL), true, "the header gives 68719476735 frames", 44100 },
        { "lost-sync.flac", lostSync, true, "flac decoder lost sync", -1 },
        { "cut.flac", cut (flac, flac.size() / 2), true, "flac decoder lost sync", -1 },
        { "cut-by-one-byte.ogg", cut (ogg, ogg.size() - 1), true, "its length cannot be read: cut short", -1, 3 * 44100 },
        { "cut-in-first-pages.ogg", cut (ogg, ogg.size() * 3 / 10), false, "no audio could be decoded", 0 },
        { "cut-in-headers.ogg", cut (ogg, ogg.size() / 20), false, "header is damaged", 0 },
        { "cut.wav", cut (wav, wav.size() / 2), true, "shorter than its header says", -1 },
        { "cut.aiff", cut (aiff, aiff.size() / 2), true, "shorter than its header says", -1 },
    };

    for (const auto& row : rows)
        for (const auto rate : { "", "48000" })
        {
            SCOPED_TRACE (juce::String (row.name) + " " + rate);
            write (row.name, row.bytes);
            dir.getChildFile ("out.wav").deleteFile();

            juce::StringArray args { path (row.name), "-o", path ("out.wav"), "--set", "mix=0" };
            if (*rate != 0)
                args.addArray ({ "--rate", rate });
            const auto r = renderWithin (bound, args);
            ASSERT_FALSE (r.timedOut) << r.output;

            const auto lines = juce::StringArray::fromLines (r.output.trimEnd());
            if (*row.says == 0)
                EXPECT_TRUE (r.output.isEmpty()) << r.output;
            else
            {
                EXPECT_EQ (lines.size(), 1) << r.output;
                EXPECT_TRUE (r.output.startsWith ("skelder-render: ")) << r.output;
                EXPECT_TRUE (r.output.contains (row.says)) << r.output;
            }

            if (row.rendered)
            {
                EXPECT_EQ (r.exitCode, 0) << r.output;
                const auto frames = framesIn ("out.wav");
                const auto atRate = [&] (sf_count_t n) { return *rate == 0 ? n : (sf_count_t) std::floor ((double) n * 48000.0 / 44100.0); };
                if (row.frames >= 0)
                    EXPECT_EQ (frames, atRate (row.frames));
                else
                    EXPECT_TRUE (frames > 0 && frames < atRate (row.whole)) << frames;
                // A decoder that stopped early says where.
                if (juce::String (row.says).isNotEmpty() && row.frames < 0 && ! juce::String (row.says).contains ("header says"))
                {
                    EXPECT_TRUE (r.output.contains ("its audio stops at ")) << r.output;
                }
            }
            else
            {
                EXPECT_NE (r.exitCode, 0) << r.output;
                EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
            }
            EXPECT_EQ (hiddenFiles(), 0);
        }
}

// Where a decoder stops, the warning says so in seconds and frames, and the output holds
// exactly the audio before it.
TEST_F (RenderInputFiles, LostSyncRendersTheAudioBeforeItAndSaysWhere)
{
    auto flac = encoded (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    for (size_t i = flac.size() / 2; i < flac.size() / 2 + 64; ++i)
        flac[i] = 0x55;
    write ("in.flac", flac);

    // What libsndfile decodes before the error.
    SF_INFO info {};
    auto* f = sf_open (path ("in.flac").toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (f, nullptr);
    std::vector<float> samples (44100);
    sf_count_t decoded = 0;
    for (sf_count_t got; (got = sf_readf_float (f, samples.data() + decoded, 44100 - decoded)) > 0;)
        decoded += got;
    sf_close (f);
    ASSERT_GT (decoded, 0);
    ASSERT_LT (decoded, 44100);

    const auto r = renderWithin (bound, { path ("in.flac"), "-o", path ("out.wav"), "--set", "mix=0", "--block", "1000" });
    ASSERT_FALSE (r.timedOut);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("its audio stops at " + juce::String ((double) decoded / 44100.0, 3) + " s (frame "
                                    + juce::String ((juce::int64) decoded) + "; flac decoder lost sync)"))
        << r.output;

    SF_INFO out {};
    auto* o = sf_open (path ("out.wav").toRawUTF8(), SFM_READ, &out);
    ASSERT_NE (o, nullptr);
    std::vector<float> rendered ((size_t) out.frames);
    sf_readf_float (o, rendered.data(), out.frames);
    sf_close (o);
    ASSERT_EQ (out.frames, decoded);
    for (sf_count_t i = 0; i < decoded; ++i)
        ASSERT_NEAR (rendered[(size_t) i], samples[(size_t) i], 1.0e-6) << i;

    // With --seconds the render keeps its length: silence after the stop.
    const auto longer = renderWithin (bound, { path ("in.flac"), "-o", path ("long.wav"), "--set", "mix=0", "--seconds", "2" });
    ASSERT_FALSE (longer.timedOut);
    EXPECT_EQ (longer.exitCode, 0) << longer.output;
    EXPECT_TRUE (longer.output.contains ("flac decoder lost sync")) << longer.output;
    EXPECT_EQ (framesIn ("long.wav"), 88200);
}

// A named pipe or a device as any input is refused at once, never opened for reading.
TEST_F (RenderInputFiles, SpecialFilesAsInputsAreRefusedAtOnce)
{
    const auto fifo = path ("pipe");
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);

    struct Special
    {
        juce::String file;
        const char* kind;
    };
    const Special specials[] = { { fifo, "it is a named pipe" }, { "/dev/zero", "it is a device" } };
    const char* options[] = { "INPUT", "--state-in", "--midi", "--preset-in" };

    for (const auto& special : specials)
        for (const auto* option : options)
        {
            SCOPED_TRACE (special.file + " as " + option);
            juce::StringArray args { "-o", path ("out.wav"), "--seconds", "0.1" };
            if (juce::String (option) == "INPUT")
                args.insert (0, special.file);
            else
                args.addArray ({ option, special.file });
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto r = renderWithin (20.0, args);
            ASSERT_FALSE (r.timedOut) << r.output;
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
            EXPECT_EQ (r.exitCode, 1) << r.output;
            EXPECT_EQ (juce::StringArray::fromLines (r.output.trimEnd()).size(), 1) << r.output;
            // The preset functions word their own refusal.
            if (juce::String (option) != "--preset-in")
            {
                EXPECT_TRUE (r.output.contains (special.kind)) << r.output;
            }
            EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
        }
}

// State and MIDI files beyond their limits are refused from their size, unread: the
// files here are sparse, so reading them would take long and show in the time bound.
TEST_F (RenderInputFiles, OversizedStateAndMidiFilesAreRefusedUnread)
{
    const auto sparse = [&] (const char* name, juce::int64 size) {
        juce::FileOutputStream out (dir.getChildFile (name));
        ASSERT_TRUE (out.openedOk());
        out.flush();
        ASSERT_EQ (::truncate (path (name).toRawUTF8(), (off_t) size), 0);
    };
    sparse ("big.state", (juce::int64) std::numeric_limits<int>::max() + 1);
    sparse ("big.mid", 16 * 1024 * 1024 + 1);

    const std::pair<const char*, const char*> rows[] = { { "--state-in", "big.state" }, { "--midi", "big.mid" } };
    for (const auto& [option, name] : rows)
    {
        SCOPED_TRACE (option);
        const auto r = renderWithin (20.0, { "-o", path ("out.wav"), "--seconds", "0.1", option, path (name) });
        ASSERT_FALSE (r.timedOut);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains ("is too large")) << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
    }
}
