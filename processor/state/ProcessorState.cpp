#include "processor/state/ProcessorState.h"

#include "processor/ParameterIds.h"
#include "processor/TarnAudioProcessor.h"
#include "processor/files/WellFormedUtf8.h"
#include "processor/midi/MidiControllerMap.h"
#include "processor/state/StateXmlCheck.h"
#include "processor/state/StateXmlReader.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{
const juce::Identifier rootType{"Parameters"};
const juce::Identifier paramType{"PARAM"};
// The root's path attributes (save sets them).
const char* const pathKeys[]{"cabIrPath", "cabIrPathA", "cabIrPathB", "bgImagePath", "namModelPath"};

// What a save adds to a restored state: the root's path and controller attributes, a "value"
// for every parameter and a "PARAM" child for each parameter the state lacks (the contents do
// not matter, only the counts).
void addWhatASaveWrites(juce::XmlElement& root)
{
    for (const auto* key : pathKeys)
        if (!root.hasAttribute(key))
            root.setAttribute(key, juce::String());
    for (const auto& row : MidiControllerMap::getMidiMappableParameters())
        if (!root.hasAttribute(row.stateKey))
            root.setAttribute(row.stateKey, -1);

    // The child the parameter tree reads for a parameter: the first with its id, of any tag.
    std::map<juce::String, juce::XmlElement*> children;
    for (auto* child : root.getChildIterator())
        if (child->hasAttribute("id"))
            children.emplace(child->getStringAttribute("id"), child);

    for (const auto id : ParameterIds::all)
    {
        const auto paramId = juce::String(id.data(), id.size());
        const auto found = children.find(paramId);
        auto* child = found != children.end() ? found->second : nullptr;
        if (child == nullptr)
        {
            child = root.createNewChildElement(paramType.toString());
            child->setAttribute("id", paramId);
        }
        if (!child->hasAttribute("value"))
            child->setAttribute("value", 0);
    }
}

int controllerFrom(const juce::var& value)
{
    if (value.isVoid())
        return -1;

    const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
    if (!std::isfinite(number))
        return -1;
    return (int) std::floor(juce::jlimit(-1.0, 127.0, number));
}

class ByteCounter : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return bytes; }
    bool write(const void*, size_t numBytes) override
    {
        bytes += (juce::int64) numBytes;
        return true;
    }

    juce::int64 bytes = 0;
};

// The most bytes of the blob a save writes after restoring xml: the tree restore makes of it
// (binary values decoded, text dropped), with the root's paths as restore takes them, and every
// controller number and parameter value as wide as the writer makes one. Counted by writing it,
// as the writer escapes characters into up to ten bytes each.
juce::int64 savedBlobBytes(const juce::XmlElement& xml)
{
    auto tree = juce::ValueTree::fromXml(xml);
    const auto legacyPath = tree.getProperty("cabIrPath").toString();
    const auto pathA = tree.getProperty("cabIrPathA", legacyPath).toString();
    tree.setProperty("cabIrPath", pathA, nullptr);
    tree.setProperty("cabIrPathA", pathA, nullptr);
    for (const auto* key : {"cabIrPathB", "bgImagePath", "namModelPath"})
        tree.setProperty(key, tree.getProperty(key).toString(), nullptr);
    for (const auto& row : MidiControllerMap::getMidiMappableParameters())
        tree.setProperty(row.stateKey, 127, nullptr);

    // The child the parameter tree reads for a parameter: the first whose "id" is its id (a
    // binary "id" is never equal to one).
    static const juce::Identifier idKey{"id"}, valueKey{"value"};
    std::map<juce::String, juce::ValueTree> children;
    for (auto child : tree)
        if (const auto& id = child.getProperty(idKey); id.isString())
            children.emplace(id.toString(), child);

    const juce::var widestNumber(juce::String(std::string(ProcessorState::maxSavedNumberBytes, '0')));
    for (const auto id : ParameterIds::all)
    {
        const auto paramId = juce::String(id.data(), id.size());
        const auto found = children.find(paramId);
        auto child = found != children.end() ? found->second : juce::ValueTree();
        if (!child.isValid())
        {
            child = juce::ValueTree(paramType);
            child.setProperty(idKey, paramId, nullptr);
            tree.appendChild(child, nullptr);
        }
        child.setProperty(valueKey, widestNumber, nullptr);
    }

    ByteCounter counter;
    if (const auto written = tree.createXml())
        written->writeTo(counter, juce::XmlElement::TextFormat().singleLine()); // as writeBlob
    return counter.bytes + 9;
}
} // namespace

void ProcessorState::save(juce::MemoryBlock& destData) const
{
    auto tree = processor.parameters.copyState();

    {
        // A path holding a character XML cannot carry (a control character in a file name, say)
        // would make the whole state refused on its next restore; it is saved as no path.
        const auto savable = [](const juce::String& path)
        { return WellFormedUtf8::isXmlText(path) ? path : juce::String(); };
        const juce::ScopedLock lock(processor.pathLock);
        const auto pathA = savable(processor.getCabinetIrPath(0));
        tree.setProperty("cabIrPath", pathA, nullptr);
        tree.setProperty("cabIrPathA", pathA, nullptr);
        tree.setProperty("cabIrPathB", savable(processor.getCabinetIrPath(1)), nullptr);
        tree.setProperty("bgImagePath", savable(processor.getBackgroundImagePath()), nullptr);
        tree.setProperty("namModelPath", savable(processor.getNamModelPath()), nullptr);
    }

    const auto& table = MidiControllerMap::getMidiMappableParameters();
    for (int row = 0; row < MidiControllerMap::numRows; ++row)
        tree.setProperty(table[(size_t) row].stateKey, processor.getMidiCcAssignment(row), nullptr);

    if (const auto xml = tree.createXml())
        writeBlob(*xml, destData);
}

