// The state blob: its byte layout, a full round trip, the restore rules for paths, controller
// numbers and damaged values, the blobs that must change nothing, and the stored golden states.

#include "processor/state/ProcessorState.h"

#include "../ProcessorTestSupport.h"
#include "StateTestSupport.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif
#include <unistd.h>

namespace
{
using orvel::test::setParameter;

// Paths under a folder that does not exist, so any load fails and only the stored path itself can
// be compared.
constexpr auto missingA = "/orvel-missing/cabinet-a.wav";
constexpr auto missingB = "/orvel-missing/cabinet-b.wav";
// The background path holds &, a double quote and angle brackets, so it exercises the writer's
// escaping and the reader's unescaping.
constexpr auto missingBackground = "/orvel-missing/background & \"quoted\" <image>.png";

juce::MemoryBlock blobOf(TarnAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

// Writes the XML through ProcessorState::writeBlob directly, so a test can hand the processor
// edited XML without going through a save.
juce::MemoryBlock blobOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    ProcessorState::writeBlob(xml, blob);
    return blob;
}

// Saves the processor and reads the blob back. Tests edit the result and restore it, so every edit
// starts from exactly what a save would hold.
std::unique_ptr<juce::XmlElement> xmlOf(TarnAudioProcessor& processor)
{
    const auto blob = blobOf(processor);
    return ProcessorState::readBlob(blob.getData(), (int) blob.getSize());
}

void restore(TarnAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation(blob.getData(), (int) blob.getSize());
}

float plain(TarnAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// Everything a restore may change.
struct Observed
{
    // Each parameter's value converted from its normalised position back to its range, in
    // getParameters order.
    std::vector<float> values;
    juce::String pathA, pathB, background, model;
    // The controller number of each of the first 64 rows of the MIDI mapping table, or -1 where a
    // row is unassigned.
    std::vector<int> controllers;

    // The defaulted comparison compares every field, so a restore that changes anything observed
    // makes two snapshots unequal.
    bool operator==(const Observed&) const = default;
};

Observed observe(TarnAudioProcessor& processor)
{
    Observed o;
    for (auto* parameter : processor.getParameters())
        o.values.push_back(
            dynamic_cast<juce::RangedAudioParameter*>(parameter)->convertFrom0to1(parameter->getValue()));
    o.pathA = processor.getCabinetIrPath(0);
    o.pathB = processor.getCabinetIrPath(1);
    o.background = processor.getBackgroundImagePath();
    o.model = processor.getNamModelPath();
    // The rows are read by index; row 0 is drive's controller, as the damaged-values test below
    // relies on.
    for (int row = 0; row < 64; ++row)
        o.controllers.push_back(processor.getMidiCcAssignment(row));
    return o;
}

// A processor whose parameters, paths and controller assignments all differ from a new one's.
void makeNonDefault(TarnAudioProcessor& processor)
{
    // Parameters go through setParameter, but paths and controllers are set by restoring edited
    // XML. The assertions at the end confirm that this restore took effect before any test depends
    // on it.
    setParameter(processor, "drive", 6.5f);
    setParameter(processor, "ampType", 2.0f);
    setParameter(processor, "gateThreshold", -41.0f);
    auto xml = xmlOf(processor);
    xml->setAttribute("cabIrPathA", missingA);
    xml->setAttribute("cabIrPathB", missingB);
    xml->setAttribute("bgImagePath", missingBackground);
    xml->setAttribute("cc_drive", 7);
    xml->setAttribute("cc_looperLevel", 1);
    restore(processor, blobOf(*xml));
    ASSERT_EQ(processor.getCabinetIrPath(0), missingA);
    ASSERT_EQ(processor.getMidiCcAssignment(0), 7);
}

void putLittleEndian(juce::MemoryBlock& blob, size_t offset, juce::uint32 value)
{
    // Writes the four bytes least significant first, replacing bytes offset..offset+3. For
    // example, 0x80000010 becomes 10 00 00 80. The blob must already extend to offset + 4.
    for (size_t i = 0; i < 4; ++i)
        blob[offset + i] = (char) ((value >> (8 * i)) & 0xFF);
}

TEST(StateBlob, IsMagicLengthSingleLineXmlAndATerminator)
{
    juce::XmlElement xml("Parameters");
    xml.setAttribute("a", "x<y");
    xml.createNewChildElement("PARAM")->setAttribute("id", "drive");

    // The declaration and the root are separated by a space rather than a newline, and the '<' in
    // the attribute is escaped as &lt;.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters a=\"x&lt;y\"><PARAM id=\"drive\"/></Parameters>";
    // The layout is the four-byte magic, then the text length as four little-endian bytes, then
    // the text, then one zero byte. The length does not count that final zero.
    std::string expected = "VC2!";
    for (int i = 0; i < 4; ++i)
        expected += (char) ((text.size() >> (8 * i)) & 0xFF);
    expected += text;
    expected += '\0';

    const auto blob = blobOf(xml);
    EXPECT_EQ(std::string((const char*) blob.getData(), blob.getSize()), expected);
}

TEST(StateBlob, RootCarriesThePathsThenOneControllerKeyPerTableRowThenOneParamPerParameter)
{
    TarnAudioProcessor processor;
    processor.setBackgroundImagePath("/images/b.png");
    const auto blob = blobOf(processor);
    const auto* bytes = static_cast<const char*>(blob.getData());

    // 9 bytes is the 4-byte magic, the 4-byte length and the terminator. A 100-byte text therefore
    // makes a 109-byte blob with 100 in its length field.
    ASSERT_GT(blob.getSize(), 9u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);
    const std::string text(bytes + 8, blob.getSize() - 9);
    // The text must be a single line, with no newline anywhere.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters ", 0), 0u);

    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), (int) text.size()));
    ASSERT_NE(xml, nullptr);
    const juce::StringArray paths{"cabIrPath", "cabIrPathA", "cabIrPathB", "bgImagePath", "namModelPath"};
    const auto& table = TarnAudioProcessor::getMidiMappableParameters();
    // The root holds exactly the five path keys followed by one key per table row, and nothing
    // else, in that order.
    ASSERT_EQ(xml->getNumAttributes(), paths.size() + (int) table.size());
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(xml->getAttributeName(i), paths[i]);
    EXPECT_EQ(xml->getStringAttribute("bgImagePath"), "/images/b.png");
    for (size_t row = 0; row < table.size(); ++row)
    {
        EXPECT_EQ(xml->getAttributeName(paths.size() + (int) row), table[row].stateKey);
        // Controllers that were never assigned are saved as -1.
        EXPECT_EQ(xml->getAttributeValue(paths.size() + (int) row), "-1");
    }

    std::set<juce::String> ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        const auto id = child->getStringAttribute("id");
        ASSERT_NE(processor.parameters.getParameter(id), nullptr) << id;
        EXPECT_FLOAT_EQ((float) child->getDoubleAttribute("value"), plain(processor, id)) << id;
        ids.insert(id);
    }
    // The set rejects duplicate ids, so equal sizes mean one PARAM per parameter with none
    // repeated.
    EXPECT_EQ(ids.size(), (size_t) processor.getParameters().size());
}

