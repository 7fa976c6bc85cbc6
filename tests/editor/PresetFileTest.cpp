#include "editor/PresetFile.h"

#include "EditorControlFinder.h"
#include "editor/TarnAudioProcessorEditor.h"
#include "processor/state/ProcessorState.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#if !JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
juce::MemoryBlock stateOf(TarnAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

void setParameter(TarnAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

struct PresetFolder : testing::Test
{
    // A name of its own: the tests run in parallel processes, and a name picked as "not there yet"
    // can be picked by two of them at once.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("orvel-presets-" + juce::Uuid().toString());
    TarnAudioProcessor processor;

    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST(PresetFileNames, TypedNameGivesAFileInTheFolderWithThePresetExtension)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("docs");
    struct Row
    {
        const char* typed;
        const char* fileName;
    };
    // clang-format off
    const Row rows[] = {
        {"rig", "rig.zandel"},
        {"  Lead Tone  ", "Lead Tone.zandel"},
        {"", "MyPreset.zandel"},
        {"   ", "MyPreset.zandel"},
        {"Clean.old", "Clean.zandel"},     // a typed extension is replaced ...
        {"Mix.v2", "Mix.zandel"},
        {"rig.zandel", "rig.zandel"},
        {"rig.ZANDEL", "rig.zandel"},
        {"Rock 2.5", "Rock 2.5.zandel"},   // ... but dots of the name's own stay
        {"v1.2 lead", "v1.2 lead.zandel"},
        {"Amp 2.0 final.txt", "Amp 2.0 final.zandel"},
        {"Take 3.", "Take 3.zandel"},      // trailing dots go, as Windows drops them
        {"Take 3 ...", "Take 3.zandel"},
        {"Take 3..old", "Take 3.zandel"},
        {"rig.longextension", "rig.longextension.zandel"},
        {"a/b", "a-b.zandel"},             // separators never open a sub-folder ...
        {"../up", "up.zandel"},            // ... nor leave the folder
        {"..\\..\\x", "x.zandel"},
        {"C:evil", "C-evil.zandel"},
        {".hidden", "hidden.zandel"},      // never a hidden file
        {"..", "MyPreset.zandel"},
        {" . ", "MyPreset.zandel"},
    };
    // clang-format on
    for (const auto& row : rows)
    {
        const auto file = PresetFile::startFileForName(row.typed, folder);
        EXPECT_EQ(file.getFileName(), row.fileName) << row.typed;
        EXPECT_EQ(file.getParentDirectory(), folder) << row.typed;
    }
}

TEST(PresetFileNames, ChosenFileGetsTheExtensionOnlyWhenItHasNone)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // "Load Preset" lists "*.zandel": every name without an extension of its own must end so.
    // clang-format off
    const std::pair<const char*, const char*> rows[] = {
        {"rig", "rig.zandel"},
        {"rig.txt", "rig.txt"},
        {"Clean.old", "Clean.old"},
        {"rig.zandel", "rig.zandel"},
        {"rig.ZANDEL", "rig.zandel"},
        {"v1.2", "v1.2.zandel"},
        {"Rock 2.5", "Rock 2.5.zandel"},
        {"v1.2 lead", "v1.2 lead.zandel"},
        {"Take 3.", "Take 3.zandel"},
        {"Take 3. .", "Take 3.zandel"},
        {"...", "MyPreset.zandel"},
    };
    // clang-format on
    for (const auto& [chosen, written] : rows)
        EXPECT_EQ(PresetFile::withDefaultExtension(folder.getChildFile(chosen)), folder.getChildFile(written))
            << chosen;
}

TEST(PresetFileNames, OnlyAShortWordAfterTheLastDotIsAnExtension)
{
    const std::pair<const char*, bool> rows[] = {
        {"a.txt", true},
        {"a.zandel", true},
        {"a.ZANDEL", true},
        {"a.v2", true},
        {"a.abcdefgh", true},
        {"a.abcdefghi", false},
        {"a.5", false},
        {"a.2 lead", false},
        {"a.", false},
        {".hidden", false},
        {"a.x-y", false},
        {"plain", false},
        {"a.\xc3\xa9t\xc3\xa9", false},
    };
    for (const auto& [name, expected] : rows)
        EXPECT_EQ(PresetFile::hasExtension(juce::String::fromUTF8(name)), expected) << name;
}

TEST_F(PresetFolder, SavedFileIsTheStateBlobAndLoadingItRestoresTheState)
{
    TarnAudioProcessorEditor editor(processor);
    setParameter(processor, "drive", 7.25f);
    setParameter(processor, "metroBpm", 97.5f);
    processor.setBackgroundImagePath("/nowhere/stage.png");
    const auto saved = stateOf(processor);

    ASSERT_EQ(editor.savePresetAs(folder.getChildFile("rig"), false), TarnAudioProcessorEditor::PresetSave::written);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(folder.getChildFile("rig.zandel").loadFileAsData(bytes));
    EXPECT_EQ(bytes, saved);
    EXPECT_FALSE(folder.getChildFile("rig").exists());

    setParameter(processor, "drive", 2.0f);
    setParameter(processor, "metroBpm", 140.0f);
    processor.setBackgroundImagePath({});
    ASSERT_NE(stateOf(processor), saved);

    EXPECT_TRUE(editor.loadPreset(folder.getChildFile("rig.zandel")));
    EXPECT_EQ(stateOf(processor), saved);
    EXPECT_TRUE(editor.getPresetMessage().isEmpty());

    // Another extension is kept as the player chose it.
    ASSERT_EQ(editor.savePresetAs(folder.getChildFile("rig.txt"), false),
              TarnAudioProcessorEditor::PresetSave::written);
    EXPECT_TRUE(folder.getChildFile("rig.txt").existsAsFile());
}

// The save chooser asks before replacing the file it returns; a file that exists only under the
// added extension has been asked about by no one.
TEST_F(PresetFolder, ExistingPresetIsReplacedOnlyWithThePlayersConsent)
{
    using Save = TarnAudioProcessorEditor::PresetSave;
    struct Row
    {
        const char* chosen;
        bool confirmed;
        Save expected;
    };
    const Row rows[] = {
        {"rig.zandel", true, Save::written},
        {"rig.zandel", false, Save::needsConfirmation},
        {"rig", true, Save::needsConfirmation}, // the extension added after the chooser asked
        {"rig", false, Save::needsConfirmation},
    };
    TarnAudioProcessorEditor editor(processor);
    const auto target = folder.getChildFile("rig.zandel");
    for (const auto& row : rows)
    {
        ASSERT_TRUE(target.replaceWithText("older preset"));
        EXPECT_EQ(editor.savePresetAs(folder.getChildFile(row.chosen), row.confirmed), row.expected) << row.chosen;
        EXPECT_EQ(target.loadFileAsString() == "older preset", row.expected != Save::written) << row.chosen;
    }
    // The confirmation box's "Replace" answers for the file with its extension.
    EXPECT_EQ(editor.savePresetAs(target, true), Save::written);
}

TEST_F(PresetFolder, FailedWriteIsReported)
{
    TarnAudioProcessorEditor editor(processor);
    const auto notAFolder = folder.getChildFile("plain-file");
    ASSERT_TRUE(notAFolder.replaceWithText("x"));
    EXPECT_EQ(editor.savePresetAs(notAFolder.getChildFile("rig"), false), TarnAudioProcessorEditor::PresetSave::failed);
    EXPECT_TRUE(editor.getPresetMessage().contains("could not be written")) << editor.getPresetMessage();
}

TEST_F(PresetFolder, FileThatIsNotAStateBlobChangesNothingAndSaysWhy)
{
    setParameter(processor, "drive", 6.0f);
    const auto valid = stateOf(processor);

    // A valid blob padded past the largest blob: the length field alone would accept it.
    juce::MemoryBlock oversized(valid);
    oversized.setSize(static_cast<size_t>(ProcessorState::maxBlobBytes) + 10, true);
    juce::MemoryBlock wrongMagic(valid);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock truncated(valid.getData(), 6);

    struct Row
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    };
    const Row rows[] = {
        {"big.zandel", oversized, "too large"},
        {"magic.zandel", wrongMagic, "not an Orvel preset"},
        {"short.zandel", truncated, "not an Orvel preset"},
        {"text.zandel", juce::MemoryBlock("just some text", 14), "not an Orvel preset"},
        {"empty.zandel", {}, "not an Orvel preset"},
    };

    TarnAudioProcessorEditor editor(processor);
    setParameter(processor, "drive", 3.0f);
    const auto before = stateOf(processor);
    for (const auto& row : rows)
    {
        const auto file = folder.getChildFile(row.name);
        // replaceWithData would delete rather than write an empty file.
        ASSERT_TRUE(row.bytes.isEmpty() ? file.create().wasOk()
                                        : file.replaceWithData(row.bytes.getData(), row.bytes.getSize()));
        EXPECT_FALSE(editor.loadPreset(file)) << row.name;
        EXPECT_TRUE(editor.getPresetMessage().contains(row.reason)) << row.name << ": " << editor.getPresetMessage();
        EXPECT_EQ(stateOf(processor), before) << row.name;
    }
    EXPECT_FALSE(editor.loadPreset(folder.getChildFile("missing.zandel")));
    EXPECT_TRUE(editor.getPresetMessage().contains("does not exist"));
}

