#pragma once

#include <cstddef>
#include <juce_core/juce_core.h>
#include <memory>

/// Reads a state's XML text into elements in one pass, in time linear in its bytes whatever its
/// values hold. The framework's parser appends each character reference to its value by a
/// reallocation of the whole value so far, so that a value full of references (or a saved value
/// that the writer filled with them: every '&', '<', '>' and '"', control or non-ASCII
/// character) takes time quadratic in its length, and it compares each attribute's name with
/// every earlier one of its element.
class StateXmlReader
{
public:
    /// For a text StateXmlCheck::isPlainDocument accepted (text need not be NUL-terminated;
    /// length is its size in bytes, the text well-formed UTF-8, WellFormedUtf8::isWellFormed):
    /// the root element as juce::parseXML
    /// makes it of the same text: the same tags, attributes in their order with their references
    /// decoded, the same text elements (runs of text that are not all whitespace, with "\r\n" and
    /// "\r" read as "\n", and each CDATA section); comments and declarations dropped. nullptr
    /// for an element that gives one attribute twice (the parser would keep both) and for any
    /// text outside what isPlainDocument accepts or that is not well-formed.
    static std::unique_ptr<juce::XmlElement> read(const char* text, std::size_t length);
};