TEST(StateRoundTrip, RestoresEveryParameterPathAndControllerAndClearsUndo)
{
    orvel::test::TempModelFile model(orvel::test::linearModel({0.5f, 0.25f}));

    TarnAudioProcessor source;
    int index = 0;
    for (auto* parameter : source.getParameters())
    {
        // Moves each normalised value away from its default and wraps it into [0, 1). Index 0 with
        // default 0.5 gives 0.87, and index 10 with default 0.8 gives 1.3, wrapped to 0.3.
        // Booleans are flipped instead, so they certainly differ from their defaults.
        const auto moved = std::fmod(parameter->getDefaultValue() + 0.37f + 0.013f * (float) index++, 1.0f);
        parameter->setValueNotifyingHost(parameter->isBoolean() ? 1.0f - parameter->getDefaultValue() : moved);
    }

    auto xml = xmlOf(source);
    xml->setAttribute("cabIrPathA", missingA);
    xml->setAttribute("cabIrPathB", missingB);
    // Non-ASCII and control characters travel as character references.
    const auto background = juce::String(juce::CharPointer_UTF8("/orvel-missing/fond \xc3\xa9 \xe2\x9c\x93\t&.png"));
    xml->setAttribute("bgImagePath", background);
    xml->setAttribute("namModelPath", orvel::test::pathOf(model));
    const auto& table = TarnAudioProcessor::getMidiMappableParameters();
    for (size_t row = 0; row < table.size(); ++row)
        xml->setAttribute(table[row].stateKey, (int) (row * 2 + 1) % 128);
    restore(source, blobOf(*xml));
    // The model loads asynchronously, so the test waits before saving; the saved state then holds
    // the loaded model.
    ASSERT_TRUE(orvel::test::waitForLoads(source));
    ASSERT_TRUE(source.isNamModelLoaded());

    const auto saved = blobOf(source);
    TarnAudioProcessor target;
    // The target's drive change has to reach the undo history first, so the test can show that the
    // restore clears it.
    setParameter(target, "drive", 3.0f);
    blobOf(target); // flushes the change into the undo history
    ASSERT_TRUE(target.canUndo());

    restore(target, saved);
    // The requested path is reported immediately, before the asynchronous load has finished.
    EXPECT_EQ(target.getNamModelPath(), orvel::test::pathOf(model)) << "the requested path, while it loads";
    ASSERT_TRUE(orvel::test::waitForLoads(target));
    EXPECT_TRUE(target.isNamModelLoaded());

    const auto restored = observe(target);
    // Every parameter, path and controller of the target must match the source.
    EXPECT_EQ(restored, observe(source));
    EXPECT_EQ(restored.pathA, missingA);
    EXPECT_EQ(restored.background, background);
    for (size_t row = 0; row < table.size(); ++row)
        EXPECT_EQ(restored.controllers[row], (int) (row * 2 + 1) % 128);

    const auto again = blobOf(target);
    EXPECT_FALSE(target.canUndo()) << "a restore leaves no undo history";
    // Saving straight after a restore must reproduce the restored bytes, with nothing added,
    // dropped or reordered.
    EXPECT_EQ(again, saved) << "the restored processor saves the same bytes";
}

TEST(StateRestore, FallsBackToTheOlderSlotAKeyOnlyWhenTheNewOneIsAbsent)
{
    TarnAudioProcessor processor;
    auto xml = xmlOf(processor);
    // With cabIrPathA absent, the older cabIrPath key supplies slot A.
    xml->removeAttribute("cabIrPathA");
    xml->setAttribute("cabIrPath", missingA);
    restore(processor, blobOf(*xml));
    EXPECT_EQ(processor.getCabinetIrPath(0), missingA);

    // Once cabIrPathA is present, it wins over cabIrPath.
    xml->setAttribute("cabIrPathA", missingB);
    restore(processor, blobOf(*xml));
    EXPECT_EQ(processor.getCabinetIrPath(0), missingB);

    // An empty cabIrPathA still counts as present: it clears slot A instead of falling back to
    // cabIrPath.
    xml->setAttribute("cabIrPathA", "");
    restore(processor, blobOf(*xml));
    EXPECT_EQ(processor.getCabinetIrPath(0), "");
}

