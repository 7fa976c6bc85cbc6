/*
 * Checks the text and colour of the editor's read-out labels as the processor's state changes. The
 * labels cover the NAM model loads, the cabinet impulse responses and their alignment, the
 * background picture, and the tuner, clip, looper and spectrum. Tests call timerCallback
 * themselves to run one tick, and they wait for the processor's background loads by polling, so no
 * message loop is needed. EditorReadOuts gives each test a fresh processor and its own temporary
 * folder, and its helpers write model, WAV and PNG files into that folder. Several tests check
 * that a refused or unreadable file leaves the earlier model, IR or picture in place and shows the
 * reason.
 */
#include "EditorTestSupport.h"
#include "editor/ReadOutFormat.h"
#include "editor/SpectrumAnalyzer.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <thread>
#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
using ReadOut = TarnAudioProcessorEditor::ReadOut;

// A linear model (an FIR of the given taps) as a .nam text.
juce::String linearModel(float tap)
{
    // Builds the text of a Linear architecture model with receptive_field 1 and a single weight,
    // tap, so the model passes input through scaled by tap.
    return R"({"version": "0.5.4", "architecture": "Linear", "config": {"receptive_field": 1, "bias": false},
              "weights": [)" +
           juce::String(tap) + R"(], "sample_rate": 48000})";
}

struct EditorReadOuts : testing::Test
{
    // The Uuid makes the folder name unique, so test processes running in parallel never share
    // files.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("orvel-editor-readouts-" + juce::Uuid().toString());
    TarnAudioProcessor processor;

    // A name of its own per test: the test processes run in parallel.
    void SetUp() override { ASSERT_TRUE(!dir.exists() && dir.createDirectory()); }
    // The hook is cleared before the processor is destroyed. A hook set in a test body captures
    // that body's locals by reference, and those locals no longer exist once the body returns.
    void TearDown() override
    {
        processor.namLoadStepHook = nullptr;
        dir.deleteRecursively();
    }

