// skelder-render: the offline host. Creates the plug-in through createPluginFilter, drives
// it like a host (bus negotiation, preparation, play head, block MIDI, parameter changes)
// and writes the result as a WAV file, block by block.

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unistd.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include "AudioFiles.h"
#include "DemoTrack.h"
#include "Files.h"
#include "TempoMap.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "core/SafeXml.h"
#include "editor/TeskEditor.h"

// Turns a command line into one offline render and a process exit code. run parses the arguments
// into Options, settles where the outputs go, opens the input or the generated track, and only
// then creates and configures the plug-in. Its loop pulls a block of audio, sets FIRE, adds the
// MIDI due, processes and writes, with blocks cut at FIRE edges. Results gather in part files
// beside their targets and are renamed at the end. Errors travel as a thrown Failure that main
// prints, so the unwinding on the way removes part files not yet moved.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    // The limits quoted here are plain text: the editor width range and the defaults are repeated
    // in parseArguments and Options, while the program range is checked against the plug-in's own
    // count. A change there needs a matching change here.
    const char* const usage =
        "usage: skelder-render [INPUT] -o OUTPUT.wav [--program N] [--set ID=VALUE]...\n"
        "                      [--fire START:END]... [--midi FILE.mid] [--bpm X] [--stopped]\n"
        "                      [--rate HZ] [--block N] [--seconds S] [--state-in FILE] [--state-out FILE]\n"
        "                      [--preset-in FILE.skelderpreset] [--preset-out FILE]\n"
        "\n"
        "Renders INPUT (WAV, AIFF, FLAC, Ogg Vorbis..., mono or stereo) through the Skelder Dub Siren Effect.\n"
        "Without INPUT it renders a generated 12 s test track with FIRE held for three bars.\n"
        "  -o FILE            output WAV (24-bit, same channels as the input)\n"
        "  --program N        factory program 0..11, applied before --set\n"
        "  --set ID=VALUE     parameter by id, plain value in its own units (Hz, st, 0..1,\n"
        "                     dB, a choice index or label, 0/1 for switches)\n"
        "  --fire START:END   hold FIRE from START to END seconds (repeatable)\n"
        "  --midi FILE        play the notes and controllers of a Standard MIDI File\n"
        "  --bpm X            host tempo (default 120); --stopped: transport not playing\n"
        "  --rate HZ          sample rate in whole Hz (default: the input's, else 48000); the input is\n"
        "                     resampled when it differs\n"
        "  --block N          host block size (default 512)\n"
        "  --seconds S        length of the output (default: the input's length)\n"
        "  --state-in FILE    load a saved plug-in state first; --state-out FILE saves it after\n"
        "  --preset-in FILE   load a preset file after the state, before --program and --set;\n"
        "                     --preset-out FILE saves the settings as a preset file after\n"
        "  --editor-png FILE  after the render, paint the plug-in's window on the final state\n"
        "                     into a PNG; --editor-width W sets its width (720..1920, default 960)\n";

    // A failure with the message the user sees.
    struct Failure
    {
        // Not derived from std::exception, so main needs a handler of its own for it.
        juce::String message;
    };

    // Being noreturn, it lets callers go on to dereference an optional or pointer right after the
    // check. It throws rather than exits so that destructors run, among them those that remove
    // part files.
    [[noreturn]] void fail (const juce::String& message) { throw Failure { message }; }

    // setStateInformation takes its size as an int: the largest state the plug-in reads.
    constexpr juce::int64 maxStateBytes = std::numeric_limits<int>::max();
    // Far beyond any song's notes; a file larger than this is not read into memory.
    constexpr juce::int64 maxMidiBytes = 16 * 1024 * 1024;

    // Seconds, as typed after --fire; run converts them to samples once the rate is known.
    struct Range
    {
        double start, end;
    };

    // An empty File or an empty optional means the option was not given. A repeated option
    // overwrites the earlier value, except --set and --fire, which add up in the order typed.
    struct Options
    {
        juce::File input, output, midi, stateIn, stateOut, presetIn, presetOut, editorPng;
        int editorWidth = 960;
        std::optional<int> program;
        // Applied in this order, so for a repeated id the last value stands. The pair holds id and
        // value text; neither is checked until the plug-in exists.
        std::vector<std::pair<juce::String, juce::String>> sets;
        std::vector<Range> fires;
        double bpm = 120.0;
        bool playing = true;
        // Left empty rather than defaulted, because the fallback depends on the input: a file's
        // own rate, or 48000 for the generated track.
        std::optional<double> rate;
        int block = 512;
        std::optional<double> seconds;
    };

    // A number that must be the whole argument (no trailing text) and finite.
    std::optional<double> parseNumber (const juce::String& text)
    {
        // Kept in a variable because the raw pointer taken from it below must stay valid until the
        // end pointer has been examined.
        const auto t = text.trim();
        if (t.isEmpty())
            return std::nullopt;
        const auto* start = t.toRawUTF8();
        char* end = nullptr;
        const auto v = std::strtod (start, &end);
        // Three ways to fail: nothing was converted (\"abc\"), text is left over (\"12x\" stops at
        // the x), or the value is infinite or NaN, which includes overflow such as \"1e999\".
        // Callers can therefore compare and round without handling those.
        if (end == start || *end != 0 || ! std::isfinite (v))
            return std::nullopt;
        return v;
    }

    // Both bounds are inclusive. Options whose limits are exclusive, or which need a whole number,
    // add their own test after it or call parseNumber directly.
    double numberArg (const juce::String& option, const juce::String& text, double lo, double hi)
    {
        const auto v = parseNumber (text);
        if (! v || *v < lo || *v > hi)
            fail ("invalid value '" + text + "' for " + option + ": expected a number from "
                  + juce::String (lo) + " to " + juce::String (hi));
        return *v;
    }

    // A relative path is taken from the working directory; an absolute one is used as it stands,
    // which is how getChildFile treats it.
    juce::File fileArg (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    // Splits at the first colon only, so \"1:2:3\" fails because \"2:3\" is not a number. An empty
    // side fails too, and so does \"2:2\", as the end must lie after the start.
    Range parseRange (const juce::String& text)
    {
        const auto colon = text.indexOfChar (':');
        const auto a = colon < 0 ? std::nullopt : parseNumber (text.substring (0, colon));
        const auto b = colon < 0 ? std::nullopt : parseNumber (text.substring (colon + 1));
        if (! a || ! b || *a < 0.0 || *b <= *a)
            fail ("malformed time range '" + text + "' for --fire: expected START:END in seconds, 0 <= START < END");
        return { *a, *b };
    }

    // Checks what can be judged from the text alone; parameter ids, program numbers and file
    // contents wait until run has what it needs to judge them.
    Options parseArguments (const juce::StringArray& args)
    {
        Options o;
        bool haveInput = false, haveOutput = false;
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Moves i on to the value, and the loop's own step then passes it. Call it once per
            // option and keep the result, since a second call would swallow the next argument. arg
            // still refers to the option's name afterwards, so messages can use it.
            const auto value = [&]() -> juce::String {
                if (i + 1 >= args.size())
                    fail ("missing value after " + arg);
                return args[++i];
            };

            if (arg == "-o" || arg == "--output")
            {
                o.output = fileArg (value());
                haveOutput = true;
            }
            else if (arg == "--program")
            {
                const auto text = value();
                const auto v = numberArg (arg, text, 0.0, 1.0e6); // checked against the plug-in later
                // 3.5 is rejected and 3.0 accepted as 3. The upper bound above keeps the cast to
                // int within range.
                if (v != std::floor (v))
                    fail ("invalid value '" + text + "' for --program: expected a program number");
                o.program = (int) v;
            }
            else if (arg == "--set")
            {
                const auto v = value();
                if (! v.containsChar ('='))
                    fail ("malformed --set '" + v + "': expected ID=VALUE");
                // Splits at the first equals sign, so a later one stays in the value. Spaces
                // around either half are dropped.
                o.sets.push_back ({ v.upToFirstOccurrenceOf ("=", false, false).trim(),
                                    v.fromFirstOccurrenceOf ("=", false, false).trim() });
            }
            else if (arg == "--fire")
                o.fires.push_back (parseRange (value()));
            else if (arg == "--midi")
                o.midi = fileArg (value());
            else if (arg == "--bpm")
            {
                const auto text = value();
                const auto v = parseNumber (text);
                // The bounds are exclusive, which is why numberArg is not used. A tempo above zero
                // also matters later, where the length of a bar is found by dividing by it.
                if (! v || ! (*v > 1.0 && *v < 1000.0))
                    fail ("invalid value '" + text + "' for --bpm: expected a tempo above 1 and below 1000");
                o.bpm = *v;
            }
            else if (arg == "--stopped")
                o.playing = false;
            else if (arg == "--rate")
            {
                // Audio files store whole rates: a fraction would be rendered at one rate
                // and played at another.
                const auto text = value();
                const auto v = numberArg (arg, text, 8000.0, 384000.0);
                // With a whole rate, the cast to int when the WAV writer is created loses nothing.
                if (v != std::floor (v))
                    fail ("invalid value '" + text + "' for --rate: expected a whole number of Hz");
                o.rate = v;
            }
            else if (arg == "--block")
            {
                const auto text = value();
                const auto v = numberArg (arg, text, 1.0, 65536.0);
                if (v != std::floor (v))
                    fail ("invalid value '" + text + "' for --block: expected a whole number of samples");
                o.block = (int) v;
            }
            else if (arg == "--seconds")
            {
                const auto text = value();
                const auto v = numberArg (arg, text, 0.0, 3600.0);
                if (v <= 0.0)
                    fail ("invalid value '" + text + "' for --seconds: expected a length above 0");
                o.seconds = v;
            }
            else if (arg == "--state-in")
                o.stateIn = fileArg (value());
            else if (arg == "--state-out")
                o.stateOut = fileArg (value());
            else if (arg == "--preset-in")
                o.presetIn = fileArg (value());
            else if (arg == "--preset-out")
                o.presetOut = fileArg (value());
            else if (arg == "--editor-png")
                o.editorPng = fileArg (value());
            else if (arg == "--editor-width")
            {
                const auto text = value();
                const auto w = parseNumber (text);
                if (! w || *w != std::floor (*w) || *w < 720 || *w > 1920)
                    fail ("invalid value '" + text + "' for --editor-width: expected a whole number of pixels from 720 to 1920");
                o.editorWidth = (int) *w;
            }
            else if (arg.startsWith ("-") && arg.length() > 1)
                fail ("unknown option " + arg);
            else if (haveInput)
                fail ("more than one input file given ('" + o.input.getFileName() + "' and '" + arg + "')");
            else
            {
                // A lone \"-\" also ends up here and is taken as a file name, not as standard
                // input, because the option test above asks for more than one character.
                o.input = fileArg (arg);
                haveInput = true;
            }
        }
        // Tested after the loop so that -o may stand anywhere on the line.
        if (! haveOutput)
            fail ("no output file: give -o OUTPUT.wav");
        return o;
    }

    // ---------------------------------------------------------------------------------

    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& p, const juce::String& id)
    {
        // Only ranged parameters have the id and range needed here, so others are passed over.
        // Null means no match, and the callers decide whether that is an error.
        for (auto* param : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param); r != nullptr && r->getParameterID() == id)
                return r;
        return nullptr;
    }

    // Used for the error message on an unknown id, so the user can see what the plug-in accepts.
    juce::String parameterIds (juce::AudioProcessor& p)
    {
        juce::StringArray ids;
        for (auto* param : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
                ids.add (r->getParameterID());
        return ids.joinIntoString (", ");
    }

    // A plain value in the parameter's own units; a choice also takes one of its labels.
    void setParameter (juce::AudioProcessor& p, const juce::String& id, const juce::String& text)
    {
        auto* param = findParameter (p, id);
        if (param == nullptr)
            fail ("unknown parameter id '" + id + "' (ids: " + parameterIds (p) + ")");

        const auto& range = param->getNormalisableRange();
        // The number is tried first, so for a choice \"2\" means index 2 even if a label reads
        // \"2\". A label such as \"1/4\" is not a whole number argument to parseNumber and falls
        // through to the label search, which turns it into its index.
        std::optional<double> plain = parseNumber (text);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param); choice != nullptr && ! plain)
            if (const auto index = choice->choices.indexOf (text); index >= 0)
                plain = index;

        // Choices and switches take whole values only: 1.5 would lie inside the range yet name no
        // choice.
        const auto discrete = dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr
                           || dynamic_cast<juce::AudioParameterBool*> (param) != nullptr;
        if (! plain)
            fail ("invalid value '" + text + "' for " + id + ": expected a number");
        // Out-of-range values are refused here, before the conversion to the normalised 0..1
        // scale, so the user hears about them instead of getting a different setting.
        if (*plain < range.start || *plain > range.end || (discrete && *plain != std::floor (*plain)))
            fail ("value " + text + " for " + id + " is out of range: expected "
                  + (discrete ? "a whole number " : juce::String()) + "from " + juce::String (range.start)
                  + " to " + juce::String (range.end));

        // The change is wrapped in a gesture and notified as a host or a control in the window
        // would do it, so listeners see a complete edit.
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 ((float) *plain));
        param->endChangeGesture();
    }

    // Notes and controllers of a Standard MIDI File, at sample positions.
    std::vector<std::pair<juce::int64, juce::MidiMessage>> readMidi (const juce::File& file, double rate)
    {
        // The stream below reads this block without copying it, so the block must outlive the
        // parse.
        juce::MemoryBlock data;
        skld::render::Problem problem;
        if (! skld::render::readRegularFile (file, "MIDI file", maxMidiBytes, data, problem))
            fail (problem);
        juce::MemoryInputStream stream (data, false);
        juce::MidiFile midi;
        // A time format of zero gives ticks no length, so such a file is refused before the ticks
        // are converted.
        if (! midi.readFrom (stream) || midi.getTimeFormat() == 0)
            fail ("cannot read MIDI file " + file.getFullPathName() + ": not a Standard MIDI File");
        // From here on time stamps are seconds instead of ticks, which the rounding to samples
        // below depends on.
        skld::render::convertTicksToSeconds (midi);

        std::vector<std::pair<juce::int64, juce::MidiMessage>> events;
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
            {
                const auto& m = e->message;
                const auto seconds = m.getTimeStamp();
                // Everything but notes and controllers is dropped, for example pitch bend and
                // program changes. The time limits come before the rounding, so llround gets a
                // finite value of moderate size; an event at 0.5 s and 44100 Hz lands on sample
                // 22050.
                if ((m.isNoteOnOrOff() || m.isController()) && std::isfinite (seconds) && seconds >= 0.0
                    && seconds < 3600.0)
                    events.push_back ({ (juce::int64) std::llround (seconds * rate), m });
            }
        // Tracks were appended one after another, so the list must be put in time order for the
        // render loop, which walks it once. The sort is stable so that events on the same sample
        // keep their order, such as a note-off written before the next note-on.
        std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        return events;
    }

    // setStateInformation returns nothing, so a bad file has to be recognised before the call for
    // the user to be told. The size limit on the read makes both casts to int exact.
    void loadState (juce::AudioProcessor& p, const juce::File& file)
    {
        juce::MemoryBlock blob;
        skld::render::Problem problem;
        if (! skld::render::readRegularFile (file, "state file", maxStateBytes, blob, problem))
            fail (problem);
        // The plug-in's own guarded reader: a state it would refuse is refused here.
        const auto xml = skld::safexml::fromBinary (blob.getData(), (int) blob.getSize());
        // Well-formed XML is not enough: the root tag must be the plug-in's own.
        if (xml == nullptr || ! xml->hasTagName ("Skelder"))
            fail ("state file " + file.getFullPathName() + " is not a saved Skelder state");
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // Preset files go through the plug-in's own functions and fail with their messages.
    void usePresetFile (juce::AudioProcessor& p, const juce::File& file,
                        SKLDPresetFile::Result (*operation) (SKLDProcessor&, const juce::File&))
    {
        // The preset functions need the concrete processor type, while the factory function hands
        // out only the base class.
        auto* skelder = dynamic_cast<SKLDProcessor*> (&p);
        if (skelder == nullptr)
            fail ("the plug-in does not read or write preset files");
        const auto result = operation (*skelder, file);
        // The extra sentence is added only when the operation stopped because a file already
        // exists; other messages are passed on unchanged.
        if (! result.ok)
            fail (result.exists ? result.message + " Give its full name to replace it." : result.message);
    }

    // Where each output goes, checked before anything is rendered.
    struct Targets
    {
        // Resolved paths, which can differ from those in Options when the user named a symbolic
        // link. Writing uses these; messages quote the path the user gave.
        juce::File wav, state, preset, png; // empty when not asked for
    };

    // Every output may be written (see checkOutput), and no two of them, nor an output and
    // an input, are the same file, however their paths are spelt. A state or preset file
    // may be saved over the one loaded: it is read before anything is written.
    Targets checkOutputs (const Options& o)
    {
        Targets t;
        // This must come before the table below, which already holds the name with its extension:
        // the question is whether completing the typed name would hit a file the user did not
        // spell out.
        if (o.presetOut != juce::File() && SKLDPresetFile::wouldReplaceOtherFile (o.presetOut))
            fail ("\"" + SKLDPresetFile::withExtension (o.presetOut).getFileName()
                  + "\" already exists. Give its full name to replace it.");

        struct Input
        {
            const char* option;
            juce::File file;
        };
        // The option strings serve twice, as words in messages and as keys compared with
        // mayReplace below, so both tables must spell them alike.
        const Input inputs[] = { { "INPUT", o.input }, { "--state-in", o.stateIn }, { "--preset-in", o.presetIn }, { "--midi", o.midi } };

        struct Output
        {
            const char* option;
            juce::File given;
            // Points into the Targets being built, so a resolved path is stored straight into the
            // right member.
            juce::File* target;
            // The one input this output may overwrite, by option name, or null for none. Thus
            // --state-out may name the --state-in file, but not the --preset-in file.
            const char* mayReplace;
            skld::render::FileIdentity identity;
        };
        Output outputs[] = { { "-o", o.output, &t.wav, nullptr, {} },
                             { "--state-out", o.stateOut, &t.state, "--state-in", {} },
                             { "--preset-out", SKLDPresetFile::withExtension (o.presetOut), &t.preset, "--preset-in", {} },
                             { "--editor-png", o.editorPng, &t.png, nullptr, {} } };

        for (size_t i = 0; i < std::size (outputs); ++i)
        {
            auto& out = outputs[i];
            if (out.given == juce::File())
                continue;
            skld::render::Problem problem;
            *out.target = skld::render::checkOutput (out.given, problem);
            if (problem.isNotEmpty())
                fail (problem);
            // The preset functions name the file after its extension: a link must name a
            // preset file to be written through.
            if (out.target == &t.preset && ! SKLDPresetFile::hasPresetExtension (t.preset))
                fail ("cannot write " + out.given.getFullPathName() + ": it is a symbolic link to a file that is not a preset file");
            // Taken from the resolved target, so an output given through a link is compared as the
            // file the link leads to.
            out.identity = skld::render::identify (*out.target);

            const auto same = [&] (const char* other) {
                fail ("cannot write " + out.given.getFullPathName() + ": " + out.option + " names the same file as " + other);
            };
            // Compares identities, not spellings, so \"a.wav\" and \"./a.wav\" count as one file.
            for (const auto& in : inputs)
                if (in.file != juce::File() && (out.mayReplace == nullptr || juce::String (in.option) != out.mayReplace)
                    && skld::render::identify (in.file) == out.identity)
                    same (in.option);
            // Looking only at earlier outputs compares each pair once, when the identities of both
            // are filled in.
            for (size_t j = 0; j < i; ++j)
                if (outputs[j].given != juce::File() && outputs[j].identity == out.identity)
                    same (outputs[j].option);
        }
        return t;
    }

    // Writes a part file straight through one stream (the framework's replaceWithData
    // would add a temporary file of its own, with a longer name), checking it all arrived.
    template <typename WriteFn>
    bool writeTo (const juce::File& file, WriteFn&& write)
    {
        // Closed on return, and so before the caller renames the file.
        juce::FileOutputStream stream (file);
        // The order matters: a write may only reach the stream's buffer, so the status is read
        // after the flush, when a full disk can show up.
        return stream.openedOk() && write (stream) && (stream.flush(), stream.getStatus().wasOk());
    }

    void warn (const juce::String& message)
    {
        std::fprintf (stderr, "skelder-render: warning: %s\n", message.toRawUTF8());
    }

    class RenderPlayHead : public juce::AudioPlayHead
    {
    public:
        // run sets these fields before the plug-in is prepared and moves position before each
        // block; getPosition derives everything else from them.
        double bpm = 120.0, rate = 48000.0;
        bool playing = true;
        juce::int64 position = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (playing);
            // The position keeps advancing with --stopped as well; only the playing flag differs.
            info.setTimeInSamples (position);
            info.setTimeInSeconds ((double) position / rate);
            // Seconds times beats per second: sample 96000 at 48000 Hz is 2 s, which at 120 bpm is
            // quarter note 4.
            info.setPpqPosition ((double) position / rate * bpm / 60.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            return info;
        }
    };

    // The window at the given width, painted after a few animation ticks so meters and
    // views show the last blocks' levels.
    juce::Image paintEditor (juce::AudioProcessor& p, int width)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        // The cast also yields null when no editor was created, so one test covers both cases.
        auto* tesk = dynamic_cast<TeskEditor*> (editor.get());
        if (tesk == nullptr)
            fail ("the plug-in has no editor to paint");
        // The height follows from a fixed 1.6 aspect ratio: 960 gives 600, 720 gives 450.
        tesk->setSize (width, juce::roundToInt ((float) width / 1.6f));
        tesk->advanceAnimation (8);
        // The scale of 1.0 makes the image exactly as many pixels wide as --editor-width asks.
        return tesk->createComponentSnapshot (tesk->getLocalBounds(), true, 1.0f);
    }

    // The share done when the length is known, else the seconds rendered.
    void showProgress (double fraction, double seconds)
    {
        // The carriage return redraws the same line. The share is capped because an input can hold
        // more than its expected length, which would otherwise show over 100%.
        if (fraction >= 0.0)
            std::fprintf (stderr, "\rrendering %3d%%", (int) std::floor (std::min (fraction, 1.0) * 100.0));
        else
            std::fprintf (stderr, "\rrendering %.0f s", std::floor (seconds));
    }

    int run (const juce::StringArray& args)
    {
        // Looked for anywhere in the arguments and before parsing, so help is shown even when the
        // rest of the line is faulty.
        if (args.contains ("-h") || args.contains ("--help"))
        {
            std::fputs (usage, stdout);
            return 0;
        }

        const auto o = parseArguments (args);
        // Done before any input is decoded, so an output that cannot be written ends the run at
        // once and not after a long render.
        const auto targets = checkOutputs (o);

        const auto terminal = isatty (fileno (stderr)) != 0;
        bool progressShown = false;
        // Progress is drawn without a line end, so a warning first moves to a new line. Clearing
        // the flag stops the newline from being printed twice.
        const auto warnHere = [&] (const juce::String& message) {
            if (progressShown)
                std::fputs ("\n", stderr);
            progressShown = false;
            warn (message);
        };

        // Input: the file (resampled to --rate when that differs) or the generated track,
        // both read block by block. A file is read until its decoder ends: its header's
        // length may be missing or beyond what it holds.
        double rate = o.rate.value_or (48000.0);
        // The resampled input is built on this reader, so the reader is declared first and
        // destroyed last.
        std::unique_ptr<skld::render::AudioFileReader> file;
        std::unique_ptr<skld::render::ResampledInput> fileInput;
        std::unique_ptr<skld::render::DemoTrack> demo;
        auto fires = o.fires;
        int channels = 2;
        std::optional<juce::int64> total; // frames to render, when known before the end
        double expected = -1.0;           // for progress: the frames the input should give
        if (o.input != juce::File())
        {
            skld::render::Problem problem;
            file = skld::render::AudioFileReader::open (o.input, problem);
            if (file == nullptr)
                fail (problem);
            if (const auto w = file->takeWarning(); w.isNotEmpty())
                warnHere (w);
            // Settled before the MIDI file is read and the FIRE times are converted, since both
            // turn seconds into samples with it.
            if (! o.rate)
                rate = file->getSampleRate();
            fileInput = std::make_unique<skld::render::ResampledInput> (*file, rate);
            channels = file->getNumChannels();
            expected = fileInput->getExpectedLength();
            // With --seconds the output has a length of its own, so an input without audio is then
            // accepted.
            if (! o.seconds && ! file->hasAudio())
                fail ("nothing to render: the input holds no audio (give --seconds)");
        }
        else
        {
            demo = std::make_unique<skld::render::DemoTrack> (rate, o.bpm, skld::render::demoBars);
            total = demo->length();
            if (fires.empty())
            {
                // Four quarter notes: 2 s at 120 bpm. The default FIRE span is thus counted in
                // bars and moves with --bpm; any --fire option replaces it.
                const auto bar = 4.0 * 60.0 / o.bpm;
                fires.push_back ({ skld::render::demoFireFromBar * bar,
                                   (skld::render::demoFireFromBar + skld::render::demoFireBars) * bar });
            }
        }
        const auto midiEvents = o.midi != juce::File() ? readMidi (o.midi, rate)
                                                       : std::vector<std::pair<juce::int64, juce::MidiMessage>>();

        // Overrides the generated track's length as well, so this must follow the choice of input.
        if (o.seconds)
        {
            total = (juce::int64) std::llround (*o.seconds * rate);
            // A positive time can still round to no samples: 0.00001 s at 48000 Hz is 0.48 of a
            // sample.
            if (*total <= 0)
                fail ("invalid value '" + juce::String (*o.seconds) + "' for --seconds: shorter than one sample at "
                      + juce::String (rate) + " Hz");
        }
        // A known length replaces the estimate from the input, so progress is measured against
        // what will really be written.
        if (total)
            expected = (double) *total;
        if (total && *total <= 0)
            fail ("nothing to render: the input holds no audio (give --seconds)");

        // The plug-in, as a host creates and negotiates it.
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        // The same set goes on both sides, so the output has the input's channel count, which the
        // WAV writer is also given.
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! plugin->setBusesLayout (layout))
            fail ("the plug-in refused a " + set.getDescription() + " layout");

        // Loading runs from the broadest setting to the narrowest: state, preset, program, single
        // parameters. Each step may overwrite what came before, so a --set placed earlier could be
        // undone by the program.
        if (o.stateIn != juce::File())
            loadState (*plugin, o.stateIn);
        if (o.presetIn != juce::File())
            usePresetFile (*plugin, o.presetIn, SKLDPresetFile::load);
        if (o.program)
        {
            // Only the upper end is tested here; the argument parser has already refused negative
            // numbers.
            if (*o.program >= plugin->getNumPrograms())
                fail ("invalid value '" + juce::String (*o.program) + "' for --program: expected 0 to "
                      + juce::String (plugin->getNumPrograms() - 1));
            plugin->setCurrentProgram (*o.program);
        }
        for (const auto& [id, value] : o.sets)
            setParameter (*plugin, id, value);
        auto* fire = findParameter (*plugin, "fire");
        // A plug-in without this parameter is acceptable as long as nobody asks for FIRE.
        if (fire == nullptr && ! fires.empty())
            fail ("the plug-in has no fire parameter");

        RenderPlayHead head;
        head.bpm = o.bpm;
        head.rate = rate;
        head.playing = o.playing;
        plugin->setPlayHead (&head);
        plugin->setRateAndBufferSizeDetails (rate, o.block);
        // Comes after the bus layout and the settings. The size given is a maximum: blocks may be
        // shorter, at a FIRE edge or at the end, but never longer.
        plugin->prepareToPlay (rate, o.block);

        // FIRE edges, in samples; a time beyond the end counts as the end. Blocks are split
        // at the edges so they are sample-exact.
        const auto limit = total.value_or (std::numeric_limits<juce::int64>::max());
        const auto toSample = [&] (double seconds) {
            const auto s = seconds * rate;
            // Compared as a double before rounding, because a very late time would not fit the
            // integer that llround returns.
            return s >= (double) limit ? limit : (juce::int64) std::llround (s);
        };
        std::vector<std::pair<juce::int64, juce::int64>> fireSpans;
        for (const auto& r : fires)
            fireSpans.push_back ({ toSample (r.start), toSample (r.end) });
        // Spans include their first sample and exclude their last, so the block starting at the
        // end edge is already off. Overlapping spans join: 1:3 with 2:4 holds from 1 to 4.
        const auto fireAt = [&] (juce::int64 sample) {
            for (const auto& [from, to] : fireSpans)
                if (sample >= from && sample < to)
                    return true;
            return false;
        };
        // The first edge strictly after from, or until when there is none. At 48000 Hz an edge at
        // 1.5 s is sample 72000, so the 512-sample block starting at 71680 is cut to 320. Were an
        // edge at from itself counted, the block would have no length and the loop would stand
        // still.
        const auto nextFireEdge = [&] (juce::int64 from, juce::int64 until) {
            auto edge = until;
            for (const auto& [a, b] : fireSpans)
                for (const auto t : { a, b })
                    if (t > from && t < edge)
                        edge = t;
            return edge;
        };

        // Declared before the writer, so on a failure the writer is destroyed first and the part
        // file is removed after it.
        skld::render::PartFile part (targets.wav);
        skld::render::Problem problem;
        auto writer = skld::render::AudioFileWriter::create (part.file(), (int) rate, channels, problem);
        if (writer == nullptr)
            fail ("cannot write " + o.output.getFullPathName());

        // Allocated once at the full block size; each pass works on a view of its first samples.
        juce::AudioBuffer<float> block (channels, o.block);
        juce::MidiBuffer midi;
        size_t nextEvent = 0;
        // The last percentage or second drawn, so the terminal is written to only when the figure
        // changes.
        int lastShown = -1;
        for (juce::int64 start = 0; start < limit;)
        {
            const auto end = nextFireEdge (start, std::min (limit, start + o.block));
            auto length = (int) (end - start);

            // Without --seconds the render ends with the input.
            juce::AudioBuffer<float> audio (block.getArrayOfWritePointers(), channels, 0, length);
            bool inputEnded = false;
            if (fileInput != nullptr)
            {
                const auto real = fileInput->read (audio, length);
                if (const auto w = file->takeWarning(); w.isNotEmpty())
                    warnHere (w);
                // Only a render without a set length is cut short by the input; with --seconds it
                // carries on to the total. An input of 1000 frames in blocks of 512 gives a second
                // block of 488.
                if (! total && real < length)
                {
                    length = real;
                    inputEnded = true;
                    // The input ended exactly on a block boundary, so there is nothing to process.
                    if (length == 0)
                        break;
                    // Shrinks the view to the frames that were read, so that the plug-in does not
                    // process the rest of the block and the output ends with the input.
                    audio.setDataToReferTo (block.getArrayOfWritePointers(), channels, 0, length);
                }
            }
            else
                demo->render (audio, length);

            // With no spans the parameter is left alone, so a value from a state, a preset or
            // --set stays in force.
            if (fire != nullptr && ! fires.empty())
            {
                const auto on = fireAt (start) ? 1.0f : 0.0f;
                // Only a change is sent. As blocks begin at the edges, the value at the first
                // sample holds for the whole block.
                if (fire->getValue() != on)
                {
                    fire->beginChangeGesture();
                    fire->setValueNotifyingHost (on);
                    fire->endChangeGesture();
                }
            }

            midi.clear();
            // Takes the events that fall before the block's end and turns their positions into
            // offsets from its start: an event at sample 72100 in a block starting at 72000 gets
            // offset 100. nextEvent only moves forward, which relies on the sorted list.
            while (nextEvent < midiEvents.size() && midiEvents[nextEvent].first < start + length)
            {
                midi.addEvent (midiEvents[nextEvent].second, (int) std::max<juce::int64> (0, midiEvents[nextEvent].first - start));
                ++nextEvent;
            }

            // Must be set before processBlock, during which the plug-in may ask the play head for
            // the time.
            head.position = start;
            plugin->processBlock (audio, midi);
            if (! writer->write (audio, length))
                fail ("cannot write " + o.output.getFullPathName() + ": the disk may be full");
            // Advances by the frames written, not by the block size, because blocks can be cut
            // short.
            start += length;
            if (inputEnded)
                break;

            if (terminal)
            {
                // Minus one stands for an unknown length and makes showProgress count seconds
                // instead.
                const auto fraction = expected > 0.0 ? (double) start / expected : -1.0;
                const auto shown = fraction >= 0.0 ? (int) (std::min (fraction, 1.0) * 100.0) : (int) ((double) start / rate);
                if (shown != lastShown)
                {
                    showProgress (fraction, (double) start / rate);
                    progressShown = true;
                    lastShown = shown;
                }
            }
        }
        if (progressShown)
            std::fputs ("\n", stderr);
        // Closed explicitly so that a failure in finishing the file is reported, and before the
        // part file is renamed.
        if (! writer->close())
            fail ("cannot write " + o.output.getFullPathName());

        // Every other output is made beside its target too; then all are moved into place
        // together, so a failure or an interrupt leaves either none or all of them.
        std::optional<skld::render::PartFile> png, state;
        if (targets.png != juce::File())
        {
            png.emplace (targets.png);
            // Painted after the last block, while the plug-in is still prepared.
            const auto image = paintEditor (*plugin, o.editorWidth);
            if (! writeTo (png->file(), [&] (juce::OutputStream& out) { return juce::PNGImageFormat().writeImageToStream (image, out); }))
                fail ("cannot write " + o.editorPng.getFullPathName());
        }
        plugin->releaseResources();
        if (targets.state != juce::File())
        {
            juce::MemoryBlock blob;
            // Saved after the render, so it reflects the program, the --set values and the last
            // FIRE setting.
            plugin->getStateInformation (blob);
            state.emplace (targets.state);
            if (! writeTo (state->file(), [&] (juce::OutputStream& out) { return out.write (blob.getData(), blob.getSize()); }))
                fail ("cannot write " + o.stateOut.getFullPathName());
        }

        {
            // The braces set how long signals wait: from here until the renames are done and
            // reported. Everything slow has already happened, so the wait is brief.
            skld::render::InterruptsDeferred deferred;
            // The preset functions write their own file, and may refuse: first.
            if (targets.preset != juce::File())
                usePresetFile (*plugin, targets.preset, SKLDPresetFile::save);
            // An output that was not asked for appears as a null pointer and is skipped by the
            // loop. The paths are those the user typed, for the message only.
            const std::pair<skld::render::PartFile*, juce::File> moves[] = {
                { &part, o.output },
                { png ? &*png : nullptr, o.editorPng },
                { state ? &*state : nullptr, o.stateOut },
            };
            for (const auto& [p, given] : moves)
                if (p != nullptr && ! p->moveIntoPlace())
                    fail ("cannot write " + given.getFullPathName());
            // Reached only when every rename has succeeded, since a failure above throws past it.
            deferred.outputsInPlace();
        }
        // The play head is declared after the plug-in and so is destroyed first; the plug-in must
        // not keep a pointer to it.
        plugin->setPlayHead (nullptr);
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Comes first, so the handlers are in place before run can create a part file.
    skld::render::installInterruptHandlers();
    // Lives in main so that it outlasts everything run creates, including the plug-in and its
    // editor, which need the framework set up.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        // By now run's locals are gone, so unfinished part files have been removed before the
        // message appears.
        std::fprintf (stderr, "skelder-render: %s\n", f.message.toRawUTF8());
        return 1;
    }
    catch (const std::exception& e)
    {
        // Catches what the standard library throws, such as running out of memory, and ends with
        // the same exit code as any other failure.
        std::fprintf (stderr, "skelder-render: %s\n", e.what());
        return 1;
    }
}