TEST(StateRestore, DamagedValuesComeBackAsDefaultsOrClampedAndNeverAsNaN)
{
    TarnAudioProcessor processor;
    auto xml = xmlOf(processor);
    // The values cover NaN, both infinities, a number beyond float range, negatives below a range,
    // and an out-of-range choice and boolean.
    const std::map<juce::String, juce::String> values{
        {"drive", "nan"},   {"outputVolume", "inf"}, {"gateThreshold", "-inf"}, {"boostDb", "1e300"},
        {"delayMix", "-7"}, {"ampType", "99"},       {"distMode", "-3"},        {"chorusEnable", "5"}};
    for (auto* child : xml->getChildIterator())
        if (const auto it = values.find(child->getStringAttribute("id")); it != values.end())
            child->setAttribute("value", it->second);

    const std::pair<const char*, const char*> controllers[]{
        {"cc_drive", "200"}, {"cc_output", "-5"}, {"cc_gate", "nan"}, {"cc_boost", "1e12"}, {"cc_delayMix", "12"}};
    for (const auto& [key, value] : controllers)
        xml->setAttribute(key, value);

    // Drive is first moved to 4, so a NaN coming back as its default of 1 can be told apart from a
    // restore that simply left the value unchanged.
    setParameter(processor, "drive", 4.0f);
    restore(processor, blobOf(*xml));

    // NaN comes back as the default. The other values come back within range: boostDb at 24,
    // ampType at its top choice 2, and distMode and delayMix at 0.
    const std::pair<const char*, float> expected[]{
        {"drive", 1.0f},    {"outputVolume", 0.0f}, {"gateThreshold", -55.0f}, {"boostDb", 24.0f},
        {"delayMix", 0.0f}, {"ampType", 2.0f},      {"distMode", 0.0f},        {"chorusEnable", 1.0f}};
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(plain(processor, id), value, 1e-5f) << id;
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE(std::isfinite(parameter->getValue())) << parameter->getName(64);

    // Rows 0..4 are cc_drive, cc_output, cc_gate, cc_boost and cc_delayMix. 200 and 1e12 are
    // clamped to 127, -5 and NaN become unassigned, and 12 is kept.
    const int expectedControllers[]{127, -1, -1, 127, 12};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(processor.getMidiCcAssignment(row), expectedControllers[row]) << row;
    EXPECT_EQ(processor.getMidiCcAssignment(5), -1) << "a missing key is unassigned";
}

TEST(StateRestore, SlotPathsThatCannotBeLoadedAreKeptForTheNextSave)
{
    // The pid in the folder name keeps concurrent test runs from sharing the folder.
    const auto directory = std::filesystem::temp_directory_path() / ("orvel-state-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // A relative path, a directory, a FIFO (opening it would block) and a missing file: none is
    // opened, each stays the slot's path.
    std::vector<juce::String> cases{"relative/cabinet.wav", juce::String(directory.string()), missingA};
#if !JUCE_WINDOWS
    const auto fifo = directory / "cabinet.fifo";
    // Mode 0600 makes a FIFO readable and writable by its owner only. An open that waited for a
    // writer would hang the test, so a pass means the FIFO was never opened.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back(juce::String(fifo.string()));
#endif
    for (const auto& path : cases)
    {
        TarnAudioProcessor processor;
        processor.prepareToPlay(48000.0, 128);
        auto xml = xmlOf(processor);
        xml->setAttribute("cabIrPathA", path);
        xml->setAttribute("cabIrPathB", path);
        restore(processor, blobOf(*xml));
        // The path is kept even though nothing was loaded, and the next save writes it back
        // unchanged.
        EXPECT_EQ(processor.getCabinetIrPath(0), path);
        EXPECT_EQ(processor.getCabinetIrPath(1), path);
        EXPECT_EQ(xmlOf(processor)->getStringAttribute("cabIrPathB"), path);
    }
    std::filesystem::remove_all(directory);
}

TEST(StateRestore, ALoadableSlotFileIsLoadedIntoItsSlot)
{
    // A mono, 24-bit, 48 kHz WAV of 256 samples holding a single 0.5 impulse. The inner scope
    // destroys the writer, which finishes the file before the processor reads it.
    const auto file = juce::File::createTempFile(".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> impulse(1, 256);
        impulse.clear();
        impulse.setSample(0, 0, 0.5f);
        writer->writeFromAudioSampleBuffer(impulse, 0, 256);
    }

    TarnAudioProcessor processor;
    auto xml = xmlOf(processor);
    xml->setAttribute("cabIrPathA", file.getFullPathName());
    restore(processor, blobOf(*xml));
    EXPECT_EQ(processor.getCabinetIrPath(0), file.getFullPathName());
    // A loaded slot is named after the file, without its folder.
    EXPECT_EQ(processor.getCabinetSlotName(0), file.getFileName());
    file.deleteFile();
}

TEST(StateRestore, TheModelIsUnloadedAndTheStatesModelRequested)
{
    orvel::test::TempModelFile model(orvel::test::linearModel({1.0f}));
    TarnAudioProcessor processor;
    processor.loadNamModel(orvel::test::pathOf(model));
    ASSERT_TRUE(orvel::test::waitForLoads(processor));
    ASSERT_TRUE(processor.isNamModelLoaded());

    TarnAudioProcessor empty;
    // A new processor's state holds an empty model path, so restoring it unloads the current model
    // and reports "NAM: Off".
    restore(processor, blobOf(empty));
    EXPECT_FALSE(processor.isNamModelLoaded());
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Off");
    EXPECT_EQ(processor.getNamModelPath(), "");
}

TEST(StateRestore, AModelPathThatFailsToLoadStaysRequestedAcrossPrepare)
{
    // One absolute path that is missing and one relative path; both fail to load, by different
    // routes.
    for (const juce::String path : {"/orvel-missing/amp.nam", "relative/amp.nam"})
    {
        TarnAudioProcessor processor;
        auto xml = xmlOf(processor);
        xml->setAttribute("namModelPath", path);
        restore(processor, blobOf(*xml));
        ASSERT_TRUE(orvel::test::waitForLoads(processor));

        EXPECT_FALSE(processor.isNamModelLoaded()) << path;
        EXPECT_TRUE(processor.getNamStatusText().startsWith("NAM: Load failed; previous model retained. ")) << path;
        EXPECT_EQ(processor.getNamModelPath(), path);

        // prepareToPlay asks for the restored model again. Its path has to survive that second
        // failure too, and the next save must still write it.
        processor.prepareToPlay(44100.0, 128); // requests it again, and it fails again
        ASSERT_TRUE(orvel::test::waitForLoads(processor));
        EXPECT_EQ(xmlOf(processor)->getStringAttribute("namModelPath"), path);

        // A request of the player's own that fails reverts as before.
        processor.loadNamModel("/orvel-missing/other.nam");
        ASSERT_TRUE(orvel::test::waitForLoads(processor));
        // A failed load that the player asked for directly leaves no path behind, unlike a path
        // that came from a restore.
        EXPECT_EQ(processor.getNamModelPath(), "");
    }
}

// Paths are kept whole (the next save names them), but the texts that quote them, the model's
// status and the slot's name and refusal, quote a bounded prefix.
TEST(StateRestore, LongPathsAreKeptWholeAndQuotedAsABoundedPrefix)
{
    // A 70,000-character name makes both paths far longer than any quoted prefix.
    const juce::String name(std::string(70000, 'n'));
    const auto modelPath = "relative/" + name + ".nam", cabinetPath = "relative/" + name + ".wav";
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    auto xml = xmlOf(processor);
    xml->setAttribute("namModelPath", modelPath);
    xml->setAttribute("cabIrPathA", cabinetPath);
    restore(processor, blobOf(*xml));
    ASSERT_TRUE(orvel::test::waitForLoads(processor));

    EXPECT_EQ(processor.getNamModelPath(), modelPath);
    EXPECT_EQ(processor.getCabinetIrPath(0), cabinetPath);
    EXPECT_EQ(xmlOf(processor)->getStringAttribute("namModelPath"), modelPath);

    // The quoted path keeps its first 260 characters, "relative/" plus 251 of the name, then
    // "...".
    const auto cut = "relative/" + name.substring(0, 251) + "...";
    EXPECT_EQ(processor.getNamStatusText(),
              "NAM: Load failed; previous model retained. Model path is not absolute: " + cut);
    const auto fileName = cabinetPath.fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false);
    // The slot name is the file name after the last separator, cut to 260 characters, followed by
    // "... (refused)".
    EXPECT_EQ(processor.getCabinetSlotName(0), fileName.substring(0, 260) + "... (refused)");
    EXPECT_EQ(processor.getCabinetSlotRefusal(0), "Impulse response path is not absolute: " + cut);
}