    juce::File textFile(const juce::String& name, const juce::String& text)
    {
        auto file = dir.getChildFile(name);
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    // Writes a 24-bit WAV with a decaying impulse, 0.5 × 0.8^i, over its first 64 samples and
    // silence after that. length 0 gives a file with no samples. A failed writer is reported, but
    // the file is still returned.
    juce::File wavFile(const juce::String& name, int channels, int length, double rate = 48000.0)
    {
        auto file = dir.getChildFile(name);
        juce::AudioBuffer<float> buffer(channels, length);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < std::min(length, 64); ++i)
                buffer.setSample(c, i, 0.5f * std::pow(0.8f, (float) i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, (unsigned) channels, 24, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(buffer, 0, length);
        return file;
    }

    // The picture is transparent apart from one red pixel, which gives the PNG some content. Only
    // its size is checked later.
    juce::File pngFile(const juce::String& name, int width, int height)
    {
        auto file = dir.getChildFile(name);
        juce::Image image(juce::Image::ARGB, width, height, true);
        image.setPixelAt(0, 0, juce::Colours::red);
        juce::FileOutputStream out(file);
        EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
        return file;
    }

    // Without delivering messages: the tests call the editor's timer themselves.
    bool waitForLoads()
    {
        // Polls for up to 30 s. It returns false if loads are still running then, which callers
        // turn into an assertion failure.
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000;
        while (!processor.isNamLoadIdle() && juce::Time::getMillisecondCounter() < giveUpAt)
            juce::Thread::sleep(1);
        return processor.isNamLoadIdle();
    }

    static juce::String text(const TarnAudioProcessorEditor& editor, ReadOut which)
    {
        return editor.getReadOut(which).getText();
    }
    static juce::uint32 colour(const TarnAudioProcessorEditor& editor, ReadOut which)
    {
        return editor.getReadOut(which).findColour(juce::Label::textColourId).getARGB();
    }
    // Searches only the direct children of the module surface. It throws instead of returning
    // null, so a missing caption fails loudly.
    static juce::Button& button(TarnAudioProcessorEditor& editor, const juce::String& caption)
    {
        for (auto* child : editor.getModuleSurface().getChildren())
            if (auto* b = dynamic_cast<juce::Button*>(child); b != nullptr && b->getButtonText() == caption)
                return *b;
        throw std::logic_error(("no button " + caption).toStdString());
    }
};

bool sameSize(const juce::Image& a, const juce::Image& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
}
} // namespace

// Checks that the model label tracks a load from start to finish. The label reads "Loading" as
// soon as a file is handed over, before any tick. A running load never names a model that is not
// yet playing, while the older model keeps playing.
TEST_F(EditorReadOuts, ModelLabelShowsTheSlotStateAndNeverAModelThatIsNotPlaying)
{
    const auto first = textFile("first.nam", linearModel(0.5f));
    const auto second = textFile("second.nam", linearModel(0.25f));
    TarnAudioProcessorEditor editor(processor);
    EXPECT_EQ(text(editor, ReadOut::namStatus), "NAM: Ready to load");

    // Each load is held at its first step until released, so the test sees it running.
    std::atomic<bool> hold{true}, held{false};
    // The hook runs on the loading thread. It sets held and then spins until hold is cleared,
    // which lets the test freeze a load at its first step.
    processor.namLoadStepHook = [&](auto, const auto&)
    {
        held = true;
        while (hold)
            juce::Thread::sleep(1);
    };
    // Returns only once the load has reached the hook, so the checks that follow see a load in
    // progress.
    auto openHeld = [&](const juce::File& file)
    {
        hold = true;
        held = false;
        editor.openNamModelFile(file);
        while (!held)
            juce::Thread::sleep(1);
    };

    openHeld(first);
    EXPECT_EQ(text(editor, ReadOut::namStatus), "NAM: Loading first.nam"); // at once, before any tick
    hold = false;
    ASSERT_TRUE(waitForLoads());
    editor.timerCallback();
    EXPECT_EQ(text(editor, ReadOut::namStatus), "NAM: first.nam [Match] [Full Rig] [Blend 100%]");
    EXPECT_EQ(text(editor, ReadOut::namMatch), "NAM Match: +0.00 dB");

    // A newer load while the first model still plays.
    openHeld(second);
    // A tick during the second load must not overwrite the "Loading" text with the model that
    // still plays.
    editor.timerCallback();
    EXPECT_TRUE(processor.isNamModelLoaded());
    EXPECT_EQ(text(editor, ReadOut::namStatus), "NAM: Loading second.nam");
    hold = false;
    ASSERT_TRUE(waitForLoads());
    // The hook is dropped before the next tick so nothing is left waiting on the test's locals.
    processor.namLoadStepHook = nullptr;
    editor.timerCallback();
    EXPECT_EQ(text(editor, ReadOut::namStatus), "NAM: second.nam [Match] [Full Rig] [Blend 100%]");

    processor.parameters.getParameter("namBypass")->setValueNotifyingHost(1.0f);
    editor.timerCallback();
    EXPECT_EQ(text(editor, ReadOut::namStatus), "NAM: Bypassed (second.nam)");
    EXPECT_EQ(text(editor, ReadOut::namMatch), "NAM Match: --");

    // The click's own handler updates the label, with no tick needed.
    button(editor, "Clear NAM").onClick();
    EXPECT_EQ(text(editor, ReadOut::namStatus), "NAM: Off");
}

// Each broken file must fail to load while the earlier good model stays loaded. The label must
// show the fixed prefix followed by a non-empty reason, and must match the processor's status text
// exactly.
TEST_F(EditorReadOuts, HostileModelFilesShowTheLoadErrorAndKeepTheOlderModel)
{
    const auto good = textFile("good.nam", linearModel(0.5f));
    const std::pair<const char*, juce::String> cases[] = {
        {"not json", "{ this is not json"},
        {"unknown architecture",
         R"({"version": "0.5.4", "architecture": "Hyper", "config": {}, "weights": [], "sample_rate": 48000})"},
        {"too few weights",
         R"({"version": "0.5.4", "architecture": "Linear", "config": {"receptive_field": 4, "bias": false},
             "weights": [0.5], "sample_rate": 48000})"},
        {"empty file", ""},
    };
    TarnAudioProcessorEditor editor(processor);
    editor.openNamModelFile(good);
    ASSERT_TRUE(waitForLoads());
    for (const auto& [what, body] : cases)
    {
        // Every case overwrites the same bad.nam file.
        editor.openNamModelFile(textFile("bad.nam", body));
        ASSERT_TRUE(waitForLoads());
        editor.timerCallback();
        EXPECT_TRUE(processor.isNamModelLoaded()) << what;
        const auto status = text(editor, ReadOut::namStatus);
        EXPECT_TRUE(status.startsWith("NAM: Load failed; previous model retained. ")) << what << ": " << status;
        EXPECT_GT(status.length(), juce::String("NAM: Load failed; previous model retained. ").length()) << what;
        EXPECT_EQ(status, processor.getNamStatusText()) << what;
    }

    // A file that is gone (or a folder) by the time it is handed over does nothing at all.
    const auto before = text(editor, ReadOut::namStatus);
    // Missing paths and folders are dropped before any load starts, so the loader stays idle and
    // the label is untouched.
    editor.openNamModelFile(dir.getChildFile("missing.nam"));
    editor.openNamModelFile(dir);
    EXPECT_TRUE(processor.isNamLoadIdle());
    EXPECT_EQ(text(editor, ReadOut::namStatus), before);
}

