// A saved state is what plays: restoring any state the processor accepts and saving it writes
// every value as the processor took it (each path as the very bytes that play), and restore,
// save, restore, save gives the same bytes,
// also for values full of references and of characters the writer escapes.
// Checked on generated states (seeded, so every run and platform sees the same ones), on every
// factory preset and on the stored golden states.

#include "../ProcessorTestSupport.h"
#include "StateTestSupport.h"
#include "processor/ParameterIds.h"
#include "processor/state/ProcessorState.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
using statetest::blobOfText;
using statetest::save;
using statetest::textOf;

void restore(TarnAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation(blob.getData(), (int) blob.getSize());
}

// What plays: every parameter's value as the audio thread reads it, the paths (their bytes, as the
// file system gets them: framework strings compare equal up to a decoded NUL) and the controllers.
struct Playing
{
    std::vector<float> values;
    std::string pathA, pathB, background, model;
    std::vector<int> controllers;

    bool operator==(const Playing&) const = default;
};

Playing playing(TarnAudioProcessor& processor)
{
    Playing p;
    for (const auto id : ParameterIds::all)
        p.values.push_back(processor.parameters.getRawParameterValue(juce::String(id.data(), id.size()))->load());
    p.pathA = processor.getCabinetIrPath(0).toRawUTF8();
    p.pathB = processor.getCabinetIrPath(1).toRawUTF8();
    p.background = processor.getBackgroundImagePath().toRawUTF8();
    p.model = processor.getNamModelPath().toRawUTF8();
    for (int row = 0; row < 64; ++row)
        p.controllers.push_back(processor.getMidiCcAssignment(row));
    return p;
}

// The saved blob names every value as it plays: the child the parameter tree reads for each
// parameter (the first of any tag with its "id") holds its value, each controller key its number.
void expectSavedAsPlaying(const juce::MemoryBlock& saved, TarnAudioProcessor& processor, int seed)
{
    const auto xml = ProcessorState::readBlob(saved.getData(), (int) saved.getSize());
    ASSERT_NE(xml, nullptr) << "seed " << seed << ": the processor's own save is refused";
    std::map<juce::String, const juce::XmlElement*> children;
    for (const auto* child : xml->getChildIterator())
        if (child->hasAttribute("id"))
            children.emplace(child->getStringAttribute("id"), child);
    for (const auto id : ParameterIds::all)
    {
        const auto paramId = juce::String(id.data(), id.size());
        const auto found = children.find(paramId);
        ASSERT_NE(found, children.end()) << "seed " << seed << ": " << paramId;
        const auto* child = found->second;
        const auto text = child->getStringAttribute("value");
        EXPECT_EQ((float) text.getDoubleValue(), processor.parameters.getRawParameterValue(paramId)->load())
            << "seed " << seed << ": " << paramId << " saved as " << text;
        EXPECT_LE(text.length(), ProcessorState::maxSavedNumberBytes) << "seed " << seed << ": " << paramId;
    }
    const auto& table = TarnAudioProcessor::getMidiMappableParameters();
    for (size_t row = 0; row < table.size(); ++row)
        EXPECT_EQ(xml->getStringAttribute(table[row].stateKey), juce::String(processor.getMidiCcAssignment((int) row)))
            << "seed " << seed << ": " << table[row].stateKey;

    // Each path as the framework's parser reads the saved text: the bytes that play.
    const auto text = textOf(saved);
    const auto parsed = juce::parseXML(juce::String::fromUTF8(text.data(), (int) text.size()));
    ASSERT_NE(parsed, nullptr) << "seed " << seed;
    const auto played = playing(processor);
    const std::pair<const char*, const std::string*> paths[]{{"cabIrPath", &played.pathA},
                                                             {"cabIrPathA", &played.pathA},
                                                             {"cabIrPathB", &played.pathB},
                                                             {"bgImagePath", &played.background},
                                                             {"namModelPath", &played.model}};
    for (const auto& [key, bytes] : paths)
        EXPECT_EQ(std::string(parsed->getStringAttribute(key).toRawUTF8()), *bytes) << "seed " << seed << ": " << key;
}

using statetest::Random;