//==============================================================================
// Paths with characters beyond ASCII: on Windows they must reach the file system as UTF-16, not
// through the narrow code page.

float playingSignal(int channel, int sample)
{
    // A quiet sine of amplitude 0.2, offset by 7 samples per channel, so the two channels differ.
    return 0.2f * std::sin(0.05f * (float) (sample + 7 * channel));
}

// A 400 Hz tone ringing at a constant level for half a second: what follows a short burst
// through this response is heard long after the burst, through the unit impulse it is not.
void writeRingingResponse(const juce::File& file)
{
    // 24000 samples at 48 kHz make half a second. At 400 Hz each cycle is 120 samples long.
    juce::AudioBuffer<float> response(1, 24000);
    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample(0, i, 0.5f * std::sin(juce::MathConstants<float>::twoPi * 400.0f * (float) i / 48000.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    writer->writeFromAudioSampleBuffer(response, 0, response.getNumSamples());
}

// Plays the prepared processor 0.6 s of silence (whatever rang before dies away), one 400 Hz
// cycle, then silence; the largest output 0.15 .. 0.35 s after the cycle, relative to the
// largest output in its first 20 ms.
float ringAfterBurst(TarnAudioProcessor& processor)
{
    // 28800 samples is 0.6 s of silence before the burst, and 19200 samples is another 0.4 s after
    // it. The burst is one 120-sample cycle, which is 400 Hz at 48 kHz.
    const int start = 28800, length = start + 19200;
    orvel::test::Signal input(2, std::vector<float>((size_t) length, 0.0f));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 120; ++i)
            input[(size_t) ch][(size_t) (start + i)] =
                0.5f * std::sin(juce::MathConstants<float>::twoPi * (float) i / 120.0f);

    const auto output = orvel::test::render(processor, input, 128);
    const auto peak = [&](int from, int to)
    {
        float largest = 0.0f;
        for (const auto& channel : output)
            for (int i = start + from; i < start + to; ++i)
                largest = std::max(largest, std::abs(channel[(size_t) i]));
        return largest;
    };
    // Samples 0..960 after the burst are its first 20 ms, and 7200..16800 are 0.15..0.35 s after
    // it. A silent head returns 0 rather than dividing by zero.
    const auto head = peak(0, 960);
    return head > 0.0f ? peak(7200, 16800) / head : 0.0f;
}

TEST(StateRestore, AModelAndAnImpulseResponseUnderAFolderNamedBeyondAsciiLoadWhileAudioPlays)
{
    // é, ü, a CJK character and an emoji (a surrogate pair in UTF-16).
    const auto name = juce::String(juce::CharPointer_UTF8("orvel-Jos\xc3\xa9-\xc3\xbc"
                                                          "ber-\xe9\x9f\xb3-\xf0\x9f\x8e\xb8-"));
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name + juce::String(::getpid()));
    ASSERT_TRUE(folder.createDirectory());
    // The destructor removes the folder on every exit from the test, including an early return
    // from a failed ASSERT.
    const struct Removal
    {
        juce::File folder;
        ~Removal() { folder.deleteRecursively(); }
    } removal{folder};
    const auto response = folder.getChildFile(juce::String(juce::CharPointer_UTF8("caj\xc3\xb3n.wav")));
    const auto model = folder.getChildFile("amp.nam");
    writeRingingResponse(response);
    ASSERT_TRUE(model.replaceWithText(orvel::test::linearModel({1.0f}).dump()));

    TarnAudioProcessor processor;
    // Delay and reverb are muted, so any tail left after the burst can only come from the
    // cabinet's response.
    orvel::test::muteDelayAndReverb(processor);
    setParameter(processor, "namFullRig", 0.0f); // the cabinet plays behind the model
    auto xml = xmlOf(processor);
    xml->setAttribute("cabIrPathA", response.getFullPathName());
    xml->setAttribute("namModelPath", model.getFullPathName());
    const auto state = blobOf(*xml);

    processor.prepareToPlay(48000.0, 128);
    {
        // Blocks play on the player's own thread while the restore and the loads run. The checks
        // that follow require the output to stay finite and the player to count no allocations.
        orvel::test::AudioThreadPlayer player(processor, playingSignal);
        EXPECT_TRUE(player.waitForBlocks(16));
        restore(processor, state);
        ASSERT_TRUE(orvel::test::waitForLoads(processor));
        EXPECT_TRUE(player.waitForBlocks(16));
        player.stop();
        EXPECT_TRUE(player.finite());
        EXPECT_EQ(player.allocations(), 0);
    }

    EXPECT_TRUE(processor.isNamModelLoaded()) << processor.getNamStatusText();
    // The status names the model file and the rate it runs at.
    EXPECT_EQ(processor.getNamStatusText(), "NAM: amp.nam | 48000 Hz");
    EXPECT_EQ(processor.getNamModelPath(), model.getFullPathName());
    EXPECT_EQ(processor.getCabinetIrPath(0), response.getFullPathName());
    EXPECT_EQ(processor.getCabinetSlotName(0), response.getFileName());
    // Slot A plays the file (the convolution takes a new response in on its own thread).
    float ring = 0.0f;
    // The ratio is polled until it rises above 0.05. A unit impulse response leaves nothing 0.15 s
    // after the burst, while the ringing file keeps sounding.
    EXPECT_TRUE(orvel::test::waitUntil([&] { return (ring = ringAfterBurst(processor)) > 0.05f; }))
        << "ring after the burst: " << ring;
}

