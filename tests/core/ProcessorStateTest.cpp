/*
 * Moves a processor's state through its binary form and checks what a load leaves behind. A
 * typical test saves one processor to a blob, perhaps parses, alters and repacks it, loads the
 * result into another processor, then reads that processor or saves it again and compares bytes.
 * Small helpers do the packing and parsing, and a table pairs altered blobs with what must hold
 * after loading them. A refused blob must leave values, slots and undo history as they were, while
 * an accepted one clears the history and replaces values it cannot use.
 */
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "core/SafeXml.h"
#include "UserEdit.h"

#include <cmath>
#include <functional>
#include <map>

namespace
{
    using Slot = SKLDProcessor::Slot;
    using skld::test::getPlain;
    using skld::test::loadState;
    using skld::test::saveState;
    using skld::test::setPlain;

    using skld::test::edit;

    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
    {
        return skld::safexml::fromBinary (blob.getData(), (int) blob.getSize());
    }

    // Packs text by hand so that a test can wrap content the processor would not write itself. The
    // layout is a four-byte marker, a four-byte count, the UTF-8 text and a zero byte. The count
    // includes the zero: "<a/>" has 4 bytes, so the count is 5 and the blob is 13 bytes long.
    juce::MemoryBlock blobOf (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // writeInt stores the low byte first, so the blob begins 56 43 32 21, the same four bytes
        // that the raw cases below spell out.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return block;
    }

    juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        return blobOf (xml.toString (juce::XmlElement::TextFormat().singleLine()));
    }

    // The MIDI_MAPPINGS child as MIDI learn writes it into the live tree.
    void writeMappings (SKLDProcessor& p, std::initializer_list<std::tuple<int, int, const char*>> maps)
    {
        // Held across both the removal and the append, so a save on another thread that takes this
        // lock cannot see the tree between the two, with no mappings at all.
        const juce::ScopedLock sl (p.stateLock);
        // Removing the old child first keeps the tree at one MIDI_MAPPINGS. When there is none,
        // the lookup gives an invalid tree and the removal does nothing. The null undo manager
        // keeps the change out of any undo history.
        p.apvts.state.removeChild (p.apvts.state.getChildWithName ("MIDI_MAPPINGS"), nullptr);
        juce::ValueTree mappings ("MIDI_MAPPINGS");

        for (auto [cc, ch, id] : maps)
            mappings.appendChild (juce::ValueTree ("MAP", { { "cc", cc }, { "ch", ch }, { "param", id } }), nullptr);

        p.apvts.state.appendChild (mappings, nullptr);
    }

    // The state of an instance on a program, switched to B, with one edit and one mapping.
    juce::MemoryBlock stateWithBLive (int program, const char* id, float plain)
    {
        // The order matters: the program is chosen while A is live, and the edit comes after the
        // switch, so it lands in B. The blob therefore has B as its live slot and A as the stored
        // one.
        SKLDProcessor source;
        source.setCurrentProgram (program);
        source.selectCompareSlot (Slot::B);
        edit (source, id, plain);
        writeMappings (source, { { 9, 3, "spring" } });
        return saveState (source);
    }

    // Leaves some undo and redo behind, so a load has something to clear.
    void makeHistory (SKLDProcessor& p)
    {
        // Two edits and one undo should leave a step on each side. The assertion accepts either
        // side, and when it fails it ends only this helper, not the calling test.
        edit (p, "echo", 0.1f);
        edit (p, "echo", 0.2f);
        p.undo.undo();
        ASSERT_TRUE (p.undo.canUndo() || p.undo.canRedo());
    }

    void expectNoHistory (SKLDProcessor& p)
    {
        // Looks at the stacks as well as the two queries, so entries that are still stored but not
        // offered as steps are noticed too.
        EXPECT_FALSE (p.undo.canUndo());
        EXPECT_FALSE (p.undo.canRedo());
        EXPECT_TRUE (p.undo.stacks.undo.empty());
        EXPECT_TRUE (p.undo.stacks.redo.empty());
    }
}

