#include <gtest/gtest.h>

#include "PluginInfo.h"
#include "core/PluginProcessor.h"
#include "support/BackgroundProgram.h"
#include "support/BuiltPlugin.h"

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <map>
#include <set>

// The built LV2 bundle's Turtle, read back as triples (sordi) and checked against the
// plug-in's own parameters and against the LV2 schemas (sord_validate); and the bundle
// loading in jalv, a host outside the framework.

namespace
{
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    const juce::String rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    const juce::String rdfs = "http://www.w3.org/2000/01/rdf-schema#";
    const juce::String xsd = "http://www.w3.org/2001/XMLSchema#";
    const juce::String doap = "http://usefulinc.com/ns/doap#";
    const juce::String atomFloat = "http://lv2plug.in/ns/ext/atom#Float";

    // One object of a triple: an IRI or blank node (`datatype` empty), or a literal.
    struct Term
    {
        juce::String text, datatype;
        bool literal = false;
    };

    using Graph = std::map<juce::String, std::multimap<juce::String, Term>>; // subject -> predicate -> objects

    juce::String runTool (const juce::StringArray& command, int& exitCode)
    {
        juce::ChildProcess process;
        if (! process.start (command))
        {
            exitCode = -1;
            return {};
        }
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        exitCode = (int) process.getExitCode();
        return output;
    }

    // Turtle -> N-Triples through sordi, then one triple per line.
    Graph readTurtle (const juce::File& file)
    {
        int exitCode = 0;
        const auto lines = runTool ({ "sordi", "-i", "turtle", "-o", "ntriples", file.getFullPathName(),
                                      juce::URL (file).toString (false) },
                                    exitCode);
        EXPECT_EQ (exitCode, 0) << file.getFileName() << " does not parse:\n" << lines;

        Graph graph;
        for (auto line : juce::StringArray::fromLines (lines))
        {
            line = line.trim();
            if (! line.endsWith (" ."))
                continue;
            line = line.dropLastCharacters (2);
            const auto subject = line.upToFirstOccurrenceOf (" ", false, false).removeCharacters ("<>");
            line = line.fromFirstOccurrenceOf (" ", false, false);
            const auto predicate = line.upToFirstOccurrenceOf (" ", false, false).removeCharacters ("<>");
            const auto object = line.fromFirstOccurrenceOf (" ", false, false);

            Term term;
            if (object.startsWith ("\""))
            {
                term.literal = true;
                term.text = object.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
                term.datatype = object.fromLastOccurrenceOf ("^^", false, false).removeCharacters ("<>");
                if (! object.contains ("^^"))
                    term.datatype = xsd + "string";
            }
            else
                term.text = object.removeCharacters ("<>");
            graph[subject].insert ({ predicate, term });
        }
        return graph;
    }

    std::vector<Term> objects (const Graph& g, const juce::String& subject, const juce::String& predicate)
    {
        std::vector<Term> result;
        if (const auto s = g.find (subject); s != g.end())
            for (auto [it, end] = s->second.equal_range (predicate); it != end; ++it)
                result.push_back (it->second);
        return result;
    }

    bool isDecimal (const Term& t)
    {
        return t.literal && (t.datatype == xsd + "decimal" || t.datatype == xsd + "float" || t.datatype == xsd + "double");
    }

    struct Lv2Bundle : testing::Test
    {
        juce::File bundle;
        Graph dsp, manifest;

        void SetUp() override
        {
            bundle = skld::test::builtLv2Bundle();
            if (! bundle.exists())
                GTEST_SKIP() << "no LV2 bundle in this build (plug-in formats not built)";
            dsp = readTurtle (bundle.getChildFile ("dsp.ttl"));
            manifest = readTurtle (bundle.getChildFile ("manifest.ttl"));
            ASSERT_FALSE (dsp.empty());
            ASSERT_FALSE (manifest.empty());
        }
    };
}