//==============================================================================
// Blobs that are not valid states change nothing at all.

juce::MemoryBlock validBlob()
{
    // Drive, slot A and the output controller all differ from a new processor's, so a refused blob
    // that was partly applied would show up.
    TarnAudioProcessor source;
    setParameter(source, "drive", 9.0f);
    auto xml = xmlOf(source);
    xml->setAttribute("cabIrPathA", "/orvel-missing/other.wav");
    xml->setAttribute("cc_output", 3);
    return blobOf(*xml);
}

using statetest::textOf;

// n attributes named <stem>0, <stem>1, ..., each empty and followed by a space.
std::string emptyAttributes(int n, const std::string& stem)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += stem + std::to_string(i) + "=\"\" ";
    return text;
}

std::string nested(int depth, const std::string& open, const std::string& close)
{
    // The nesting sits inside drive's PARAM with the value 5, so a blob that loads sets drive to
    // 5. Parameters and PARAM count as two levels of their own.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"drive\" value=\"5\">";
    // Reserving space up front avoids repeated reallocation when depth is 100000.
    text.reserve(text.size() + (size_t) depth * (open.size() + close.size()) + 32);
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text + "</PARAM></Parameters>";
}

struct Refused
{
    const char* name;
    juce::MemoryBlock blob;
};

