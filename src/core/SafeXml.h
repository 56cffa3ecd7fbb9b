#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Parsing of XML that comes from outside (host state, preset documents) with expat, which
// reads without recursion and was made for untrusted input; the framework's own parser
// recurses once per nesting level and has loops that never end on some malformed text.
namespace skld::safexml
{
    inline constexpr int maxDepth = 16;
    inline constexpr int maxAttributes = 256; // per element

    // The parsed document, or null when the text is not well-formed XML, nests deeper
    // than `depthLimit` elements, declares a document type (entities are not wanted from
    // outside), has an element with more than maxAttributes attributes or an attribute
    // named "base64:...". White space between elements is dropped, other text becomes
    // text elements, as the framework's parser does.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, int depthLimit = maxDepth);

    // The XML inside the framework's binary wrapping (marker 0x21324356, byte count, UTF-8
    // text, zero byte), or null when the blob is not such XML, its text is not valid UTF-8
    // or parse refuses it.
    std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes);

    // The leading integer of a text as `juce::String::getIntValue` reads it (white space,
    // an optional minus, digits), but saturated to the int range instead of overflowing.
    int intValue (const juce::String& text);

    // A stored number: a numeric value, or a text made only of "0123456789.-+eE" (blanks
    // around it allowed); nothing when it is anything else or not finite ("nan", "inf",
    // "1e999", "loud").
    std::optional<double> finiteNumber (const juce::var& value);
}