TEST (ProcessorState, RoundTripRestoresParametersProgramSlotsAndMappings)
{
    SKLDProcessor source;
    source.setCurrentProgram (5);
    edit (source, "pitch", 440.0f);
    // Captured while A is live. After the switch these values exist only as the stored slot, and
    // the loaded processor's other slot is compared with them.
    const auto aSettings = source.undo.capture();

    source.selectCompareSlot (Slot::B);
    source.setCurrentProgram (8);
    edit (source, "echoTime", 1.0f);
    // FIRE is turned on just before B is captured, yet the loaded processor must read it as off
    // and still match that capture. Both checks can pass only if a FIRE that is on makes no
    // difference to the comparison.
    edit (source, "fire", 1.0f);
    const auto bSettings = source.undo.capture();
    writeMappings (source, { { 7, 1, "echo" }, { 20, 16, "pitch" } });

    const auto blob = saveState (source);
    SKLDProcessor loaded;
    makeHistory (loaded);
    loadState (loaded, blob);

    EXPECT_EQ (loaded.currentSlot, Slot::B);
    EXPECT_EQ (loaded.getCurrentProgram(), 8);
    EXPECT_EQ (loaded.undo.capture(), bSettings);
    EXPECT_EQ (getPlain (loaded, "fire"), 0.0f);
    EXPECT_EQ (loaded.getOtherSlot(), aSettings);
    EXPECT_TRUE (loaded.apvts.state.getChildWithName ("MIDI_MAPPINGS")
                     .isEquivalentTo (source.apvts.state.getChildWithName ("MIDI_MAPPINGS")));
    expectNoHistory (loaded);

    // The program belongs to the slot: the load came up on B with program 8, and going back to A
    // must bring program 5 and its edited pitch along with the other values.
    loaded.selectCompareSlot (Slot::A);
    EXPECT_EQ (loaded.undo.capture(), aSettings);
    EXPECT_EQ (loaded.getCurrentProgram(), 5);
    EXPECT_FLOAT_EQ (getPlain (loaded, "pitch"), 440.0f);
}

TEST (ProcessorState, SavesFireOffAndNeverSoundsItFromABlob)
{
    SKLDProcessor p;
    setPlain (p, "fire", 1.0f);
    const auto xml = xmlOf (saveState (p));
    ASSERT_NE (xml, nullptr);
    auto* fire = xml->getChildByAttribute ("id", "fire");
    ASSERT_NE (fire, nullptr);
    // The fallback of -1 separates a missing value from a stored 0; only a value really written as
    // 0 passes.
    EXPECT_EQ (fire->getDoubleAttribute ("value", -1.0), 0.0);

    // A foreign writer that stored FIRE on: the parameter never reaches on during the load.
    fire->setAttribute ("value", 1);
    // Records the highest value the parameter reports while the state loads. Reading it only
    // afterwards would miss a FIRE that went on and was reset before the call returned.
    struct MaxWatch : juce::AudioProcessorParameter::Listener
    {
        float highest = 0.0f;
        void parameterValueChanged (int, float v) override { highest = std::max (highest, v); }
        void parameterGestureChanged (int, bool) override {}
    } watch;

    SKLDProcessor fresh;
    auto* param = skld::test::findParameter (fresh, "fire");
    param->addListener (&watch);
    loadState (fresh, blobOf (*xml));
    param->removeListener (&watch);
    EXPECT_EQ (watch.highest, 0.0f);
    EXPECT_EQ (param->getValue(), 0.0f);
}

