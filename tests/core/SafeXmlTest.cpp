/*
 * Exercises the XML reader through its two entries: parse for text and fromBinary for the wrapped
 * form, where a null result means refusal. Accepted input is compared with the source tree or with
 * JUCE's own parser. Limits are tested from both sides, with the largest allowed case next to the
 * first one refused, so a limit that moves by one shows up.
 */
#include <gtest/gtest.h>

#include "core/SafeXml.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    // nested (2, "<a>", "</a>") gives "<a><a></a></a>"; the depth of the result is the number of
    // copies as long as open starts just one element.
    juce::String nested (int depth, const juce::String& open, const juce::String& close)
    {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open.toStdString();
        for (int i = 0; i < depth; ++i) s += close.toStdString();
        return s;
    }

    // Lays out a marker, the text's length in bytes, the text and a closing zero that the length
    // leaves out. The integers are little-endian, so the text starts at byte 8.
    juce::MemoryBlock wrap (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return block;
    }
}

TEST (SafeXml, AcceptsWhatTheFrameworkWritesUpToTheDepthLimit)
{
    juce::XmlElement root ("Skelder");
    auto* p = root.createNewChildElement ("COMPARE")->createNewChildElement ("OTHER")->createNewChildElement ("P");
    // The value holds characters that could pass for the end of a tag or of the attribute.
    p->setAttribute ("v", "a > b /> \"c\"");
    const auto blob = wrap (root.toString (juce::XmlElement::TextFormat().singleLine()));

    auto xml = skld::safexml::fromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (&root, false));

    EXPECT_NE (skld::safexml::parse (nested (16, "<a x='1'>", "</a>")), nullptr);
    // The first <b/> lands inside the 15th <a>, so an empty element at level 16 is still accepted.
    EXPECT_NE (skld::safexml::parse (nested (15, "<a>", "</a>").replace ("</a></a>", "<b/></a></a>")), nullptr);
}

TEST (SafeXml, RefusesDeepNestingHoweverItIsWritten)
{
    // Each way of opening an element counts as a level; markup inside comments, CDATA and
    // attribute text does not.
    const char* opens[] = { "<a>", "<a x=\"/>\">", "<a x='\">'>", "<a\n\tx = \"1\"\n>",
                            "<a><!-- </a> --><![CDATA[</a>]]>", "<a><?pi?>text" };

    for (auto* open : opens)
    {
        SCOPED_TRACE (open);
        EXPECT_NE (skld::safexml::parse (nested (16, open, "</a>")), nullptr);
        // A closing tag inside a comment or CDATA that was wrongly counted would lower the depth
        // and let 17 levels through.
        EXPECT_EQ (skld::safexml::parse (nested (17, open, "</a>")), nullptr);
    }

    // Here <b/> sits inside the 16th <a>, which makes it level 17: an empty element counts as a
    // level too.
    EXPECT_EQ (skld::safexml::parse (nested (16, "<a>", "</a>").replace ("</a>", "<b/></a>", false)), nullptr);
    EXPECT_EQ (skld::safexml::parse (nested (50000, "<a>", "</a>")), nullptr);
    // The second argument replaces the default limit, so 20 levels pass.
    EXPECT_NE (skld::safexml::parse (nested (20, "<a>", "</a>"), 20), nullptr);
}

TEST (SafeXml, RefusesDeclarationsAndTextThatIsNotWellFormed)
{
    // Besides declarations, the entries cover an undefined entity, broken or repeated attributes,
    // unclosed markup, a second root and misplaced or missing names.
    const char* texts[] = {
        "<!DOCTYPE Skelder [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Skelder>&e;</Skelder>",
        "<?xml version=\"1.0\"?><!DOCTYPE x><Skelder/>",
        "<!DOCTYPE Skelder><Skelder/>",
        "<Skelder><!ELEMENT x></Skelder>",
        "<Skelder>&e;</Skelder>",
        "<Skelder a=1/>",
        "<Skelder a='1/>",
        "<Skelder a=\"1\" a=\"2\"/>",
        "<Skelder><!-- open",
        "<Skelder><PARAM id=\"mix\" value=\"1\">",
        "<Skelder/><Skelder/>",
        "</Skelder>",
        "<>",
        "< a/>",
        "<a <!-- c --> />",
        // 0xc3 0x97 is a letter to one reader and not to another: the framework's parser
        // would meet this processing instruction in element content and never finish.
        "<r><a \xc3\x97=\"\" <?x?>b=\"\"/></r>",
        "<r><a \xd7=\"\"/></r>",
    };

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (skld::safexml::parse (juce::String::fromUTF8 (text)), nullptr);
    }
}