TEST_F (Lv2Bundle, EveryParameterIsTypedAsItsRangeSaysWithScalePointsOfPlainValues)
{
    SKLDProcessor processor;
    int described = 0;

    for (auto* base : processor.getParameters())
    {
        auto& p = dynamic_cast<juce::RangedAudioParameter&> (*base);
        const auto subject = juce::String (skld::info::lv2Uri) + ":" + p.getParameterID();
        SCOPED_TRACE (p.getParameterID().toStdString());

        const auto types = objects (dsp, subject, rdf + "type");
        ASSERT_EQ (types.size(), 1u);
        EXPECT_EQ (types[0].text, lv2 + "Parameter");
        ++described;

        const auto range = objects (dsp, subject, rdfs + "range");
        ASSERT_EQ (range.size(), 1u);
        EXPECT_EQ (range[0].text, atomFloat);

        // The bounds and default: decimals, equal to the parameter's plain range.
        std::map<juce::String, double> numbers;
        for (const auto* name : { "minimum", "maximum", "default" })
        {
            const auto values = objects (dsp, subject, lv2 + name);
            ASSERT_EQ (values.size(), 1u) << name;
            EXPECT_TRUE (isDecimal (values[0])) << name << " " << values[0].text << " is " << values[0].datatype;
            numbers[name] = values[0].text.getDoubleValue();
        }
        const auto& r = p.getNormalisableRange();
        EXPECT_NEAR (numbers["minimum"], r.start, 1.0e-4 * (r.end - r.start));
        EXPECT_NEAR (numbers["maximum"], r.end, 1.0e-4 * (r.end - r.start));
        EXPECT_NEAR (numbers["default"], r.convertFrom0to1 (p.getDefaultValue()), 1.0e-3 * (r.end - r.start));

        // Each scale point: a plain value inside the range that the plug-in shows under
        // the point's label; a choice lists every one of its values.
        const auto points = objects (dsp, subject, lv2 + "scalePoint");
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        {
            EXPECT_EQ ((int) points.size(), choice->choices.size());
        }
        std::set<double> seen;
        for (const auto& point : points)
        {
            const auto value = objects (dsp, point.text, rdf + "value");
            const auto label = objects (dsp, point.text, rdfs + "label");
            ASSERT_EQ (value.size(), 1u);
            ASSERT_EQ (label.size(), 1u);
            EXPECT_TRUE (isDecimal (value[0])) << value[0].text;
            const auto v = value[0].text.getDoubleValue();
            EXPECT_GE (v, numbers["minimum"]);
            EXPECT_LE (v, numbers["maximum"]);
            EXPECT_EQ (p.getText (p.convertTo0to1 ((float) v), 100), label[0].text) << "at " << v;
            EXPECT_TRUE (seen.insert (v).second) << "scale point value " << v << " twice";
        }
    }
    EXPECT_EQ (described, 15);
}

TEST_F (Lv2Bundle, ThePlugInHasAClassALicenceAndItsPresetPropertyIsDescribed)
{
    const juce::String plugin = skld::info::lv2Uri;

    for (const auto* graph : { &dsp, &manifest })
    {
        std::set<juce::String> classes;
        for (const auto& t : objects (*graph, plugin, rdf + "type"))
            classes.insert (t.text);
        EXPECT_EQ (classes.count (lv2 + "Plugin"), 1u);
        EXPECT_EQ (classes.count (lv2 + "DelayPlugin"), 1u);
    }

    const auto licence = objects (dsp, plugin, doap + "license");
    ASSERT_EQ (licence.size(), 1u);
    EXPECT_FALSE (licence[0].literal);
    EXPECT_TRUE (licence[0].text.startsWith ("https://"));

    // Presets store their program number under a property of the plug-in's own.
    const auto program = plugin + ":Program";
    ASSERT_EQ (objects (manifest, program, rdf + "type").size(), 1u);
    EXPECT_EQ (objects (manifest, program, rdf + "type")[0].text, rdf + "Property");
    EXPECT_EQ (objects (manifest, program, rdfs + "label").size(), 1u);
}