// Steps the cabinet labels through loading A, then B, then aligning, then clearing B after A's
// file was deleted. Auto Align B is enabled only while both slots hold files.
TEST_F(EditorReadOuts, CabinetSectionWithWrittenImpulseResponses)
{
    const auto a = wavFile("room a.wav", 1, 256);
    // B is stereo at 44.1 kHz, unlike A, so the pair also covers a channel and sample-rate
    // mismatch.
    const auto b = wavFile("room b.wav", 2, 512, 44100.0);
    TarnAudioProcessorEditor editor(processor);
    auto& autoAlign = button(editor, "Auto Align B");
    EXPECT_EQ(text(editor, ReadOut::cabHeader), "Cab Section");
    EXPECT_EQ(text(editor, ReadOut::slotA), "A: Slot A (Default)");
    EXPECT_EQ(text(editor, ReadOut::slotB), "B: Slot B (Empty)");

    EXPECT_TRUE(editor.openCabinetIrFile(0, a));
    EXPECT_EQ(text(editor, ReadOut::slotA), "A: room a.wav");
    EXPECT_EQ(text(editor, ReadOut::alignment), "Align: Load IR A and B");
    EXPECT_FALSE(autoAlign.isEnabled());

    // With only A: the alignment refuses and leaves the parameters alone.
    const auto delayBefore = processor.getCabAlignDelayMs();
    // onClick is called directly, which bypasses the button's disabled state. The handler is
    // therefore checked to refuse on its own.
    autoAlign.onClick();
    EXPECT_EQ(text(editor, ReadOut::alignment), "Align: Load IR A and B");
    EXPECT_EQ(processor.getCabAlignDelayMs(), delayBefore);

    EXPECT_TRUE(editor.openCabinetIrFile(1, b));
    EXPECT_EQ(text(editor, ReadOut::slotB), "B: room b.wav");
    EXPECT_EQ(text(editor, ReadOut::alignment), "Align Corr: +0.00 | B Delay: +0.00 ms");
    EXPECT_TRUE(autoAlign.isEnabled());

    // The expected text is built by the same formatter from the processor's results. This checks
    // the wiring, not the numbers.
    autoAlign.onClick();
    EXPECT_EQ(text(editor, ReadOut::alignment),
              ReadOutFormat::alignmentText(processor.getCabAlignCorrelation(), processor.getCabAlignDelayMs()));

    // Deleted after loading: the path stays stored but counts as empty at the next rewrite.
    ASSERT_TRUE(a.deleteFile());
    button(editor, "Clear B").onClick();
    EXPECT_EQ(text(editor, ReadOut::slotA), "A: Slot A (Default)");
    EXPECT_EQ(text(editor, ReadOut::slotB), "B: Slot B (Empty)");
    EXPECT_EQ(processor.getCabinetIrPath(1), "");
    EXPECT_EQ(text(editor, ReadOut::alignment), "Align: Load IR A and B");
    EXPECT_FALSE(autoAlign.isEnabled());
}

// Each row loads two files that the loader accepts, then makes the alignment fail: one file is
// under 64 samples, or is overwritten with text after loading. The reason must be shown, the delay
// parameter must stay at the 1.5 ms set beforehand, and a tick must not wipe the reason.
TEST_F(EditorReadOuts, FailedAlignmentWithBothFilesLoadedSaysWhy)
{
    struct Row
    {
        const char* what;
        int lengthA, lengthB;
        int spoiled; // the slot whose file is overwritten with text after loading, or -1
        const char* alignment;
    };
    const Row rows[] = {
        {"B too short", 256, 32, -1, "Align failed: IR B under 64 samples at 48 kHz"},
        {"A too short", 40, 256, -1, "Align failed: IR A under 64 samples at 48 kHz"},
        {"A unreadable since it was loaded", 256, 256, 0, "Align failed: IR A cannot be read"},
        {"B unreadable since it was loaded", 256, 256, 1, "Align failed: IR B cannot be read"},
    };
    TarnAudioProcessorEditor editor(processor);
    auto& autoAlign = button(editor, "Auto Align B");
    auto& delay = *processor.parameters.getParameter("cabAlignDelayMs");
    delay.setValueNotifyingHost(delay.convertTo0to1(1.5f));
    for (const auto& row : rows)
    {
        // The row's index, taken from the pointer difference, gives each row its own file names.
        const auto n = juce::String(&row - rows);
        const juce::File files[] = {wavFile("a" + n + ".wav", 1, row.lengthA),
                                    wavFile("b" + n + ".wav", 1, row.lengthB)};
        ASSERT_TRUE(editor.openCabinetIrFile(0, files[0]) && editor.openCabinetIrFile(1, files[1])) << row.what;
        if (row.spoiled >= 0)
        {
            ASSERT_TRUE(files[row.spoiled].replaceWithText("no longer audio")) << row.what;
        }
        ASSERT_TRUE(autoAlign.isEnabled()) << row.what;

        autoAlign.onClick();
        EXPECT_EQ(text(editor, ReadOut::alignment), row.alignment) << row.what;
        EXPECT_FLOAT_EQ(processor.getCabAlignDelayMs(), 1.5f) << row.what;
        editor.timerCallback(); // nothing the section shows has changed: the reason stays up
        EXPECT_EQ(text(editor, ReadOut::alignment), row.alignment) << row.what;
    }
}