TEST (ProcessorState, FreshInstanceWritesSlotAWithoutOtherAsTheLastChild)
{
    SKLDProcessor p;
    const auto xml = xmlOf (saveState (p));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Skelder"));
    EXPECT_EQ (xml->getIntAttribute ("program", -1), 0);

    // COMPARE is fetched by position, not by name, because its place as the last child is part of
    // what is checked.
    auto* compare = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_NE (compare, nullptr);
    EXPECT_TRUE (compare->hasTagName ("COMPARE"));
    EXPECT_EQ (compare->getStringAttribute ("active"), "A");
    EXPECT_EQ (compare->getNumChildElements(), 0);
    EXPECT_EQ (xml->getChildByName ("MIDI_MAPPINGS"), nullptr);

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params += child->hasAttribute ("id") && child->hasAttribute ("value") ? 1 : 0;
    // Counts only PARAM children that have both an id and a value. The number is written out, so
    // adding or removing a saved parameter fails here until it is updated.
    EXPECT_EQ (params, 15);
}

TEST (ProcessorState, SaveLoadSaveGivesIdenticalBytes)
{
    // 13.7 has no exact float form, so equal bytes also show that the number survives being
    // written as text, read back and written again.
    const auto first = stateWithBLive (10, "rate", 13.7f);

    SKLDProcessor loaded;
    loadState (loaded, first);
    EXPECT_EQ (saveState (loaded), first);
}

namespace
{
    // One hostile blob: what it is made from, and what must hold after loading it.
    struct Hostile
    {
        const char* name;
        // Builds the blob from a valid state that all cases share. It is passed as const, so a
        // case that wants changes has to make them on a copy.
        std::function<juce::MemoryBlock (const juce::XmlElement& valid)> make;
        std::function<void (SKLDProcessor&)> check; // null: nothing may change
    };

    // Applies the change to a deep copy, which leaves the shared valid state intact for the cases
    // that follow.
    juce::XmlElement edited (const juce::XmlElement& valid, const std::function<void (juce::XmlElement&)>& change)
    {
        juce::XmlElement copy (valid);
        change (copy);
        return copy;
    }

    // The value is passed as text so that forms such as "nan", "1e999" or an empty string reach
    // the loader exactly as written. The id must exist in the valid state, since the found child
    // is used without a check.
    juce::MemoryBlock withParam (const juce::XmlElement& valid, const char* id, const juce::String& value)
    {
        return blobOf (edited (valid, [&] (juce::XmlElement& x) { x.getChildByAttribute ("id", id)->setAttribute ("value", value); }));
    }

    juce::MemoryBlock withProgram (const juce::XmlElement& valid, const juce::String& value)
    {
        return blobOf (edited (valid, [&] (juce::XmlElement& x) { x.setAttribute ("program", value); }));
    }

    // Turns a state saved on A into one with B live and a stored A that holds a single pitch
    // value. The numbers here are normalised, unlike the plain ones in PARAM: "0.25" means a
    // quarter of the parameter's 0 to 1 range, not 0.25 in its own unit. The valid state must
    // already have a COMPARE child.
    juce::MemoryBlock withOther (const juce::XmlElement& valid, const juce::String& tag, const juce::String& pitchV)
    {
        return blobOf (edited (valid, [&] (juce::XmlElement& x) {
            auto* compare = x.getChildByName ("COMPARE");
            compare->setAttribute ("active", "B");
            auto* other = compare->createNewChildElement ("OTHER");
            other->setAttribute ("preset", tag);
            auto* pitch = other->createNewChildElement ("P");
            pitch->setAttribute ("id", "pitch");
            pitch->setAttribute ("v", pitchV);
        }));
    }

    int countChildren (const juce::XmlElement& xml, const char* tag)
    {
        int n = 0;
        for (auto* child : xml.getChildWithTagNameIterator (tag))
            n += child != nullptr ? 1 : 0;
        return n;
    }

    // Gives the default on the 0 to 1 scale, so it can be compared with getValue() and with stored
    // slot values, but not with getPlain().
    float normalisedDefault (SKLDProcessor& p, const char* id)
    {
        return skld::test::findParameter (p, id)->getDefaultValue();
    }