// The LV2 schemas (lv2-dev) find nothing wrong but one convention kept on purpose: the
// framework marks choice and switch parameters with lv2:portProperty, which the schema
// reserves for ports, and hosts (the framework's own among them) read it from there.
TEST_F (Lv2Bundle, TheSchemasFindNoFaultButThePortPropertiesOfParameters)
{
    // The schemas are the ones the LV2 package ships: other plug-ins installed beside them
    // in /usr/lib/lv2 are not ours to judge.
    juce::StringArray command { "sord_validate" };
    int listed = 0;
    for (const auto& path : juce::StringArray::fromLines (runTool ({ "dpkg-query", "-L", "lv2-dev" }, listed)))
        if (path.startsWith ("/usr/lib/lv2/") && path.endsWith (".ttl") && juce::File (path).existsAsFile())
            command.add (path);
    if (command.size() == 1)
        GTEST_FAIL() << "no LV2 schemas in /usr/lib/lv2 (package lv2-dev)";
    command.add (bundle.getChildFile ("manifest.ttl").getFullPathName());
    command.add (bundle.getChildFile ("dsp.ttl").getFullPathName());

    int exitCode = 0;
    const auto lines = juce::StringArray::fromLines (runTool (command, exitCode));
    ASSERT_GE (exitCode, 0) << "sord_validate did not run (package sordi)";

    int faults = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (! lines[i].startsWith ("error:") || i + 2 >= lines.size())
            continue;
        const auto predicate = lines[i + 2].trim();
        if (lines[i].contains ("not in domain <" + lv2 + "Port>") && predicate == lv2 + "portProperty"
            && lines[i + 1].trim().startsWith (juce::String (skld::info::lv2Uri) + ":"))
            continue;
        ++faults;
        ADD_FAILURE() << lines.joinIntoString ("\n", i, 4);
    }
    EXPECT_EQ (faults, 0);
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("Found ")) << lines.joinIntoString ("\n");
}

// jalv on a JACK server of the test's own, with the dummy driver: the bundle is found,
// instantiated and run, and jalv exits cleanly at the end of its input.
TEST_F (Lv2Bundle, LoadsAndRunsInJalv)
{
    const auto server = "skelder-test-" + juce::String (juce::Time::getCurrentTime().toMilliseconds())
                        + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    // Started here rather than through juce::ChildProcess, so that it can be stopped
    // with SIGTERM and clean up its shared memory.
    skld::test::BackgroundProgram jack ({ "jackd", "--no-realtime", "-n", server.toStdString(), "-d", "dummy",
                                          "-r", "48000", "-p", "512" });
    if (jack.error != 0)
        GTEST_FAIL() << "jackd did not start (package jackd2)";

    setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
    setenv ("LV2_PATH", bundle.getParentDirectory().getFullPathName().toRawUTF8(), 1);

    // jalv reads commands from its input: an empty one ends it once it runs.
    const juce::StringArray jalv { "/bin/sh", "-c", "exec jalv \"$1\" </dev/null", "sh", skld::info::lv2Uri };
    juce::String output;
    int exitCode = -1;
    for (int attempt = 0; attempt < 50 && ! output.contains ("Block length"); ++attempt)
    {
        juce::Thread::sleep (100); // the server may still be starting
        output = runTool (jalv, exitCode);
    }
    jack.stop();
    unsetenv ("JACK_DEFAULT_SERVER");
    unsetenv ("JACK_NO_START_SERVER");
    unsetenv ("LV2_PATH");

    EXPECT_TRUE (output.contains ("Plugin:       " + juce::String (skld::info::lv2Uri))) << output;
    EXPECT_TRUE (output.contains ("Block length")) << output;
    EXPECT_EQ (exitCode, 0) << output;
}