std::vector<Refused> refusedBlobs()
{
    const auto valid = validBlob();
    std::vector<Refused> cases;
    auto variant = [&](const char* name, auto change)
    {
        auto blob = valid;
        change(blob);
        cases.push_back({name, blob});
    };

    cases.push_back({"empty", {}});
    // Only the magic and length are kept, with no text after them.
    cases.push_back({"eight bytes", juce::MemoryBlock(valid.getData(), 8)});
    variant("length zero", [](auto& b) { putLittleEndian(b, 4, 0); });
    // With the top bit set, the length is negative when read as a signed 32-bit number.
    variant("length with the top bit set", [](auto& b) { putLittleEndian(b, 4, 0x80000010u); });
    variant("another magic", [](auto& b) { b[3] = '?'; });
    variant("truncated XML", [&](auto& b) { b.setSize(valid.getSize() / 2); });
    // Only the truncation is tested here: the same huge length over complete XML loads, as the
    // next test shows.
    variant("huge length over truncated XML",
            [&](auto& b)
            {
                b.setSize(valid.getSize() - 40);
                putLittleEndian(b, 4, 0x7FFFFFFFu);
            });
    // A zero byte is written in the middle of the text.
    variant("XML cut by a zero byte", [&](auto& b) { b[valid.getSize() / 2] = 0; });
    variant("invalid UTF-8",
            [&](auto& b)
            {
                // 0xC3 starts a two-byte UTF-8 sequence, and 0x28 is not a continuation byte. Byte
                // 60 lies past the 8-byte header, inside the text.
                b[60] = (char) 0xC3;
                b[61] = (char) 0x28;
            });

    cases.push_back({"another root", statetest::blobOfText("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Settings/>")});
    cases.push_back({"not XML", statetest::blobOfText("this is not a state")});
    // A document type declaring an entity that expands into a PARAM.
    cases.push_back({"document type",
                     statetest::blobOfText("<!DOCTYPE p [<!ENTITY e \"<PARAM/>\">]> <Parameters>&e;</Parameters>")});
    cases.push_back(
        {"unknown entity", statetest::blobOfText("<Parameters>&<PARAM id=\"drive\" value=\"2\"/>;</Parameters>")});
    cases.push_back({"100000 levels deep", statetest::blobOfText(nested(100000, "<a>", "</a>"))});
    // Parameters and PARAM plus 31 nested elements make 33 levels. The next test shows that
    // maxXmlDepth levels still load.
    cases.push_back({"33 levels deep", statetest::blobOfText(nested(31, "<a>", "</a>"))});
    // Close tags inside quoted attribute values and inside comments close nothing, so a depth
    // count must not be fooled by them.
    cases.push_back({"deep behind quoted close tags", statetest::blobOfText(nested(100000, "<a b=\"</a>\">", "</a>"))});
    cases.push_back({"deep behind comments", statetest::blobOfText(nested(100000, "<a><!--</a>-->", "</a>"))});

    juce::MemoryBlock oversized = statetest::blobOfText(nested(1, "<a>", "</a>"));
    // The blob is zero-filled to one byte past maxBlobBytes.
    oversized.setSize((size_t) ProcessorState::maxBlobBytes + 1, true);
    cases.push_back({"larger than the limit", oversized});

    // One attribute given twice: the parameter tree would play the first and a save write the
    // last. The same for a parameter given by two children.
    const auto text = textOf(valid);
    // Replaces only the first occurrence of from and asserts that it was found.
    auto edited = [&](const char* name, const std::string& from, const std::string& to)
    {
        auto changed = text;
        const auto at = changed.find(from);
        ASSERT_NE(at, std::string::npos) << name;
        changed.replace(at, from.size(), to);
        cases.push_back({name, statetest::blobOfText(changed)});
    };
    // The text is cut from delayMix's PARAM onwards, and the replacement below swaps that whole
    // element, up to its "/>", for one with two value attributes.
    const auto delayMix = text.substr(text.find("<PARAM id=\"delayMix\""));
    edited("a value given twice", delayMix.substr(0, delayMix.find("/>") + 2),
           "<PARAM id=\"delayMix\" value=\"0.3\" value=\"nan\"/>");
    edited("the model path given twice", "namModelPath=\"\"",
           "namModelPath=\"/orvel-missing/a.nam\" namModelPath=\"/orvel-missing/b.nam\"");
    edited("a controller given twice", "cc_drive=\"-1\"", "cc_drive=\"5\" cc_drive=\"200\"");
    // 20 is the length of "/orvel-missing/b.nam", so the block holds that path exactly, without a
    // terminator.
    juce::MemoryBlock otherPath("/orvel-missing/b.nam", 20);
    edited("the model path given plainly and in base64", "namModelPath=\"\"",
           "namModelPath=\"/orvel-missing/a.nam\" base64:namModelPath=\"" + otherPath.toBase64Encoding().toStdString() +
               "\"");
    edited("a parameter given by two children", "</Parameters>", "<PARAM id=\"drive\" value=\"nan\"/></Parameters>");
    // The child has another tag but names drive again.
    edited("a parameter given by children of two tags", "</Parameters>",
           "<Other id=\"drive\" value=\"nan\"/></Parameters>");

    // Many more attributes than a state holds: saving it would take seconds (each attribute is
    // looked up along all of them as the text is written).
    edited("80,000 empty attributes on the root", "<Parameters ", "<Parameters " + emptyAttributes(80000, "a"));

    // States a save would write beyond the size limit, which the next restore would refuse: 0.8 MB
    // of '"' (each written as "&quot;"), and binary values the tree would allocate before a save
    // wrote them back in base64 (a negative size, beyond any memory, and 1 GB).
    edited("800,000 '\"' in a single-quoted value", "<Parameters ",
           "<Parameters quotes='" + std::string(800000, '"') + "' ");
    edited("a binary value of negative size", "<Parameters ", "<Parameters base64:data=\"-1.\" ");
    edited("a binary value of 1 GB", "<Parameters ", "<Parameters base64:data=\"1000000000.AAAA\" ");
    // Each of the five binary values is small as text but large once decoded.
    edited("binary values of 1 MB each, 5 MB in all", "</Parameters>",
           "<a base64:b=\"1048576.\"/><a base64:b=\"1048576.\"/><a base64:b=\"1048576.\"/>"
           "<a base64:b=\"1048576.\"/><a base64:b=\"1048576.\"/></Parameters>");
    return cases;
}

TEST(StateRefusal, BlobsThatAreNotValidStatesChangeNothing)
{
    TarnAudioProcessor processor;
    // Starting from a non-default processor, a refused blob that reset anything to its default
    // would show up.
    makeNonDefault(processor);
    const auto before = observe(processor);

    for (const auto& [name, blob] : refusedBlobs())
    {
        restore(processor, blob);
        EXPECT_EQ(observe(processor), before) << name;
    }

    // Sizes of 0 or less are refused before the data is touched (a host may pass a pointer past
    // its buffer with them), and so is a null pointer.
    processor.setStateInformation(reinterpret_cast<const void*>(16), -120);
    processor.setStateInformation(nullptr, 100);
    EXPECT_EQ(observe(processor), before);
}

TEST(StateRefusal, NestingUpToTheLimitAndAHugeLengthOverCompleteXmlStillLoad)
{
    TarnAudioProcessor processor;
    // maxXmlDepth - 2 nested elements plus Parameters and PARAM make exactly maxXmlDepth levels,
    // and drive takes the nested PARAM's 5.
    restore(processor, statetest::blobOfText(nested(ProcessorState::maxXmlDepth - 2, "<a>", "</a>")));
    EXPECT_FLOAT_EQ(plain(processor, "drive"), 5.0f);

    auto blob = validBlob();
    // 0x7FFFFFFF over a complete blob is read as the bytes actually present, so drive comes back
    // at validBlob's 9.
    putLittleEndian(blob, 4, 0x7FFFFFFFu);
    restore(processor, blob);
    EXPECT_FLOAT_EQ(plain(processor, "drive"), 9.0f) << "a length beyond the data uses the bytes present";

    // Another case of the root tag is the same state.
    restore(processor,
            statetest::blobOfText("<parameters cc_drive=\"9\"><PARAM id=\"drive\" value=\"2\"/></parameters>"));
    EXPECT_FLOAT_EQ(plain(processor, "drive"), 2.0f);
    EXPECT_EQ(processor.getMidiCcAssignment(0), 9);
    EXPECT_EQ(xmlOf(processor)->getTagName(), "Parameters");
}