void ProcessorState::writeBlob(const juce::XmlElement& xml, juce::MemoryBlock& destData)
{
    {
        juce::MemoryOutputStream out(destData, false);
        out.writeInt((int) magic);
        out.writeInt(0);
        xml.writeTo(out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte(0);
    }

    const auto textLength = juce::ByteOrder::swapIfBigEndian((juce::uint32)(destData.getSize() - 9));
    destData.copyFrom(&textLength, 4, sizeof(textLength));
}

std::unique_ptr<juce::XmlElement> ProcessorState::readBlob(const void* data, int sizeInBytes)
{
    // The size is checked before the first byte is read: a host may hand over a pointer past the
    // end of its own buffer together with a size of 0 or less.
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxBlobBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return nullptr;

    const auto declared = (int) juce::ByteOrder::littleEndianInt(bytes + 4);
    if (declared <= 0)
        return nullptr;

    // A declared length beyond the data uses what is there; the writer's terminator is not text.
    auto length = (size_t) juce::jmin(sizeInBytes - 8, declared);
    const auto* text = bytes + 8;
    if (const auto* end = static_cast<const char*>(std::memchr(text, 0, length)))
        length = (size_t) (end - text);

    // Checked on the bytes, before any of them becomes framework text (see WellFormedUtf8).
    if (!WellFormedUtf8::isXmlText(text, length))
        return nullptr;
    constexpr StateXmlCheck::Limits limits{
        maxXmlDepth, maxXmlElements, maxXmlAttributes, maxAttributesPerElement, maxChildrenPerElement, maxBlobBytes};
    if (!StateXmlCheck::isPlainDocument(text, length, limits))
        return nullptr;

    auto xml = StateXmlReader::read(text, length);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(rootType.toString()))
        return nullptr;
    // The limits hold for the state as a save will write it back, so that every state the
    // processor writes loads again. An attribute given twice would play its first value and
    // save its last.
    juce::XmlElement written(*xml);
    addWhatASaveWrites(written);
    if (!StateXmlCheck::hasPlainElements(written, limits) || savedBlobBytes(*xml) > maxBlobBytes)
        return nullptr;
    return xml;
}

bool ProcessorState::restore(const void* data, int sizeInBytes)
{
    const auto xml = readBlob(data, sizeInBytes);
    if (xml == nullptr)
        return false;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return false;

    // The root's tag is matched without regard to case, but the tree keeps its own type.
    if (tree.getType() != rootType)
    {
        juce::ValueTree renamed(rootType);
        renamed.copyPropertiesAndChildrenFrom(tree, nullptr);
        tree = renamed;
    }

    sanitiseParameterValues(tree);

    const auto legacyPath = tree.getProperty("cabIrPath").toString();
    const auto pathA = tree.getProperty("cabIrPathA", legacyPath).toString();
    const auto pathB = tree.getProperty("cabIrPathB").toString();
    const auto modelPath = tree.getProperty("namModelPath").toString();
    const auto background = tree.getProperty("bgImagePath").toString();

    int controllers[MidiControllerMap::numRows];
    const auto& table = MidiControllerMap::getMidiMappableParameters();
    for (int row = 0; row < MidiControllerMap::numRows; ++row)
        controllers[row] = controllerFrom(tree.getProperty(table[(size_t) row].stateKey));

    processor.parameters.replaceState(tree);
    processor.setBackgroundImagePath(background);

    auto& midi = processor.midiControllerMap;
    midi.clearAssignments();
    for (int row = 0; row < MidiControllerMap::numRows; ++row)
        midi.setAssignment(row, controllers[row]);

    processor.restoreCabinetIr(0, pathA);
    processor.restoreCabinetIr(1, pathB);

    processor.unloadNamModel();
    if (modelPath.isNotEmpty())
        processor.requestNamModel(modelPath, true);

    return true;
}

void ProcessorState::sanitiseParameterValues(juce::ValueTree& tree) const
{
    // The framework hands a stored value to its parameter unchecked ("nan" or "inf" would reach
    // the audio thread as is) and writes it back as stored, whatever the parameter made of it.
    // So each value is replaced by the one the parameter takes, found as the framework finds it:
    // the first child of any type whose "id" names the parameter.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        auto child = tree.getChildWithProperty("id", ranged->paramID);
        if (!child.isValid())
        {
            child = juce::ValueTree(paramType);
            child.setProperty("id", ranged->paramID, nullptr);
            tree.appendChild(child, nullptr);
        }
        child.setProperty("value", playedValue(*ranged, child.getProperty("value")), nullptr);
    }
}

float ProcessorState::playedValue(const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto& range = parameter.getNormalisableRange();
    const auto defaultValue = parameter.convertFrom0to1(parameter.getDefaultValue());

    // As the framework reads a stored value: a text by its leading number, anything else by its
    // number; a missing value is the default. A number not finite is the default, any other one
    // beyond the range its nearest end.
    const auto number = stored.isVoid() ? (double) defaultValue : (double) stored;
    auto value =
        std::isfinite(number) ? (float) juce::jlimit((double) range.start, (double) range.end, number) : defaultValue;

    // The parameter keeps what its range makes of the value, and reports that back through its
    // range again; repeated, this settles within a step or two on a value that comes back as
    // itself, which is then also what a restore of the saved value plays.
    for (int step = 0; step < 8; ++step)
    {
        const auto next = parameter.convertFrom0to1(parameter.convertTo0to1(value));
        if (next == value)
            break;
        value = next;
    }
    return value;
}