    // The root counts as a level too, so a depth of 16 produces elements nested 17 deep, which is
    // the case named "nesting of 17".
    juce::String nested (int depth)
    {
        std::string s = "<Skelder>";
        for (int i = 0; i < depth; ++i) s += "<a>";
        for (int i = 0; i < depth; ++i) s += "</a>";
        return s + "</Skelder>";
    }

    juce::MemoryBlock raw (std::initializer_list<unsigned char> bytes)
    {
        return { std::data (bytes), bytes.size() };
    }
}

TEST (ProcessorState, HostileBlobsNeverCrashAndEitherChangeNothingOrLoadConsistently)
{
    // These helpers return the check to run later, so the inner lambda copies what it needs; the
    // helper's own arguments are gone by the time the check is called.
    const auto expectPlain = [] (const char* id, float value) {
        return [=] (SKLDProcessor& p) { EXPECT_FLOAT_EQ (getPlain (p, id), value) << id; };
    };
    const auto expectDefault = [] (const char* id) {
        return [=] (SKLDProcessor& p) { EXPECT_FLOAT_EQ (skld::test::findParameter (p, id)->getValue(), normalisedDefault (p, id)) << id; };
    };
    const auto expectProgram = [] (int program) {
        return [=] (SKLDProcessor& p) { EXPECT_EQ (p.getCurrentProgram(), program); };
    };
    // Switches from B to the stored A and checks what comes out of it. This only tests the stored
    // slot when the loaded blob has B live, which withOther arranges.
    const auto pressA = [] (int program, float pitchNormalised) {
        return [=] (SKLDProcessor& p) {
            p.selectCompareSlot (Slot::A);
            EXPECT_EQ (p.getCurrentProgram(), program);
            EXPECT_FLOAT_EQ (skld::test::findParameter (p, "pitch")->getValue(), pitchNormalised);
        };
    };

    // A null check means the blob must be refused and nothing may change. Otherwise the load must
    // go through and the check describes the result. Structural damage is refused as a whole,
    // while a bad value inside a sound document is replaced: unusable numbers become the default,
    // and finite ones out of range move to the nearest end, so a pitch of -5 becomes 55.
    const Hostile cases[] = {
        { "empty", [] (auto&) { return juce::MemoryBlock(); }, nullptr },
        { "marker only", [] (auto&) { return raw ({ 0x56, 0x43, 0x32, 0x21 }); }, nullptr },
        { "nine bytes, zero count", [] (auto&) { return raw ({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0, 0 }); }, nullptr },
        { "negative count", [] (auto&) { return raw ({ 0x56, 0x43, 0x32, 0x21, 0xff, 0xff, 0xff, 0xff, '<', 'a', '/', '>', 0 }); }, nullptr },
        { "other marker", [] (auto& v) { auto b = blobOf (v); static_cast<char*> (b.getData())[3] = 0; return b; }, nullptr },
        { "count beyond the blob", [] (auto& v) { auto b = blobOf (v); b.setSize (b.getSize() / 2); return b; }, nullptr },
        { "not XML", [] (auto&) { return blobOf ("just some text"); }, nullptr },
        { "foreign root", [] (auto& v) { return blobOf (edited (v, [] (auto& x) { x.setTagName ("OtherPlugin"); })); }, nullptr },
        { "deep nesting", [] (auto&) { return blobOf (nested (50000)); }, nullptr },
        { "nesting of 17", [] (auto&) { return blobOf (nested (16)); }, nullptr },
        { "binary attribute", [] (auto& v) { return blobOf (edited (v, [] (auto& x) { x.setAttribute ("base64:big", "2000000000.AAAA"); })); }, nullptr },
        { "DOCTYPE", [] (auto&) { return blobOf ("<!DOCTYPE Skelder [<!ENTITY x \"y\">]><Skelder program=\"3\"/>"); }, nullptr },
        { "value nan", [] (auto& v) { return withParam (v, "pitch", "nan"); }, expectDefault ("pitch") },
        { "value inf", [] (auto& v) { return withParam (v, "echo", "inf"); }, expectDefault ("echo") },
        { "value -inf", [] (auto& v) { return withParam (v, "mix", "-inf"); }, expectDefault ("mix") },
        { "value 1e999", [] (auto& v) { return withParam (v, "rate", "1e999"); }, expectDefault ("rate") },
        { "value not a number", [] (auto& v) { return withParam (v, "sweep", "loud"); }, expectDefault ("sweep") },
        { "value empty", [] (auto& v) { return withParam (v, "spring", ""); }, expectDefault ("spring") },
        { "value given twice", [] (auto& v) {
              // Not well-formed: refused as a whole.
              const auto text = v.toString (juce::XmlElement::TextFormat().singleLine());
              // Relies on the exact text the valid state has for pitch. If that text ever
              // differed, nothing would be replaced, the blob would load normally and the case
              // would fail instead of passing by accident.
              const auto twice = text.replace ("id=\"pitch\" value=\"1760.0\"", "id=\"pitch\" value=\"nan\" value=\"300\"");
              return blobOf (twice); }, nullptr },
        { "processing instruction behind a non-ASCII name", [] (auto&) {
              return blobOf (juce::String::fromUTF8 ("<Skelder><a \xc3\x97=\"\" <?x?>b=\"\"/></Skelder>")); }, nullptr },
        { "root tag in other letter case", [] (auto& v) { return blobOf (edited (v, [] (auto& x) { x.setTagName ("SKELDER"); })); }, nullptr },
        { "value nan under another element", [] (auto& v) { return blobOf (edited (v, [] (auto& x) {
              // The parameter tree applies every child with the id, whatever its type; the
              // last one wins.
              auto* stranger = new juce::XmlElement ("X");
              stranger->setAttribute ("id", "mix");
              stranger->setAttribute ("value", "nan");
              // Appended after the real PARAM for mix, so this is the last child with that id and
              // its value is the one that counts.
              x.addChildElement (stranger); })); },
          [] (SKLDProcessor& p) {
              EXPECT_FLOAT_EQ (skld::test::findParameter (p, "mix")->getValue(), normalisedDefault (p, "mix"));
              // The raw value is held apart from the normalised one, so it is checked on its own
              // for a NaN that got through.
              EXPECT_TRUE (std::isfinite (p.apvts.getRawParameterValue ("mix")->load())); } },
        { "long exponent under another element", [] (auto& v) { return blobOf (edited (v, [] (auto& x) {
              auto* stranger = new juce::XmlElement ("X");
              stranger->setAttribute ("id", "echo");
              stranger->setAttribute ("value", "1e9999999999");
              x.addChildElement (stranger); })); },
          expectDefault ("echo") },
        { "pitch below range", [] (auto& v) { return withParam (v, "pitch", "-5"); }, expectPlain ("pitch", 55.0f) },
        { "pitch above range", [] (auto& v) { return withParam (v, "pitch", "1e30"); }, expectPlain ("pitch", 1760.0f) },
        { "echo above range", [] (auto& v) { return withParam (v, "echo", "7"); }, expectPlain ("echo", 1.0f) },
        { "choice above range", [] (auto& v) { return withParam (v, "speed", "99"); }, expectPlain ("speed", 15.0f) },
        { "huge number text", [] (auto& v) { return withParam (v, "input", juce::String::repeatedString ("9", 100000)); }, expectDefault ("input") }, // beyond any double
        { "exponent beyond int", [] (auto& v) { return withParam (v, "echo", "1.e7333333492279053"); }, expectDefault ("echo") },
        { "plus sign", [] (auto& v) { return withParam (v, "echo", "+0.25"); }, expectPlain ("echo", 0.25f) },
        { "program 11", [] (auto& v) { return withProgram (v, "11"); }, expectProgram (11) },
        { "program 12", [] (auto& v) { return withProgram (v, "12"); }, expectProgram (0) },
        { "program -1", [] (auto& v) { return withProgram (v, "-1"); }, expectProgram (0) },
        { "program int min", [] (auto& v) { return withProgram (v, "-2147483648"); }, expectProgram (0) },
        { "program overflowing", [] (auto& v) { return withProgram (v, "4294967299"); }, expectProgram (0) },
        { "program text", [] (auto& v) { return withProgram (v, "seven"); }, expectProgram (0) },
        { "tag out of range", [] (auto& v) { return withOther (v, "program:-2147483648", "0.25"); }, pressA (0, 0.25f) },
        { "tag foreign", [] (auto& v) { return withOther (v, "preset 3", "2"); }, pressA (4, 1.0f) },
        { "slot value nan", [] (auto& v) { return withOther (v, "program:9", "nan"); }, [pressA] (SKLDProcessor& p) {
              // Read before the switch to A, so the stored slot itself must already hold the
              // default; the next check then shows that applying it gives the same value.
              EXPECT_FLOAT_EQ (p.getOtherSlot().values[0], normalisedDefault (p, "pitch"));
              pressA (9, normalisedDefault (p, "pitch")) (p); } },
        { "slot value inf", [] (auto& v) { return withOther (v, "program:9", "-inf"); }, [] (SKLDProcessor& p) {
              EXPECT_FLOAT_EQ (p.getOtherSlot().values[0], normalisedDefault (p, "pitch")); } },
        { "slot value under another element", [] (auto& v) { return blobOf (edited (*xmlOf (withOther (v, "program:9", "0.75")), [] (auto& x) {
              auto* stranger = new juce::XmlElement ("Q"); // only P children hold stored values
              stranger->setAttribute ("id", "pitch");
              stranger->setAttribute ("v", "0.1");
              // Placed ahead of the real P child. A search by id alone would meet this one first
              // and give 0.1 instead of the expected 0.75.
              x.getChildByName ("COMPARE")->getChildByName ("OTHER")->insertChildElement (stranger, 0); })); },
          pressA (9, 0.75f) },
        { "huge tag", [] (auto& v) { return withOther (v, "user:" + juce::String::repeatedString ("x", 1 << 20), "0.5"); },
          [] (SKLDProcessor& p) { p.selectCompareSlot (Slot::A); EXPECT_EQ (p.userPresetName.length(), 1 << 20); } },
        { "two COMPARE", [] (auto& v) { return blobOf (edited (v, [] (auto& x) {
              x.getChildByName ("COMPARE")->setAttribute ("active", "B");
              // The two children disagree on the live slot, so the result tells which one was
              // used: B means the first.
              x.createNewChildElement ("COMPARE")->setAttribute ("active", "A"); })); },
          [] (SKLDProcessor& p) {
              EXPECT_EQ (p.currentSlot, Slot::B);
              // COMPARE must not stay behind in the live tree, and the next save must contain just
              // one.
              EXPECT_FALSE (p.apvts.state.getChildWithName ("COMPARE").isValid());
              EXPECT_EQ (countChildren (*xmlOf (saveState (p)), "COMPARE"), 1); } },
        { "two MIDI_MAPPINGS", [] (auto& v) { return blobOf (edited (v, [] (auto& x) {
              x.createNewChildElement ("MIDI_MAPPINGS")->createNewChildElement ("MAP")->setAttribute ("cc", 5);
              x.createNewChildElement ("MIDI_MAPPINGS")->createNewChildElement ("MAP")->setAttribute ("cc", 6); })); },
          [] (SKLDProcessor& p) {
              int n = 0;
              for (auto c : p.apvts.state) n += c.hasType ("MIDI_MAPPINGS");
              EXPECT_EQ (n, 1);
              // The valid state has no mappings of its own, so the two added here are the only
              // ones. A cc of 5 shows that the first was kept and the second dropped.
              EXPECT_EQ ((int) p.apvts.state.getChildWithName ("MIDI_MAPPINGS").getChild (0).getProperty ("cc"), 5);
              EXPECT_EQ (countChildren (*xmlOf (saveState (p)), "MIDI_MAPPINGS"), 1); } },
        { "mapping numbers overflowing", [] (auto& v) { return blobOf (edited (v, [] (auto& x) {
              auto* map = x.createNewChildElement ("MIDI_MAPPINGS")->createNewChildElement ("MAP");
              map->setAttribute ("cc", "-2147483648");
              // Neither number can be a controller or channel. Both must read back as -1 instead
              // of being cut down to some number that looks usable.
              map->setAttribute ("ch", "1e9");
              map->setAttribute ("param", "echo"); })); },
          [] (SKLDProcessor& p) {
              const auto map = p.apvts.state.getChildWithName ("MIDI_MAPPINGS").getChild (0);
              EXPECT_EQ ((int) map.getProperty ("cc"), -1);
              EXPECT_EQ ((int) map.getProperty ("ch"), -1); } },
    };

    // Program 4 with pitch at the top of its range differs from the processor each case loads
    // into, which is on program 2. A load that should have been refused therefore shows up in the
    // saved bytes. The foreign tag case also relies on this 4, because the stored slot then takes
    // the state's own program.
    SKLDProcessor reference;
    reference.setCurrentProgram (4);
    edit (reference, "pitch", 1760.0f); // normalised 1
    const auto valid = xmlOf (saveState (reference));
    ASSERT_NE (valid, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SKLDProcessor p;
        // Both slots get an edit and the history gets steps, so a refused blob that disturbed any
        // of them would be noticed.
        p.setCurrentProgram (2);
        edit (p, "sweep", 7.0f);
        p.selectCompareSlot (Slot::B);
        edit (p, "echo", 0.3f);
        const auto before = saveState (p);

        const auto blob = c.make (*valid);
        loadState (p, blob);

        if (c.check == nullptr)
        {
            EXPECT_EQ (saveState (p), before);
            EXPECT_TRUE (p.undo.canUndo()); // a refused blob leaves the history too
            continue;
        }

        // Applies even where every altered value fell back to a default: once a blob is accepted,
        // the old undo steps no longer belong to the current state.
        expectNoHistory (p);
        c.check (p);
    }
}