//==============================================================================
// How much a state may hold: each limit counts the state as a save writes it back (with the
// root's 5 path and 64 controller attributes and one "PARAM" of 2 attributes per parameter: 112
// elements and 291 attributes in all; the size as the writer escapes each value), so whatever is
// accepted saves within the limits again.

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Replaces the first occurrence only. A missing from fails the test and returns the text
    // unchanged.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string elements(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "<e/>";
    return text;
}

struct AtTheLimit
{
    const char* name;
    // Both texts are whole XML documents, meant to go through blobOfText.
    std::string accepted, refused; // XML texts, the second one item more than the first
};

std::vector<AtTheLimit> statesAtTheLimits()
{
    const auto text = textOf(validBlob());
    const auto withRoot = [&](const std::string& attributes)
    { return replaced(text, "<Parameters ", "<Parameters " + attributes); };
    const auto withDrive = [&](const std::string& attributes)
    { return replaced(text, "<PARAM id=\"drive\" ", "<PARAM id=\"drive\" " + attributes); };
    const auto withChildren = [&](const std::string& children)
    { return replaced(text, "</Parameters>", children + "</Parameters>"); };
    const auto bare = [](const std::string& attributes, const std::string& children) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters " + attributes + ">" + children +
               "</Parameters>";
    };

    // The root already holds 69 saved attributes (5 paths and 64 controllers) and each PARAM holds
    // 2, so the root gets limit - 69 more and drive gets limit - 2. The root has 111 PARAM
    // children, so children - 111 more reach the child limit.
    constexpr int attributes = ProcessorState::maxAttributesPerElement,
                  children = ProcessorState::maxChildrenPerElement;
    // Groups of 995 empty elements: 4 of them and the state's 112 make 4096.
    const auto group = "<g>" + elements(995) + "</g>";
    const auto groups = group + group + group + group;
    // Elements of 254 attributes: 31 of them, one of 27 and the state's 291 make 8192.
    std::string attributed;
    for (int i = 0; i < 31; ++i)
        attributed += "<a " + emptyAttributes(254, "x") + "/>";
    return {
        {"attributes on the root", withRoot(emptyAttributes(attributes - 69, "x")),
         withRoot(emptyAttributes(attributes - 68, "x"))},
        {"attributes on a parameter", withDrive(emptyAttributes(attributes - 2, "x")),
         withDrive(emptyAttributes(attributes - 1, "x"))},
        {"children of the root", withChildren(elements(children - 111)), withChildren(elements(children - 110))},
        {"elements in all", withChildren(groups), withChildren(groups + "<e/>")},
        {"attributes in all", withChildren(attributed + "<a " + emptyAttributes(27, "x") + "/>"),
         withChildren(attributed + "<a " + emptyAttributes(28, "x") + "/>")},
        // A save adds what the state lacks.
        {"attributes on a root without the saved ones", bare(emptyAttributes(attributes - 69, "x"), ""),
         bare(emptyAttributes(attributes - 68, "x"), "")},
        {"children of a root without parameters", bare("", elements(children - 111)),
         bare("", elements(children - 110))},
    };
}

// The most bytes a save may write after restoring text: what it writes, with each parameter's
// value and each controller number counted as wide as the writer may make one.
juce::int64 widestSave(const std::string& text)
{
    TarnAudioProcessor processor;
    const auto state = statetest::blobOfText(text);
    // The text has to be accepted, or the restore below would change nothing and the count would
    // describe a new processor.
    EXPECT_NE(ProcessorState::readBlob(state.getData(), (int) state.getSize()), nullptr);
    restore(processor, state);
    const auto saved = blobOf(processor);
    const auto xml = ProcessorState::readBlob(saved.getData(), (int) saved.getSize());
    auto bytes = (juce::int64) saved.getSize();
    // Each PARAM naming a real parameter is counted at maxSavedNumberBytes instead of its current
    // width.
    for (auto* child : xml->getChildIterator())
        if (processor.parameters.getParameter(child->getStringAttribute("id")) != nullptr)
            bytes += ProcessorState::maxSavedNumberBytes - child->getStringAttribute("value").length();
    for (const auto& row : TarnAudioProcessor::getMidiMappableParameters())
        bytes += 3 - xml->getStringAttribute(row.stateKey).length();
    return bytes;
}

// A value of characters the writer writes wider than they were given, and of references, filled
// so that the widest save is the size limit exactly, and one byte more.
std::vector<AtTheLimit> statesAtTheSizeLimit()
{
    struct Kind
    {
        const char* name;
        std::string given;
        int written; // bytes the writer makes of it
    };
    const Kind kinds[]{
        {"'>' (written as &gt;)", ">", 4},
        {"'\"' in a single-quoted value (&quot;)", "\"", 6},
        {"references to four-byte characters (&#127928;)", "&#x1F3B8;", 9},
    };
    const auto text = textOf(validBlob());
    const auto withValue = [&](const std::string& value)
    { return replaced(text, "<Parameters ", "<Parameters v='" + value + "' "); };
    // The room left is the size limit minus the widest save of the state with an empty v=''.
    const auto room = ProcessorState::maxBlobBytes - widestSave(withValue(""));

    std::vector<AtTheLimit> states;
    for (const auto& kind : kinds)
    {
        std::string value;
        // As many whole copies as fit in the room. For a room of 1000 bytes, '>' at 4 bytes gives
        // 250 copies and no filler, while &quot; at 6 bytes gives 166 copies and 4 bytes of
        // filler.
        for (auto n = room / kind.written; n > 0; --n)
            value += kind.given;
        // The leftover bytes are filled with 'a', written as 1 byte each, so the accepted text
        // reaches the limit exactly. The refused text has one more 'a'.
        const auto filler = (size_t) (room % kind.written);
        states.push_back(
            {kind.name, withValue(std::string(filler, 'a') + value), withValue(std::string(filler + 1, 'a') + value)});
    }
    return states;
}