TEST (SafeXml, BuildsTheTreeTheFrameworkWouldBuild)
{
    // The declaration names UTF-16 although the text is already decoded, so the reader must not
    // act on it.
    const auto text = juce::String::fromUTF8 ("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Skelder a=\"&lt;&amp;&#233;\">\n  <PARAM id=\"x\"/>\n"
                                             "  <T>one &amp; <![CDATA[<two>]]></T><!-- c --><?pi x?>\n</Skelder>\n");
    const auto xml = skld::safexml::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), juce::String::fromUTF8 ("<&\xc3\xa9"));
    ASSERT_EQ (xml->getNumChildElements(), 2); // blank text between elements is dropped
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "x");
    // The entity is decoded, the CDATA content is taken literally, and the two pieces join in
    // order.
    EXPECT_EQ (xml->getChildElement (1)->getAllSubText(), "one & <two>");

    const auto reference = juce::XmlDocument::parse (text);
    ASSERT_NE (reference, nullptr);
    EXPECT_EQ (xml->getChildElement (0)->toString(), reference->getChildElement (0)->toString());
}

TEST (SafeXml, BinaryWrapperChecks)
{
    const auto good = wrap ("<Skelder program=\"3\"/>");
    // The unchanged block must pass first, so that each refusal below comes from the one thing
    // altered.
    ASSERT_NE (skld::safexml::fromBinary (good.getData(), (int) good.getSize()), nullptr);

    EXPECT_EQ (skld::safexml::fromBinary (nullptr, 100), nullptr);
    // Eight bytes hold just the marker and the length, with no text.
    EXPECT_EQ (skld::safexml::fromBinary (good.getData(), 8), nullptr);

    auto wrongMarker = good;
    static_cast<char*> (wrongMarker.getData())[0] ^= 1;
    EXPECT_EQ (skld::safexml::fromBinary (wrongMarker.getData(), (int) wrongMarker.getSize()), nullptr);

    for (const juce::int32 count : { 0, -5 })
    {
        auto badCount = good;
        // Overwrites the length, which sits at offset 4 behind the marker.
        badCount.copyFrom (&count, 4, 4);
        EXPECT_EQ (skld::safexml::fromBinary (badCount.getData(), (int) badCount.getSize()), nullptr);
    }

    // The length of 8 matches the bytes present, but the text ends two bytes into a four-byte
    // sequence, and 0xf4 0x90 would lie above U+10FFFF anyway.
    const unsigned char invalidUtf8[] = { 0x56, 0x43, 0x32, 0x21, 8, 0, 0, 0, '<', 'a', ' ', 'b', '=', '"', 0xf4, 0x90 };
    EXPECT_EQ (skld::safexml::fromBinary (invalidUtf8, (int) sizeof (invalidUtf8)), nullptr);

    // Each accented letter takes two bytes, so a length counted in characters would cut the text
    // short.
    const auto accented = wrap (juce::String (juce::CharPointer_UTF8 ("<Skelder name=\"Dub \xc3\xa9t\xc3\xa9\"/>")));
    auto xml = skld::safexml::fromBinary (accented.getData(), (int) accented.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("Dub \xc3\xa9t\xc3\xa9")));
}

TEST (SafeXml, RefusesAttributesAValueTreeWouldDecodeAsBinary)
{
    // A value tree would allocate whatever size the text before the dot claims.
    EXPECT_EQ (skld::safexml::parse ("<Skelder><PARAM base64:value=\"-1.AAAA\"/></Skelder>"), nullptr);
    // The prefix is refused in an attribute's name; in its value it is plain text.
    EXPECT_NE (skld::safexml::parse ("<Skelder><PARAM value=\"base64:1.AAAA\"/></Skelder>"), nullptr);
}

TEST (SafeXml, BoundsTheAttributesOfOneElement)
{
    // Each attribute added costs a search of the others, in the element and in a value tree.
    const auto attributes = [] (int n)
    {
        // attributes (2) gives <Skelder a0="" a1=""/>; the names differ, so the count alone can
        // cause a refusal.
        juce::String text ("<Skelder");
        for (int i = 0; i < n; ++i)
            text << " a" << i << "=\"\"";
        return text + "/>";
    };

    EXPECT_NE (skld::safexml::parse (attributes (skld::safexml::maxAttributes)), nullptr);
    EXPECT_EQ (skld::safexml::parse (attributes (skld::safexml::maxAttributes + 1)), nullptr);
}