// Numbers as a state may carry them: ordinary, out of range, not finite, not numbers at all.
juce::String oddNumber(Random& random, const juce::NormalisableRange<float>& range)
{
    static const char* const texts[]{"nan", "NaN", "inf",  "-inf", "1e300", "-1e300", "abc",
                                     "",    " 3",  "3abc", "0x10", "1e-45", "-0",     "1.7",
                                     "0.5", "12",  "+4",   ".5",   "5.",    "1,5",    "9999999999999"};
    switch (random.below(4))
    {
    case 0:
        return random.pick(texts);
    case 1: // anywhere in the range, as many digits as a double carries
        return juce::String(range.start + (range.end - range.start) * (double) random.below(1000001) / 1.0e6, 17);
    case 2: // somewhat outside it
        return juce::String(range.start + (range.end - range.start) * ((double) random.below(3001) / 1000.0 - 1.0));
    default:
        return juce::String(random.below(200) - 100);
    }
}

juce::String oddController(Random& random)
{
    static const char* const texts[]{"200", "-5", "nan", "7.9", "abc", "1e12", "",
                                     "64",  "-1", "127", "128", " 12", "0"};
    return random.pick(texts);
}

// Paths from other machines and older versions: missing files, relative paths, folders named
// beyond ASCII, characters XML must escape, control characters.
juce::String oddPath(Random& random)
{
    static const char* const starts[]{
        "/orvel-missing/",    "relative/", "C:\\Users\\Jos\xc3\xa9\\", "", "/orvel-missing/\xe9\x9f\xb3/",
        "\\\\server\\share\\"};
    static const char* const pieces[]{"amp",
                                      "cab",
                                      " ",
                                      "&",
                                      "<",
                                      ">",
                                      "\"",
                                      "'",
                                      "\t",
                                      "\n",
                                      "\r",
                                      "\xc3\xa9",
                                      "\xe2\x9c\x93",
                                      "\xf0\x9f\x8e\xb8",
                                      "&amp;",
                                      "]]>",
                                      "%20",
                                      ".."};
    static const char* const ends[]{".nam", ".wav", ".png", "", "/"};
    juce::String path = juce::String::fromUTF8(random.pick(starts));
    for (int i = random.below(5); i > 0; --i)
        path += juce::String::fromUTF8(random.pick(pieces));
    return path + random.pick(ends);
}

juce::String unknownName(Random& random, int serial)
{
    static const char* const stems[]{"x", "extra_", "foo:bar", "a-b.c", "Value", "ID", "cc_unknown", "cabIrPathC"};
    return juce::String(random.pick(stems)) + juce::String(serial);
}