TEST (ProcessorState, RealBlobCutAtEveryByteLoadsWholeOrNotAtAll)
{
    const auto full = stateWithBLive (7, "shape", 2.0f);

    SKLDProcessor start;
    start.setCurrentProgram (1);
    const auto startBlob = saveState (start);

    SKLDProcessor p;
    // Runs from an empty blob up to and including the full size, so both ends are covered.
    for (size_t cut = 0; cut <= full.getSize(); ++cut)
    {
        // Puts the start state back before each cut. Otherwise a cut that had loaded fully would
        // leave its state behind for the next one.
        loadState (p, startBlob);
        p.setStateInformation (full.getData(), (int) cut);
        const auto after = saveState (p);

        // Only two results are allowed, the untouched start state or the complete new one.
        // Anything else is a mix, and the loop stops at the first to avoid a failure for every
        // later byte.
        if (after != startBlob && after != full)
        {
            ADD_FAILURE() << "cut at " << cut << " loaded a partial state";
            break;
        }
    }

    // The loop ended with the complete blob loaded. Without this reset, the check below would pass
    // even if the shortened blob were refused.
    loadState (p, startBlob);
    p.setStateInformation (full.getData(), (int) full.getSize() - 1); // without the zero byte
    EXPECT_EQ (saveState (p), full);
}