TEST(StateLimits, StatesUpToTheLimitsLoadAndSaveTheSameAndOneItemMoreIsRefused)
{
    auto states = statesAtTheLimits();
    for (auto& state : statesAtTheSizeLimit())
        states.push_back(std::move(state));
    for (const auto& [name, acceptedText, refusedText] : states)
    {
        TarnAudioProcessor processor;
        makeNonDefault(processor);
        const auto before = observe(processor);
        // The refused text is tried first, while the processor still holds makeNonDefault's state,
        // so any change at all is visible.
        restore(processor, statetest::blobOfText(refusedText));
        EXPECT_EQ(observe(processor), before) << name << ": refused, nothing changes";

        const auto accepted = statetest::blobOfText(acceptedText);
        ASSERT_NE(ProcessorState::readBlob(accepted.getData(), (int) accepted.getSize()), nullptr) << name;
        restore(processor, accepted);
        // An accepted state has to change something, which shows that it was applied rather than
        // ignored.
        EXPECT_NE(observe(processor), before) << name << ": restored";
        const auto saved = blobOf(processor);
        ASSERT_NE(ProcessorState::readBlob(saved.getData(), (int) saved.getSize()), nullptr)
            << name << ": its save loads again";
        restore(processor, saved);
        // Restoring the saved state and saving again gives the same bytes.
        EXPECT_EQ(blobOf(processor), saved) << name;
        // Waits for any load the restore started before the next case begins.
        ASSERT_TRUE(orvel::test::waitForLoads(processor));
    }
}

//==============================================================================
// States saved by earlier versions and by this one, kept as files.

juce::MemoryBlock golden(const char* name)
{
    juce::MemoryBlock blob;
    // A missing file leaves the blob empty, and the tests' size checks catch that.
    juce::File(juce::String(ORVEL_TEST_DATA_DIR) + "/" + name).loadFileAsData(blob);
    return blob;
}

// What the golden states were saved with.
void applyGoldenSettings(TarnAudioProcessor& processor)
{
    setParameter(processor, "drive", 7.5f);
    setParameter(processor, "ampType", 2.0f);
    setParameter(processor, "gateThreshold", -40.0f);
    setParameter(processor, "chorusEnable", 1.0f);
    setParameter(processor, "delayTimeMs", 500.0f);
    setParameter(processor, "oversamplingMode", 1.0f);
}

void expectGoldenSettings(TarnAudioProcessor& processor)
{
    const std::pair<const char*, float> values[]{
        {"drive", 7.5f},         {"ampType", 2.0f},          {"gateThreshold", -40.0f}, {"chorusEnable", 1.0f},
        {"delayTimeMs", 500.0f}, {"oversamplingMode", 1.0f}, {"outputVolume", 0.0f},    {"limiterEnabled", 1.0f}};
    for (const auto& [id, value] : values)
        EXPECT_NEAR(plain(processor, id), value, 1e-5f) << id;
}

TEST(StateGolden, TheParametersOnlyStateOfEarlierVersionsLoads)
{
    const auto blob = golden("state-parameters-only.bin");
    ASSERT_GT(blob.getSize(), 9u);
    TarnAudioProcessor processor;
    // Starting from a non-default processor shows that an old state without paths or controllers
    // clears them rather than leaving them as they were.
    makeNonDefault(processor);
    restore(processor, blob);
    expectGoldenSettings(processor);
    EXPECT_EQ(processor.getCabinetIrPath(0), "");
    EXPECT_EQ(processor.getBackgroundImagePath(), "");
    EXPECT_EQ(processor.getMidiMappingSummary(), "No MIDI mappings");
}

TEST(StateGolden, TheFirstFullStateLoads)
{
    const auto blob = golden("state-full-1.bin");
    ASSERT_GT(blob.getSize(), 9u);
    TarnAudioProcessor processor;
    restore(processor, blob);
    expectGoldenSettings(processor);
    EXPECT_EQ(processor.getCabinetIrPath(0), missingA);
    EXPECT_EQ(processor.getCabinetIrPath(1), missingB);
    EXPECT_EQ(processor.getBackgroundImagePath(), missingBackground);
    // The summary lists the three mappings the file was saved with, each shown as its parameter's
    // name and its CC number.
    EXPECT_EQ(processor.getMidiMappingSummary(), "Drive=CC7 | Reverb Mix=CC74 | Looper Level=CC1");
}

// Writes the golden files again; run by hand with --gtest_also_run_disabled_tests only when a
// new format version is added (existing files must never be rewritten).
TEST(StateGolden, DISABLED_WriteGoldenFiles)
{
    const juce::File directory(ORVEL_TEST_DATA_DIR);

    TarnAudioProcessor legacy;
    applyGoldenSettings(legacy);
    juce::MemoryBlock parametersOnly;
    // JUCE's own binary form of the parameter tree's XML alone, with no paths or controllers,
    // which is what the parameters-only file holds.
    juce::AudioProcessor::copyXmlToBinary(*legacy.parameters.copyState().createXml(), parametersOnly);
    directory.getChildFile("state-parameters-only.bin")
        .replaceWithData(parametersOnly.getData(), parametersOnly.getSize());

    TarnAudioProcessor full;
    applyGoldenSettings(full);
    auto xml = xmlOf(full);
    xml->setAttribute("cabIrPathA", missingA);
    xml->setAttribute("cabIrPathB", missingB);
    xml->setAttribute("bgImagePath", missingBackground);
    xml->setAttribute("cc_drive", 7);
    xml->setAttribute("cc_reverbMix", 74);
    xml->setAttribute("cc_looperLevel", 1);
    // Paths and controllers go in through a restore, so the file is written by the processor's own
    // save.
    restore(full, blobOf(*xml));
    const auto blob = blobOf(full);
    directory.getChildFile("state-full-1.bin").replaceWithData(blob.getData(), blob.getSize());
}
} // namespace