TEST_F(EditorReadOuts, RefusedImpulseResponsesShowTheReasonAndChangeNothing)
{
    const auto good = wavFile("good.wav", 1, 128);
    auto fifoOrText = textFile("pipe.wav", "x");
#if !JUCE_WINDOWS
    // On systems other than Windows the text file is replaced by a FIFO. Opening a FIFO for
    // reading can block until a writer appears, so the loader must refuse it without reading it.
    // On Windows it stays a one-byte text file.
    ASSERT_TRUE(fifoOrText.deleteFile());
    ASSERT_EQ(mkfifo(fifoOrText.getFullPathName().toRawUTF8(), 0600), 0);
#endif
    const std::pair<const char*, juce::File> refused[] = {
        {"not audio", textFile("text.wav", "RIFF but not really")},
        {"no samples", wavFile("empty.wav", 1, 0)},
        {"three channels", wavFile("three.wav", 3, 128)},
        {"longer than ten seconds", wavFile("long.wav", 1, 8000 * 10 + 1, 8000.0)},
        {"special file", fifoOrText},
    };
    TarnAudioProcessorEditor editor(processor);
    ASSERT_TRUE(editor.openCabinetIrFile(1, good));
    for (const auto& [what, file] : refused)
    {
        EXPECT_FALSE(editor.openCabinetIrFile(1, file)) << what;
        EXPECT_EQ(text(editor, ReadOut::slotB), "B: good.wav") << what;
        EXPECT_EQ(processor.getCabinetIrPath(1), good.getFullPathName()) << what;
        const auto error = processor.getCabinetLoadError();
        EXPECT_TRUE(error.isNotEmpty()) << what;
        // The file is named without its folders.
        const auto shown = "IR B refused: " + error.replace(file.getFullPathName(), file.getFileName());
        EXPECT_EQ(text(editor, ReadOut::alignment), shown) << what;
        editor.timerCallback(); // nothing changed, so the reason stays up
        EXPECT_EQ(text(editor, ReadOut::alignment), shown) << what;
    }

    // Gone (or a folder) by the time it arrives: nothing happens and nothing is said.
    editor.openCabinetIrFile(0, good); // the section is rewritten
    const auto alignment = text(editor, ReadOut::alignment);
    // Missing paths and folders return false and leave both the alignment text and slot A as they
    // were.
    EXPECT_FALSE(editor.openCabinetIrFile(0, dir.getChildFile("missing.wav")));
    EXPECT_FALSE(editor.openCabinetIrFile(0, dir));
    EXPECT_EQ(text(editor, ReadOut::alignment), alignment);
    EXPECT_EQ(text(editor, ReadOut::slotA), "A: good.wav");
}