// A state as this or another version, a preset file or a hand edit may hold it: every content
// the checks accept, changed at random from one of the processor's own states.
std::string generatedState(Random& random, const juce::XmlElement& base, const TarnAudioProcessor& processor)
{
    auto xml = base;
    int serial = 0;

    std::vector<juce::XmlElement*> params;
    for (auto* child : xml.getChildIterator())
        params.push_back(child);
    for (auto* child : params)
    {
        auto* parameter = processor.parameters.getParameter(child->getStringAttribute("id"));
        if (parameter == nullptr)
            continue;
        if (random.percent(4))
        {
            xml.removeChildElement(child, true); // a parameter of a later version, missing here
            continue;
        }
        if (random.percent(25))
            child->setAttribute("value", oddNumber(random, parameter->getNormalisableRange()));
        if (random.percent(3))
            child->removeAttribute("value");
        if (random.percent(5))
            child->setAttribute(unknownName(random, ++serial), oddNumber(random, parameter->getNormalisableRange()));
        if (random.percent(2))
            child->setTagName("Param"); // the parameter tree reads a child of any tag by its id
    }

    static const char* const pathKeys[]{"cabIrPath", "cabIrPathA", "cabIrPathB", "bgImagePath", "namModelPath"};
    for (const auto* key : pathKeys)
    {
        if (random.percent(30))
            xml.setAttribute(key, oddPath(random));
        else if (random.percent(10))
            xml.removeAttribute(key);
    }
    for (const auto& row : TarnAudioProcessor::getMidiMappableParameters())
    {
        if (random.percent(15))
            xml.setAttribute(row.stateKey, oddController(random));
        else if (random.percent(5))
            xml.removeAttribute(row.stateKey);
    }

    for (int i = random.below(4); i > 0; --i)
        xml.setAttribute(unknownName(random, ++serial), random.percent(50) ? oddPath(random) : juce::String("nan"));

    // Elements this version does not know: a parameter it lacks, a nested element with text, an
    // empty one; placed anywhere among the parameters.
    for (int i = random.below(4); i > 0; --i)
    {
        auto* extra = new juce::XmlElement(random.percent(50) ? "PARAM" : "Extra" + juce::String(++serial));
        extra->setAttribute("id", "laterParameter" + juce::String(++serial));
        extra->setAttribute("value", random.percent(50) ? "nan" : "0.25");
        if (random.percent(50))
        {
            auto* inner = extra->createNewChildElement("Inner");
            inner->setAttribute("value", "inf");
            inner->addTextElement("text " + oddPath(random));
        }
        xml.insertChildElement(extra, random.below(xml.getNumChildElements() + 1));
    }

    // Values full of characters the writer escapes (into up to ten bytes each), and binary
    // values, which the tree decodes and a save writes back in base64.
    if (random.percent(30))
    {
        static const char* const pieces[]{"&",
                                          "<",
                                          ">",
                                          "\"",
                                          "'",
                                          "\t",
                                          "\n",
                                          "\r",
                                          "^",
                                          "`",
                                          "\x7f",
                                          "\xc2\x85",
                                          " ",
                                          "a",
                                          "\xc3\xa9",
                                          "\xe2\x9c\x93",
                                          "\xf0\x9f\x8e\xb8"};
        juce::String value;
        for (int i = random.below(120); i > 0; --i)
            value += juce::String::fromUTF8(random.pick(pieces));
        xml.setAttribute(unknownName(random, ++serial), value);
    }
    if (random.percent(10))
        xml.setAttribute("base64:" + unknownName(random, ++serial),
                         juce::String(random.below(40)) + (random.percent(50) ? ".Zm9vYmFy+.x" : "."));

    auto text = xml.toString(juce::XmlElement::TextFormat().singleLine()).toStdString();

    // Odd but plain XML: another case of the root tag, a different declaration, comments, CDATA
    // and text among the parameters, spaces around "=", single quotes, text after the root.
    auto replaceFirst = [&text](const std::string& from, const std::string& to)
    {
        if (const auto at = text.find(from); at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    if (random.percent(20))
    {
        replaceFirst("<Parameters", "<parameters");
        replaceFirst("</Parameters>", "</parameters>");
    }
    if (random.percent(20))
        replaceFirst("<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                     random.percent(50) ? "<!-- saved by hand -->" : "<?xml version='1.0'?>\n<!-- x -->\n");
    if (random.percent(20))
        replaceFirst("<PARAM ", "<!-- a comment --><![CDATA[ <PARAM id=\"drive\" value=\"nan\"/> ]]>text<PARAM ");
    if (random.percent(20))
        replaceFirst(" value=\"", "\n\tvalue = \"");
    if (random.percent(20))
        replaceFirst("id=\"drive\"", "id='drive'");
    if (random.percent(10))
        text += " trailing text <after the root";
    if (random.percent(30))
    {
        // A value given as the writer never gives one: '"' and '>' as they are, and references.
        static const char* const given[]{"\"",     ">",    "&quot;", "&amp;", "&lt;",      "&gt;",
                                         "&apos;", "&#9;", "&#233;", "b",     "&#x1F3B8;", "\xc3\xa9"};
        std::string value;
        for (int i = random.below(120); i > 0; --i)
            value += random.pick(given);
        replaceFirst("<Parameters ", "<Parameters given='" + value + "' ");
        replaceFirst("<parameters ", "<parameters given='" + value + "' ");
    }
    if (random.percent(25))
    {
        // Character references as they may be written by hand, to the edges of the characters XML
        // allows (StateTextTest refuses the rest).
        static const char* const references[]{"&#65;",      "&#x1F3B8;",  "&#xD7FF;",       "&#xE000;", "&#xFFFD;",
                                              "&#x10FFFF;", "&#1114111;", "&#9;&#10;&#13;", "&#x7F;",   "&#x85;"};
        replaceFirst("<Parameters ", "<Parameters reference=\"a" + std::string(random.pick(references)) + "b\" ");
        replaceFirst("<parameters ", "<parameters reference=\"a" + std::string(random.pick(references)) + "b\" ");
    }
    return text;
}

// The states the generator starts from: a new processor's, one with everything moved and
// assigned, each factory preset's.
std::vector<std::unique_ptr<juce::XmlElement>> baseStates()
{
    std::vector<std::unique_ptr<juce::XmlElement>> bases;
    auto add = [&bases](TarnAudioProcessor& processor)
    {
        const auto blob = save(processor);
        bases.push_back(ProcessorState::readBlob(blob.getData(), (int) blob.getSize()));
    };

    TarnAudioProcessor fresh;
    add(fresh);

    TarnAudioProcessor moved;
    int index = 0;
    for (auto* parameter : moved.getParameters())
        parameter->setValueNotifyingHost(
            std::fmod(parameter->getDefaultValue() + 0.29f + 0.017f * (float) index++, 1.0f));
    add(moved);

    for (int preset = 0; preset < (int) TarnAudioProcessor::getFactoryPresets().size(); ++preset)
    {
        TarnAudioProcessor processor;
        processor.applyFactoryPreset(preset);
        add(processor);
    }
    return bases;
}

// S0 restored into one processor and saved (S1), S1 into another and saved (S2), S2 into the
// first again (S3): S1 = S2 = S3, and what plays after S1 is what played after S0.
void expectFixedPoint(const juce::MemoryBlock& state, TarnAudioProcessor& first, TarnAudioProcessor& second, int seed)
{
    restore(first, state);
    const auto saved1 = save(first);
    const auto played = playing(first);
    expectSavedAsPlaying(saved1, first, seed);

    restore(second, saved1);
    const auto saved2 = save(second);
    EXPECT_TRUE(playing(second) == played) << "seed " << seed << ": the saved state plays differently";

    restore(first, saved2);
    const auto saved3 = save(first);
    EXPECT_EQ(textOf(saved2), textOf(saved1)) << "seed " << seed << "\nfrom: " << textOf(state);
    EXPECT_EQ(textOf(saved3), textOf(saved2)) << "seed " << seed;
}

TEST(StateFixedPoint, GeneratedStatesSaveWhatPlaysAndComeBackByteForByte)
{
    const auto bases = baseStates();
    TarnAudioProcessor first, second;

    constexpr int cases = 120;
    int accepted = 0;
    for (int seed = 1; seed <= cases; ++seed)
    {
        Random random((std::uint64_t) seed);
        const auto text = generatedState(random, *bases[(size_t) random.below((int) bases.size())], first);
        const auto state = blobOfText(text);
        if (ProcessorState::readBlob(state.getData(), (int) state.getSize()) == nullptr)
            continue;
        ++accepted;
        expectFixedPoint(state, first, second, seed);
        if (HasFailure())
            break; // the first failing seed says it all
    }
    // Nearly every generated state is plain enough to be accepted.
    EXPECT_GE(accepted, cases * 9 / 10);
    EXPECT_TRUE(orvel::test::waitForLoads(first));
    EXPECT_TRUE(orvel::test::waitForLoads(second));
}

TEST(StateFixedPoint, EveryFactoryPresetAndGoldenStateLoadsAndIsAFixedPoint)
{
    TarnAudioProcessor first, second;
    int seed = 0;
    for (int preset = 0; preset < (int) TarnAudioProcessor::getFactoryPresets().size(); ++preset)
    {
        TarnAudioProcessor processor;
        processor.applyFactoryPreset(preset);
        const auto state = save(processor);
        ASSERT_NE(ProcessorState::readBlob(state.getData(), (int) state.getSize()), nullptr) << "preset " << preset;
        expectFixedPoint(state, first, second, --seed);
        EXPECT_TRUE(playing(first) == playing(processor)) << "preset " << preset;
        EXPECT_EQ(textOf(save(first)), textOf(state)) << "preset " << preset;
    }

    for (const char* name : {"state-parameters-only.bin", "state-full-1.bin"})
    {
        juce::MemoryBlock state;
        juce::File(juce::String(ORVEL_TEST_DATA_DIR) + "/" + name).loadFileAsData(state);
        ASSERT_NE(ProcessorState::readBlob(state.getData(), (int) state.getSize()), nullptr) << name;
        expectFixedPoint(state, first, second, --seed);
    }
    EXPECT_TRUE(orvel::test::waitForLoads(first));
    EXPECT_TRUE(orvel::test::waitForLoads(second));
}
} // namespace
