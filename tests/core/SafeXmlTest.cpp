#include <gtest/gtest.h>

#include "core/SafeXml.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    juce::String nested (int depth, const juce::String& open, const juce::String& close)
    {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open.toStdString();
        for (int i = 0; i < depth; ++i) s += close.toStdString();
        return s;
    }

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
    p->setAttribute ("v", "a > b /> \"c\"");
    const auto blob = wrap (root.toString (juce::XmlElement::TextFormat().singleLine()));

    auto xml = skld::safexml::fromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (&root, false));

    EXPECT_NE (skld::safexml::parse (nested (16, "<a x='1'>", "</a>")), nullptr);
    EXPECT_NE (skld::safexml::parse (nested (15, "<a>", "</a>").replace ("</a></a>", "<b/></a></a>")), nullptr);
}

TEST (SafeXml, RefusesDeepNestingHoweverItIsWritten)
{
    // Each way of opening an element that the parser recurses into counts as a level,
    // including markup hidden behind comments, blanks or attribute text.
    const char* opens[] = { "<a>", "< a>", "<a <!-- c --> >", "<a x=\"/>\">", "<a x='\">'>", "<a\n\tx = \"1\"\n>",
                            "<a <?pi?> >", "<a><!-- </a> --><![CDATA[</a>]]>" };

    for (auto* open : opens)
    {
        SCOPED_TRACE (open);
        EXPECT_TRUE (skld::safexml::isSafe (nested (16, open, "</a>")));
        EXPECT_FALSE (skld::safexml::isSafe (nested (17, open, "</a>")));
    }

    EXPECT_FALSE (skld::safexml::isSafe (nested (16, "<a>", "</a>").replace ("</a>", "<b/></a>", false)));
    EXPECT_EQ (skld::safexml::parse (nested (50000, "<a>", "</a>")), nullptr);
}

TEST (SafeXml, RefusesDeclarationsAndMarkupItCannotFollow)
{
    const char* texts[] = {
        "<!DOCTYPE Skelder [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Skelder>&e;</Skelder>",
        "<?xml version=\"1.0\"?><!doctype x><Skelder/>",
        "<Skelder><!ELEMENT x></Skelder>",
        "<Skelder><?pi?>text</Skelder>", // the parser would loop forever on this
        "<Skelder><a/><?pi?></Skelder>",
        "<Skelder a=1/>",
        "<Skelder a='1/>",
        "<Skelder><!-- open",
        "</Skelder>",
        "<>",
    };

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (skld::safexml::isSafe (text));
        EXPECT_EQ (skld::safexml::parse (text), nullptr);
    }
}

TEST (SafeXml, BinaryWrapperChecks)
{
    const auto good = wrap ("<Skelder program=\"3\"/>");
    ASSERT_NE (skld::safexml::fromBinary (good.getData(), (int) good.getSize()), nullptr);

    EXPECT_EQ (skld::safexml::fromBinary (nullptr, 100), nullptr);
    EXPECT_EQ (skld::safexml::fromBinary (good.getData(), 8), nullptr);

    auto wrongMarker = good;
    static_cast<char*> (wrongMarker.getData())[0] ^= 1;
    EXPECT_EQ (skld::safexml::fromBinary (wrongMarker.getData(), (int) wrongMarker.getSize()), nullptr);

    for (const juce::int32 count : { 0, -5 })
    {
        auto badCount = good;
        badCount.copyFrom (&count, 4, 4);
        EXPECT_EQ (skld::safexml::fromBinary (badCount.getData(), (int) badCount.getSize()), nullptr);
    }

    const unsigned char invalidUtf8[] = { 0x56, 0x43, 0x32, 0x21, 8, 0, 0, 0, '<', 'a', ' ', 'b', '=', '"', 0xf4, 0x90 };
    EXPECT_EQ (skld::safexml::fromBinary (invalidUtf8, (int) sizeof (invalidUtf8)), nullptr);

    const auto accented = wrap (juce::String (juce::CharPointer_UTF8 ("<Skelder name=\"Dub \xc3\xa9t\xc3\xa9\"/>")));
    auto xml = skld::safexml::fromBinary (accented.getData(), (int) accented.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("Dub \xc3\xa9t\xc3\xa9")));
}

TEST (SafeXml, KeepsTheFirstOfAnAttributeGivenTwice)
{
    const auto xml = skld::safexml::parse ("<Skelder a=\"1\" b=\"2\" a=\"3\"><P v=\"x\" v=\"y\"/></Skelder>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getStringAttribute ("a"), "1");
    EXPECT_EQ (xml->getAttributeName (1), "b");

    // What a value tree made from it writes back holds the same single value.
    const auto back = juce::ValueTree::fromXml (*xml).createXml();
    EXPECT_EQ (back->getStringAttribute ("a"), "1");
    EXPECT_EQ (back->getChildElement (0)->getNumAttributes(), 1);
    EXPECT_EQ (back->getChildElement (0)->getStringAttribute ("v"), "x");
}

TEST (SafeXml, RefusesAttributesAValueTreeWouldDecodeAsBinary)
{
    // A value tree would allocate whatever size the text before the dot claims.
    EXPECT_EQ (skld::safexml::parse ("<Skelder><PARAM base64:value=\"-1.AAAA\"/></Skelder>"), nullptr);
    EXPECT_NE (skld::safexml::parse ("<Skelder><PARAM value=\"base64:1.AAAA\"/></Skelder>"), nullptr);
}