TEST (ProcessorState, StateWithoutValuesSavesEveryValue)
{
    // A state whose children carry no values: the parameter tree would write none back
    // for parameters at their default, and the saved files would then be refused.
    SKLDProcessor p;
    edit (p, "echo", 0.9f);
    loadState (p, blobOf ("<Skelder program=\"0\"/>"));

    const auto expectValues = [&p] (const juce::XmlElement& xml)
    {
        int params = 0;
        for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
        {
            ++params;
            EXPECT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
        }
        // Compares with the processor's own parameter count, so a parameter left out of the file
        // is caught as well as one written without a value.
        EXPECT_EQ (params, p.getParameters().size());
    };

    const auto saved = xmlOf (saveState (p));
    ASSERT_NE (saved, nullptr);
    expectValues (*saved);
    expectValues (*p.userPresetXml());
    EXPECT_FLOAT_EQ ((float) saved->getChildByAttribute ("id", "pitch")->getDoubleAttribute ("value"), 700.0f);

    // A preset from it loads back.
    SKLDProcessor other;
    // Moves pitch away from 700 first, so finding 700 after the load proves that the preset set
    // it.
    edit (other, "pitch", 300.0f);
    ASSERT_TRUE (other.loadUserPresetState (*p.userPresetXml(), "Back"));
    EXPECT_FLOAT_EQ (getPlain (other, "pitch"), 700.0f);
}