// Each step changes the processor directly, never through the editor. After one tick the cabinet
// labels and the Auto Align B state must show the new state. Steps run in order and build on each
// other: bothLoaded is captured by the first step and restored by later ones.
TEST_F(EditorReadOuts, CabinetSectionFollowsChangesMadeElsewhereWithinOneTick)
{
    const auto a = wavFile("a.wav", 1, 128), b = wavFile("b.wav", 1, 128), three = wavFile("three.wav", 3, 128);
    TarnAudioProcessorEditor editor(processor);
    // A state whose slot A names a file that exists but is refused: the slot plays the unit
    // impulse, so it must not read as loaded nor offer the alignment.
    const auto restoreWithRefusedA = [&](const juce::MemoryBlock& from)
    {
        // The saved state is turned back into XML so that only the slot A path can be changed. It
        // is then turned into binary again and restored as a host would restore it.
        auto xml = juce::AudioProcessor::getXmlFromBinary(from.getData(), (int) from.getSize());
        xml->setAttribute("cabIrPathA", three.getFullPathName());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
        processor.setStateInformation(blob.getData(), (int) blob.getSize());
    };
    // This is the reason expected for three.wav, which is refused because it has 3 channels.
    const auto refusedA = "IR A refused: Impulse response must have 1 or 2 channels, not 3";

    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char *slotA, *slotB, *alignment;
    };
    auto& delay = *processor.parameters.getParameter("cabAlignDelayMs");
    juce::MemoryBlock bothLoaded;
    const Step steps[] = {
        {"loaded behind the editor's back",
         [&]
         {
             processor.loadCabinetIr(0, a);
             processor.loadCabinetIr(1, b);
             processor.getStateInformation(bothLoaded);
         },
         "A: a.wav", "B: b.wav", "Align Corr: +0.00 | B Delay: +0.00 ms"},
        {"the host moves the delay", [&] { delay.setValueNotifyingHost(delay.convertTo0to1(1.5f)); }, "A: a.wav",
         "B: b.wav", "Align Corr: +0.00 | B Delay: +1.50 ms"},
        {"a factory preset empties both", [&] { processor.applyFactoryPreset(0); }, "A: Slot A (Default)",
         "B: Slot B (Empty)", "Align: Load IR A and B"},
        {"a restored state brings them back",
         [&] { processor.setStateInformation(bothLoaded.getData(), (int) bothLoaded.getSize()); }, "A: a.wav",
         "B: b.wav", "Align Corr: +0.00 | B Delay: +0.00 ms"},
        {"a restored state names a refused file for A", [&] { restoreWithRefusedA(bothLoaded); },
         "A: three.wav (refused)", "B: b.wav", refusedA},
        {"B loaded again: A's reason stays", [&] { processor.loadCabinetIr(1, b); }, "A: three.wav (refused)",
         "B: b.wav", refusedA},
        {"prepared: the same file is refused again", [&] { processor.prepareToPlay(48000.0, 128); },
         "A: three.wav (refused)", "B: b.wav", refusedA},
        {"cleared", [&] { processor.clearCabinetIr(0); }, "A: Slot A (Default)", "B: b.wav", "Align: Load IR A and B"},
    };
    for (const auto& step : steps)
    {
        step.change();
        editor.timerCallback();
        EXPECT_EQ(text(editor, ReadOut::slotA), step.slotA) << step.what;
        EXPECT_EQ(text(editor, ReadOut::slotB), step.slotB) << step.what;
        EXPECT_EQ(text(editor, ReadOut::alignment), step.alignment) << step.what;
        // The button state is compared with the processor's own answer rather than a fixed value.
        EXPECT_EQ(button(editor, "Auto Align B").isEnabled(), processor.hasBothCabinetIrFiles()) << step.what;
    }
}

