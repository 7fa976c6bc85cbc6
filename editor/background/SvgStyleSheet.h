#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <unordered_map>
#include <vector>

/// The framework's reading of style text, made the same way but once: which rules of a style
/// sheet an element's class reaches, and what a "name: value; ..." list gives for a property.
///
/// The framework keeps the text of every <style> it has read as one sheet and, for each property
/// it looks up on an element with a class, walks the whole sheet: at every '.', the class
/// attribute's whole value (compared ignoring case), then optional white space, then '{' (that
/// rule) or ',' (the next rule's body); after a rule it goes on past its '}'. Here the sheet is
/// indexed once, so finding a class's rules costs the rules found, not the sheet's length.
class SvgStyleSheet
{
public:
    explicit SvgStyleSheet(const juce::String& text = {});

    struct Rules
    {
        std::vector<juce::String> bodies; // between the braces, in the order the framework visits them
        /// What one look-up of a property through them costs the framework, bodies left out: it
        /// walks the sheet, comparing the class name at every '.'. Infinite when the comparisons
        /// alone would pass maxWork (the bodies are then not all found).
        double work = 0;
        /// Characters compared here to find them (at most maxWork + the class name's length).
        double compared = 0;
    };

    /// Most characters compared while finding one class's rules.
    static constexpr double maxWork = 1.0e8;

    /// The rules the framework visits for an element whose class attribute is `className`.
    const Rules& rulesFor(const juce::String& className);

    /// getAttributeFromStyleList: the value the framework finds for `name` in a style list or
    /// rule body (the first occurrence between non-identifier characters, from the next ':' to
    /// the next ';', trimmed), or `defaultValue` when there is none.
    static juce::String valueIn(const juce::String& list, const juce::String& name, const juce::String& defaultValue);

    /// What valueIn costs the framework, in characters visited: it indexes the text from its
    /// start again for every occurrence of the name.
    static double valueWork(const juce::String& list, const juce::String& name);

private:
    std::u32string chars;
    std::unordered_map<std::u32string, std::vector<int>> dotsByToken; // '.' positions by the name after them
    std::unordered_map<std::u32string, Rules> rules;
};