// Whatever children a loaded state had, the state saved after it holds exactly one PARAM per
// parameter with a finite value, one MIDI_MAPPINGS and one COMPARE, last.
TEST (ProcessorState, ChildrenOfAnyKindSaveBackAsOneParamPerParameter)
{
    // Mixes element types, repeated ids, an unknown id, non-finite values and doubled children in
    // one state. For echo the last child wins, so the result is the default that replaces "nan"
    // and not the earlier 0.7.
    const auto text = juce::String ("<Skelder program=\"3\">")
                      + "<X id=\"mix\" value=\"0.3\"/>"
                      + "<PARAM id=\"echo\" value=\"0.7\"/><PARAM id=\"echo\" value=\"nan\"/>"
                      + "<Y id=\"pitch\" value=\"inf\"/><Z id=\"nothing\" value=\"2\"/>"
                      + "<MIDI_MAPPINGS><MAP cc=\"7\" ch=\"1\" param=\"echo\"/></MIDI_MAPPINGS><MIDI_MAPPINGS/>"
                      + "<COMPARE active=\"B\"/><COMPARE active=\"A\"/></Skelder>";
    SKLDProcessor p;
    const auto blob = blobOf (text);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto saved = xmlOf (saveState (p));
    ASSERT_NE (saved, nullptr);
    std::map<juce::String, int> params;
    for (auto* child : saved->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM") || child->hasTagName ("MIDI_MAPPINGS") || child->hasTagName ("COMPARE"))
            << child->getTagName();
        if (child->hasTagName ("PARAM"))
        {
            ++params[child->getStringAttribute ("id")];
            // NaN as the fallback makes a missing value fail in the same way as a non-finite one.
            EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value", std::nan (""))));
        }
    }

    EXPECT_EQ ((int) params.size(), SKLDParams::numParams);
    for (const auto& [id, count] : params)
        EXPECT_EQ (count, 1) << id;
    // The 2 stands for MIDI_MAPPINGS and COMPARE. Together with the count per id, this leaves no
    // room for the X, Y and Z elements.
    EXPECT_EQ (saved->getNumChildElements(), SKLDParams::numParams + 2);
    EXPECT_TRUE (saved->getChildElement (saved->getNumChildElements() - 1)->hasTagName ("COMPARE"));

    // The values the parameter tree took: the last child with each id, made safe.
    EXPECT_FLOAT_EQ (getPlain (p, "mix"), 0.3f);
    EXPECT_FLOAT_EQ (skld::test::findParameter (p, "echo")->getValue(), normalisedDefault (p, "echo"));
    EXPECT_FLOAT_EQ (skld::test::findParameter (p, "pitch")->getValue(), normalisedDefault (p, "pitch"));
    EXPECT_EQ (p.currentSlot, Slot::B);
    int cc = 0, channel = 0;
    // The second MIDI_MAPPINGS is empty, so finding echo shows that the first was kept.
    EXPECT_TRUE (p.midiLearn.getMappingFor ("echo", cc, channel));

    // And it loads and saves to the same bytes from then on.
    SKLDProcessor again;
    loadState (again, saveState (p));
    EXPECT_EQ (saveState (again), saveState (p));
}