// True when the label draws its whole text, as its look and feel lays it out: on the lines its
// height holds, squeezed no more than the label allows, nothing cut off with "...".
static bool showsWholeText(const juce::Label& label)
{
    // Uses the same font, border and minimum horizontal scale that the label's look and feel uses.
    // addFittedText then allows as many lines as the label's height holds, at least one. If the
    // fitted text gets cut and an ellipsis is added, the glyphs no longer match.
    const auto font = label.getLookAndFeel().getLabelFont(const_cast<juce::Label&>(label));
    const auto area = label.getBorderSize().subtractedFrom(label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         label.getJustificationType(), std::max(1, (int) (area.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
    juce::String drawn;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (!glyphs.getGlyph(i).isWhitespace())
            drawn += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    // Whitespace glyphs are skipped on one side and spaces are removed on the other, so line
    // breaks at spaces do not cause a mismatch.
    return drawn == label.getText().removeCharacters(" ");
}

// Refused files with long names, restored through the saved state into slot A, must show their
// reason and slot label in full at all four window sizes on the cabinet page.
TEST_F(EditorReadOuts, ARefusedResponseIsShownWholeAtEverySize)
{
    // Names as long as real capture libraries use, deep in a folder tree.
    const juce::String path = "Impulse Responses/Rectifier 4x12 Cabinet/Close Mics 48k 24-bit/"
                              "Rectifier 4x12 V30 SM57 cap-edge 1in 48k 24-bit";
    // Only the parent folders are created. The .wav in the first row is never written and stays
    // missing.
    ASSERT_TRUE(dir.getChildFile(path).getParentDirectory().createDirectory());
    const std::pair<const char*, juce::File> refused[] = {
        {"missing", dir.getChildFile(path + ".wav")},
        {"not audio", textFile(path + " (text).wav", "not audio")},
        {"rate out of range", wavFile("fast.wav", 1, 64, 1000000.0)},
    };
    TarnAudioProcessorEditor editor(processor);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    for (const auto& [what, file] : refused)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
        xml->setAttribute("cabIrPathA", file.getFullPathName());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
        processor.setStateInformation(blob.getData(), (int) blob.getSize());
        editor.timerCallback();
        ASSERT_TRUE(text(editor, ReadOut::alignment).startsWith("IR A refused: ")) << what;
        for (int size = 0; size < 4; ++size)
        {
            editor.applySizePreset(size);
            editor.showPage(1);
            EXPECT_TRUE(showsWholeText(editor.getReadOut(ReadOut::alignment)))
                << what << ", size " << size << ": " << text(editor, ReadOut::alignment);
            EXPECT_TRUE(showsWholeText(editor.getReadOut(ReadOut::slotA)))
                << what << ", size " << size << ": " << text(editor, ReadOut::slotA);
        }
    }
}

// Checks paths set on the processor, as a restored state would set them, and picked up by a tick.
// Absolute paths show the built-in picture with "(drawing)" until decoding ends. After that the
// picture is the decoded file or, if decoding fails, the built-in one. Relative and empty paths
// read as Default.
TEST_F(EditorReadOuts, BackgroundPollingLoadsWhatDecodesAndFallsBackToTheBuiltInPicture)
{
    const auto builtIn = TarnAudioProcessorEditor::getBuiltInBackgroundImage();
    // A drawing 0.4 x 300.2 units: drawn to cover the editor's largest window, as narrow as its
    // narrowest window shows it.
    const auto view = TarnAudioProcessorEditor::backgroundView();
    // The expected size of the SVG once drawn: width from the backgroundView numbers, and height
    // as that width divided by minAspect, rounded.
    const int svgWidth = view.width, svgHeight = static_cast<int>(std::lround(view.width / view.minAspect));
    const auto svg = textFile("shape.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="301">)"
                                           R"(<rect x="0" y="0" width="0.4" height="300.2" fill="#ff0000"/></svg>)");
    auto special = textFile("pipe.png", "x");
#if !JUCE_WINDOWS
    ASSERT_TRUE(special.deleteFile());
    ASSERT_EQ(mkfifo(special.getFullPathName().toRawUTF8(), 0600), 0);
#endif
    struct Row
    {
        const char* what;
        juce::String path;
        int width, height; // 0: the built-in picture
        juce::String label;
    };
    const Row rows[] = {
        {"png", pngFile("stage.png", 40, 30).getFullPathName(), 40, 30, "Background: stage.png"},
        {"svg", svg.getFullPathName(), svgWidth, svgHeight, "Background: shape.svg"},
        {"directory", dir.getFullPathName(), 0, 0, "Background: " + dir.getFileName()},
        {"webp (never decoded)", textFile("photo.webp", "RIFF....WEBPVP8 ").getFullPathName(), 0, 0,
         "Background: photo.webp"},
        {"png that is not one", textFile("broken.png", "not a png").getFullPathName(), 0, 0, "Background: broken.png"},
        {"special file", special.getFullPathName(), 0, 0, "Background: pipe.png"},
        {"missing", dir.getChildFile("gone.png").getFullPathName(), 0, 0, "Background: gone.png"},
        {"relative", "stage.png", 0, 0, "Background: Default"},
        {"relative in a folder", "pics/stage.png", 0, 0, "Background: Default"},
        {"empty", "", 0, 0, "Background: Default"},
    };
    TarnAudioProcessorEditor editor(processor);
    EXPECT_TRUE(sameSize(editor.getBackgroundImage(), builtIn));
    for (const auto& r : rows)
    {
        // Each row starts from a decoded 7 × 7 picture. A fall back to the built-in picture then
        // shows as a real change, and every row's path differs from the current one.
        processor.setBackgroundImagePath(pngFile("before.png", 7, 7).getFullPathName());
        editor.timerCallback();
        ASSERT_TRUE(orvel::test::waitForBackground(editor)) << r.what;
        ASSERT_EQ(editor.getBackgroundImage().getWidth(), 7) << r.what;

        processor.setBackgroundImagePath(r.path); // as a restored state would
        editor.timerCallback();
        // Until the file is drawn the built-in picture shows, and the label says it is drawn.
        if (juce::File::isAbsolutePath(r.path))
        {
            EXPECT_TRUE(editor.getBackgroundImage() == builtIn) << r.what;
            EXPECT_EQ(text(editor, ReadOut::background), r.label + " (drawing)") << r.what;
        }
        ASSERT_TRUE(orvel::test::waitForBackground(editor)) << r.what;
        editor.timerCallback();
        const auto& shown = editor.getBackgroundImage();
        if (r.width == 0)
            EXPECT_TRUE(shown == builtIn) << r.what;
        else
            EXPECT_TRUE(shown.getWidth() == r.width && shown.getHeight() == r.height)
                << r.what << ": " << shown.getWidth() << " x " << shown.getHeight();
        EXPECT_EQ(text(editor, ReadOut::background), r.label) << r.what;
    }
}

TEST_F(EditorReadOuts, BackgroundIsDecodedOnlyWhenThePathChanges)
{
    const auto file = pngFile("stage.png", 40, 30);
    TarnAudioProcessorEditor editor(processor);
    processor.setBackgroundImagePath(file.getFullPathName());
    editor.timerCallback();
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    ASSERT_EQ(editor.getBackgroundImage().getWidth(), 40);

    // The same path with different file contents: a tick compares paths only, so the 40 px picture
    // stays.
    pngFile("stage.png", 12, 12); // rewritten in place: an ordinary tick must not read it again
    editor.timerCallback();
    EXPECT_FALSE(editor.isBackgroundBeingDrawn());
    editor.timerCallback();
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 40);
}

// A chosen file is tried before it is kept. If it fails to decode, for whatever reason, the stored
// path, picture and label all stay on the last good file. Clearing returns to the built-in picture
// and Default.
TEST_F(EditorReadOuts, BackgroundActionsKeepThePictureAndPathWhenTheFileDoesNotLoad)
{
    const auto good = pngFile("stage.png", 40, 30);
    TarnAudioProcessorEditor editor(processor);

    editor.setBackgroundImageFile(good);
    EXPECT_EQ(text(editor, ReadOut::background), "Background: stage.png (drawing)");
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    EXPECT_EQ(processor.getBackgroundImagePath(), good.getFullPathName());
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 40);
    EXPECT_EQ(text(editor, ReadOut::background), "Background: stage.png");
    // Shown already: the next tick does not draw it again.
    editor.timerCallback();
    EXPECT_FALSE(editor.isBackgroundBeingDrawn());

    // The four bad choices are a webp file, a broken PNG, a missing file and a folder.
    for (const auto& bad :
         {textFile("photo.webp", "RIFF....WEBPVP8 "), textFile("broken.png", "no"), dir.getChildFile("gone.png"), dir})
    {
        editor.setBackgroundImageFile(bad);
        ASSERT_TRUE(orvel::test::waitForBackground(editor)) << bad.getFileName();
        EXPECT_EQ(processor.getBackgroundImagePath(), good.getFullPathName());
        EXPECT_EQ(editor.getBackgroundImage().getWidth(), 40);
        EXPECT_EQ(text(editor, ReadOut::background), "Background: stage.png");
    }

    button(editor, "Clear Background").onClick();
    EXPECT_EQ(processor.getBackgroundImagePath(), "");
    EXPECT_TRUE(editor.getBackgroundImage() == TarnAudioProcessorEditor::getBuiltInBackgroundImage());
    EXPECT_EQ(text(editor, ReadOut::background), "Background: Default");
}

// A newer choice supersedes an older one, whichever way each came: only the newest is shown, and
// a chosen file that does not load leaves the processor's own path to be drawn.
TEST_F(EditorReadOuts, ANewerBackgroundSupersedesOneBeingDrawn)
{
    const auto first = pngFile("first.png", 11, 11), second = pngFile("second.png", 22, 22);
    const auto stored = pngFile("stored.png", 33, 33);
    TarnAudioProcessorEditor editor(processor);

    // The second choice arrives before the first has finished, and only the second's picture and
    // path remain.
    editor.setBackgroundImageFile(first);
    editor.setBackgroundImageFile(second);
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 22);
    EXPECT_EQ(processor.getBackgroundImagePath(), second.getFullPathName());

    // A restored path that the tick has started to draw is superseded by a file chosen afterwards.
    processor.setBackgroundImagePath(stored.getFullPathName()); // a restored state
    editor.timerCallback();
    editor.setBackgroundImageFile(first);
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 11);
    EXPECT_EQ(processor.getBackgroundImagePath(), first.getFullPathName());

    processor.setBackgroundImagePath(stored.getFullPathName());
    editor.timerCallback();
    // The broken choice fails, so the processor keeps its stored path. That path is then decoded
    // again, which is why the test waits twice.
    editor.setBackgroundImageFile(textFile("broken.png", "no"));
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    ASSERT_TRUE(orvel::test::waitForBackground(editor)); // the stored path, drawn again
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 33);
    EXPECT_EQ(processor.getBackgroundImagePath(), stored.getFullPathName());
    EXPECT_EQ(text(editor, ReadOut::background), "Background: stored.png");

    // A choice right after a clear is the newest: the timer's next tick leaves it be.
    button(editor, "Clear Background").onClick();
    editor.setBackgroundImageFile(second);
    editor.timerCallback();
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 22);
    EXPECT_EQ(processor.getBackgroundImagePath(), second.getFullPathName());

    // Clearing during a decode stops the decode from showing. Once posted messages are delivered,
    // the built-in picture and the empty path remain.
    editor.setBackgroundImageFile(first);
    button(editor, "Clear Background").onClick();
    EXPECT_FALSE(editor.isBackgroundBeingDrawn());
    ASSERT_TRUE(orvel::test::pumpPostedMessages());
    EXPECT_TRUE(editor.getBackgroundImage() == TarnAudioProcessorEditor::getBuiltInBackgroundImage());
    EXPECT_EQ(processor.getBackgroundImagePath(), "");
}

