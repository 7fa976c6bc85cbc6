#include "processor/state/StateXmlCheck.h"

#include "processor/files/XmlTextScanner.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
// The name under which the framework's tree keeps an attribute.
juce::String treeNameOf(const juce::String& attributeName)
{
    return attributeName.startsWith("base64:") ? attributeName.substring(7) : attributeName;
}

struct Totals
{
    int elements = 0;
    int attributes = 0;
    juce::int64 binaryBytes = 0;
};

// The bytes the framework's tree allocates for an attribute it reads as binary data ("base64:"
// and a '.' in the value): the number before the '.', read as the framework reads it (a negative
// one becomes a size beyond any memory); 0 for an attribute it reads as text.
juce::int64 declaredBinaryBytes(const juce::String& name, const juce::String& value)
{
    if (!name.startsWith("base64:"))
        return 0;
    const auto dot = value.indexOfChar('.');
    if (dot < 0)
        return 0;
    const auto declared = value.substring(0, dot).getIntValue();
    return declared < 0 ? std::numeric_limits<juce::int64>::max() : declared;
}

bool hasPlainElement(const juce::XmlElement& element, const StateXmlCheck::Limits& limits, Totals& totals)
{
    const auto numAttributes = element.getNumAttributes();
    totals.attributes += numAttributes;
    if (++totals.elements > limits.maxElements || totals.attributes > limits.maxAttributes ||
        numAttributes > limits.maxAttributesPerElement)
        return false;

    // Hashed by their bytes, not sorted or compared pairwise: names that share a long prefix cost a
    // comparison of the whole prefix each time.
    std::vector<juce::String> names;
    names.reserve((size_t) numAttributes);
    std::unordered_set<std::string_view> seen;
    seen.reserve((size_t) numAttributes);
    for (int i = 0; i < numAttributes; ++i)
    {
        names.push_back(treeNameOf(element.getAttributeName(i)));
        const auto* bytes = names.back().toRawUTF8();
        if (!seen.insert(std::string_view(bytes, std::strlen(bytes))).second)
            return false;
        const auto binary = declaredBinaryBytes(element.getAttributeName(i), element.getAttributeValue(i));
        if (binary > limits.maxBinaryBytes - totals.binaryBytes)
            return false;
        totals.binaryBytes += binary;
    }

    int children = 0;
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (++children > limits.maxChildrenPerElement)
            return false;
        if (!child->isTextElement() && !hasPlainElement(*child, limits, totals))
            return false;
    }
    return true;
}
} // namespace

bool StateXmlCheck::isPlainDocument(const char* text, std::size_t length, const Limits& limits) noexcept
{
    if (text == nullptr || limits.maxDepth < 1)
        return false;

    XmlTextScanner in(text, length);

    // Prolog: declarations and comments only; no document type (it can define entities).
    for (;;)
    {
        in.skipSpace();
        if (in.startsWith("<?"))
        {
            if (!in.skipPast("?>"))
                return false;
        }
        else if (in.startsWith("<!--"))
        {
            in.advance(4);
            if (!in.skipPast("-->"))
                return false;
        }
        else
            break;
    }

    return in.readRootElement(limits.maxDepth) && in.getElementsRead() <= (std::size_t) limits.maxElements &&
           in.getAttributesRead() <= (std::size_t) limits.maxAttributes &&
           in.getMostAttributesOfOneElement() <= (std::size_t) limits.maxAttributesPerElement;
}

bool StateXmlCheck::hasPlainElements(const juce::XmlElement& root, const Limits& limits)
{
    Totals totals;
    if (!hasPlainElement(root, limits, totals))
        return false;

    std::unordered_set<juce::String> ids;
    for (auto* child : root.getChildIterator())
        if (child->hasAttribute("id") && !ids.insert(child->getStringAttribute("id")).second)
            return false;
    return true;
}
