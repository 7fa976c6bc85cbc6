#pragma once

#include "editor/background/SvgTree.h"

#include <memory>

/// Gives each element with a class the properties its class rules give it, as attributes of its
/// own, and then drops the classes and empties the style sheets, so that the framework never
/// searches a sheet: it walks the whole sheet for every property it looks up on every element
/// with a class (a vector editor's export of 3,683 paths and 1,989 rules takes it seconds), while
/// an attribute is found at once.
///
/// Done only where the framework's own reading is the same for every element, which is how
/// drawing programs write their sheets: every sheet the framework reads is read before it looks
/// up anything (each is a child of the root, or the first <style> of a <defs> child of the root,
/// and comes before the root's first element that is drawn), so all look-ups see the one sheet.
/// Then each element's attributes are those the framework would have found through its class,
/// for every property it looks up and with the default it passes (a text's fill-opacity, looked
/// up with the default "1" where shapes pass none, is given to the text itself where the two
/// differ). Drawings of any other shape are left as they are: the framework
/// searches their sheets, as long as the helper's deadline lets it.
namespace SvgStyleResolver
{
/// Most characters of rule bodies read while resolving; a sheet that needs more is left to the
/// framework.
constexpr double maxWork = 5.0e7;

/// The drawing with its classes resolved, or null when it is left as it is; `tree` indexes `root`.
std::unique_ptr<juce::XmlElement> resolveClasses(const juce::XmlElement& root, const SvgTree& tree);
} // namespace SvgStyleResolver