// One tick copies the tuner, clip, looper and MIDI state from the processor into labels. First the
// idle text and colours are checked. Then, after half a second of audio, the labels show what the
// audio thread measured.
TEST_F(EditorReadOuts, TunerClipAndLooperFollowTheAudioThreadAtEachTick)
{
    TarnAudioProcessorEditor editor(processor);
    editor.timerCallback();
    EXPECT_EQ(text(editor, ReadOut::tunerNote), "TUNER --");
    EXPECT_EQ(colour(editor, ReadOut::tunerNote), 0xffc9d1deu);
    EXPECT_EQ(text(editor, ReadOut::tunerDetail), "Play a note");
    EXPECT_EQ(colour(editor, ReadOut::tunerDetail), 0xffaab5c8u);
    EXPECT_EQ(text(editor, ReadOut::clip), "");
    EXPECT_EQ(colour(editor, ReadOut::clip), 0x00000000u);
    EXPECT_EQ(text(editor, ReadOut::looperState), "EMPTY");
    EXPECT_EQ(text(editor, ReadOut::midiStatus), processor.getMidiMappingSummary());

    // Half a second of a loud A at 440 Hz while the looper records.
    processor.parameters.getParameter("limiterEnabled")->setValueNotifyingHost(1.0f);
    // 0.0 is the parameter's normalised minimum, which makes the limiter's threshold as low as it
    // goes.
    processor.parameters.getParameter("limiterThreshDb")->setValueNotifyingHost(0.0f); // lowest threshold
    processor.prepareToPlay(48000.0, 480);
    processor.pushLooperCommand(static_cast<int>(TarnAudioProcessor::LooperCommand::record));
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    // 50 blocks of 480 samples at 48 kHz give 24000 samples, which is 0.5 s. n runs on across
    // blocks, so the sine's phase is continuous. Its full-scale amplitude is what sets the clip
    // flag.
    for (int block = 0, n = 0; block < 50; ++block)
    {
        for (int i = 0; i < 480; ++i, ++n)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * (float) n / 48000.0f));
        processor.processBlock(buffer, midi);
    }
    editor.timerCallback();

    EXPECT_EQ(text(editor, ReadOut::tunerNote), "TUNER A");
    // The expected detail and colour come from the formatter fed with the processor's own tuner
    // readings, so the exact cents do not matter here.
    const auto tuner = ReadOutFormat::tunerText(processor.getTunerNoteName(), processor.getTunerCents(),
                                                processor.getTunerFrequency());
    EXPECT_EQ(text(editor, ReadOut::tunerDetail), tuner.detail);
    EXPECT_EQ(colour(editor, ReadOut::tunerNote), tuner.noteColour);
    EXPECT_TRUE(processor.clipFlag.load());
    EXPECT_EQ(text(editor, ReadOut::clip), "CLIP");
    EXPECT_EQ(colour(editor, ReadOut::clip), 0xffff0000u);
    EXPECT_EQ(text(editor, ReadOut::looperState), "REC");
    // releaseResources undoes the prepareToPlay call above.
    processor.releaseResources();
}

// analysisReady stands set as if a block were waiting. A tick with the analyser hidden leaves the
// flag alone, and a tick with it visible clears it to 0, which shows the block was taken.
TEST_F(EditorReadOuts, SpectrumBlockIsTakenOnlyWhileTheAnalyserIsVisible)
{
    TarnAudioProcessorEditor editor(processor);
    auto& analyser = *editor.getSpectrumAnalyzer();
    processor.analysisReady.store(1);

    analyser.setVisible(false);
    editor.timerCallback();
    EXPECT_EQ(processor.analysisReady.load(), 1);

    analyser.setVisible(true);
    editor.timerCallback();
    EXPECT_EQ(processor.analysisReady.load(), 0);
}
