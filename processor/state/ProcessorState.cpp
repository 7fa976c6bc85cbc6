#include "processor/state/ProcessorState.h"

#include "processor/TarnAudioProcessor.h"
#include "processor/midi/MidiControllerMap.h"
#include "processor/state/StateXmlCheck.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier rootType{"Parameters"};
const juce::Identifier paramType{"PARAM"};

int controllerFrom(const juce::var& value)
{
    if (value.isVoid())
        return -1;

    const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
    if (!std::isfinite(number))
        return -1;
    return (int) std::floor(juce::jlimit(-1.0, 127.0, number));
}
} // namespace

void ProcessorState::save(juce::MemoryBlock& destData) const
{
    auto tree = processor.parameters.copyState();

    {
        const juce::ScopedLock lock(processor.pathLock);
        const auto pathA = processor.getCabinetIrPath(0);
        tree.setProperty("cabIrPath", pathA, nullptr);
        tree.setProperty("cabIrPathA", pathA, nullptr);
        tree.setProperty("cabIrPathB", processor.getCabinetIrPath(1), nullptr);
        tree.setProperty("bgImagePath", processor.getBackgroundImagePath(), nullptr);
        tree.setProperty("namModelPath", processor.getNamModelPath(), nullptr);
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

    if (!juce::CharPointer_UTF8::isValidString(text, (int) length))
        return nullptr;
    if (!StateXmlCheck::isPlainDocument(text, length, maxXmlDepth))
        return nullptr;

    auto xml = juce::parseXML(juce::String::fromUTF8(text, (int) length));
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(rootType.toString()))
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
    // The framework hands a stored value to its parameter unchecked: "nan" or "inf" would reach
    // the audio thread as is. Only values it would mishandle are rewritten, so an ordinary state
    // restores exactly as the framework reads it.
    for (auto child : tree)
    {
        if (!child.hasType(paramType) || !child.hasProperty("value"))
            continue;

        auto* parameter = processor.parameters.getParameter(child.getProperty("id").toString());
        if (parameter == nullptr)
            continue;

        const auto& stored = child.getProperty("value");
        const auto number = stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
        const auto& range = parameter->getNormalisableRange();

        if (!std::isfinite(number))
            child.setProperty("value", parameter->convertFrom0to1(parameter->getDefaultValue()), nullptr);
        else if (number < (double) range.start)
            child.setProperty("value", range.start, nullptr);
        else if (number > (double) range.end)
            child.setProperty("value", range.end, nullptr);
    }
}
