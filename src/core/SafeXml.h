#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Parsing of XML that comes from outside (host state, preset documents). The framework's
// parser recurses once per nesting level, so deeply nested text would overflow the stack;
// the text is scanned without recursion first and refused when it nests too deep or
// carries a document type declaration (entities are not wanted from outside).
namespace skld::safexml
{
    inline constexpr int maxDepth = 16;

    // True when the framework's parser would nest no deeper than `depthLimit` elements
    // on this text and the text holds no "<!DOCTYPE". Markup the scanner cannot follow
    // exactly, and a processing instruction inside an element, are refused.
    bool isSafe (const juce::String& text, int depthLimit = maxDepth);

    // The parsed document, or null when the text is unsafe, does not parse or has an
    // attribute named "base64:..."; of an attribute given twice in one element, only the
    // first is kept.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // The XML inside the framework's binary wrapping (marker 0x21324356, byte count, UTF-8
    // text, zero byte), or null when the blob is not such XML, its text is not valid UTF-8
    // or it is unsafe.
    std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes);

    // The leading integer of a text as `juce::String::getIntValue` reads it (white space,
    // an optional minus, digits), but saturated to the int range instead of overflowing.
    int intValue (const juce::String& text);

    // A stored number: a numeric value, or a text made only of "0123456789.-+eE" (blanks
    // around it allowed); nothing when it is anything else or not finite ("nan", "inf",
    // "1e999", "loud").
    std::optional<double> finiteNumber (const juce::var& value);
}