// A folder or a pipe named like a preset is refused at once with a reason. Reading a pipe would
// wait for a writer: should the load do that, a writer comes along after two seconds so that the
// test fails rather than hangs.
TEST_F(PresetFolder, FolderOrPipeNamedLikeAPresetIsRefusedAtOnce)
{
    struct Row
    {
        juce::File file;
        const char* reason;
    };
    std::vector<Row> rows{{folder.getChildFile("folder.zandel"), "is a folder"}};
    ASSERT_TRUE(rows.back().file.createDirectory());
#if !JUCE_WINDOWS
    rows.push_back({folder.getChildFile("pipe.zandel"), "is not a regular file"});
    ASSERT_EQ(mkfifo(rows.back().file.getFullPathName().toRawUTF8(), 0600), 0);
#endif

    TarnAudioProcessorEditor editor(processor);
    setParameter(processor, "drive", 3.0f);
    const auto before = stateOf(processor);
    for (const auto& row : rows)
    {
        std::atomic<bool> loadReturned{false}, hadToWrite{false};
        std::thread writer(
            [&]
            {
#if !JUCE_WINDOWS
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (!loadReturned && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Opens only while a reader waits (no reader: ENXIO), so it never blocks itself.
                while (!loadReturned)
                {
                    const int fd = ::open(row.file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                    {
                        hadToWrite = true;
                        ::close(fd);
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
#endif
            });
        const bool loaded = editor.loadPreset(row.file);
        loadReturned = true;
        writer.join();
        EXPECT_FALSE(loaded) << row.file.getFileName();
        EXPECT_FALSE(hadToWrite) << row.file.getFileName() << ": the load waited on the pipe";
        EXPECT_TRUE(editor.getPresetMessage().contains(row.file.getFileName() + " " + row.reason))
            << row.file.getFileName() << ": " << editor.getPresetMessage();
        EXPECT_EQ(stateOf(processor), before) << row.file.getFileName();
    }
}

TEST(Snapshots, CompareBSwitchesBetweenTheCapturedStates)
{
    TarnAudioProcessor processor;
    setParameter(processor, "drive", 4.0f);
    const auto atConstruction = stateOf(processor);
    TarnAudioProcessorEditor editor(processor);
    auto& compare = orvel::test::buttonNamed(editor, "Compare B");

    // Both snapshots start as the state the editor opened with.
    setParameter(processor, "drive", 8.0f);
    orvel::test::click(compare);
    EXPECT_TRUE(compare.getToggleState());
    EXPECT_EQ(stateOf(processor), atConstruction);

    setParameter(processor, "drive", 2.5f);
    orvel::test::click(orvel::test::buttonNamed(editor, "Capture A"));
    const auto a = stateOf(processor);
    setParameter(processor, "drive", 9.5f);
    setParameter(processor, "metroBpm", 150.0f);
    orvel::test::click(orvel::test::buttonNamed(editor, "Capture B"));
    const auto b = stateOf(processor);
    EXPECT_TRUE(compare.getToggleState()) << "capturing leaves the toggle alone";

    orvel::test::click(compare); // off: A
    EXPECT_EQ(stateOf(processor), a);
    orvel::test::click(compare); // on: B
    EXPECT_EQ(stateOf(processor), b);
}
