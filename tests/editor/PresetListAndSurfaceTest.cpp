/*
 * Tests the editor's preset list model and module surface by painting into offscreen ARGB images
 * and inspecting their pixels. paintRow renders one 240 x 20 row through the model. drawText
 * renders a reference string with the font, area and justification a row is expected to use, so
 * samePixels can compare a painted row against the text alone. hasPixel looks for one exact
 * colour, and isClear checks that nothing was drawn. The surface test checks that paint draws
 * nothing until onPaint is set, and then hands each paint to that callback.
 */
#include "editor/TarnAudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace
{
using Model = TarnAudioProcessorEditor::PresetListModel;

juce::Image paintRow(Model& model, int row, bool selected)
{
    // The image starts fully transparent, so any pixel with alpha above zero came from the paint
    // call; isClear relies on this.
    juce::Image image(juce::Image::ARGB, 240, 20, true);
    juce::Graphics g(image);
    model.paintListBoxItem(row, g, 240, 20, selected);
    return image;
}

bool hasPixel(const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) == colour)
                return true;
    return false;
}

bool isClear(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

// The row text as drawn: the same call into a second image must match pixel for pixel.
juce::Image drawText(const juce::String& text, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, 240, 20, true);
    juce::Graphics g(image);
    g.setColour(colour);
    g.setFont(13.0f);
    // The area starts 6 pixels in and is 234 wide, so it runs to the row's right edge at 240. The
    // final true lets over-long text be cut with an ellipsis.
    g.drawText(text, juce::Rectangle<int>(6, 0, 234, 20), juce::Justification::centredLeft, true);
    return image;
}

// Reads b at a's coordinates, so b must be at least as large as a.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}
} // namespace

TEST(PresetListModel, RowsReadCategoryInBracketsThenName)
{
    Model model;
    model.rows = TarnAudioProcessor::getFactoryPresets();
    // Eleven factory presets, so row 11 is the first index past the list in the test below.
    ASSERT_EQ(model.getNumRows(), 11);
    const auto blues = std::find_if(model.rows.begin(), model.rows.end(),
                                    [](const auto& preset) { return preset.name == "Blues Clean"; });
    ASSERT_NE(blues, model.rows.end());
    // The row comes from the preset's position, so the test does not depend on the order of the
    // factory list.
    const int row = static_cast<int>(blues - model.rows.begin());
    EXPECT_TRUE(samePixels(paintRow(model, row, false), drawText("[Clean] Blues Clean", juce::Colour(0xffc8c8c8))));
    // The bare name must not match, which shows the bracketed category prefix is really part of
    // what was drawn.
    EXPECT_FALSE(samePixels(paintRow(model, row, false), drawText("Blues Clean", juce::Colour(0xffc8c8c8))));
}

TEST(PresetListModel, SelectedRowIsWhiteOnBlueAndUnselectedFillsNothing)
{
    Model model;
    model.rows = TarnAudioProcessor::getFactoryPresets();
    const auto selected = paintRow(model, 0, true);
    // The top-right corner is far from the left-aligned text, so it shows the row fill alone.
    EXPECT_EQ(selected.getPixelAt(239, 0), juce::Colour(0xff3a7bd5));
    EXPECT_TRUE(hasPixel(selected, juce::Colours::white));

    const auto unselected = paintRow(model, 0, false);
    // A transparent corner means an unselected row paints no background at all.
    EXPECT_EQ(unselected.getPixelAt(239, 0).getAlpha(), 0);
    EXPECT_TRUE(hasPixel(unselected, juce::Colour(0xffc8c8c8)));
}

TEST(PresetListModel, RowsBeyondThePresetsDrawNoText)
{
    Model model;
    model.rows = TarnAudioProcessor::getFactoryPresets();
    // Row 11 is one past the last preset and -1 is one before the first; neither may draw
    // anything.
    EXPECT_TRUE(isClear(paintRow(model, 11, false)));
    EXPECT_TRUE(isClear(paintRow(model, -1, false)));
    const auto selectedBeyond = paintRow(model, 40, true);
    EXPECT_FALSE(hasPixel(selectedBeyond, juce::Colours::white));
}

TEST(ModuleSurface, PaintsOnlyThroughItsCallback)
{
    TarnAudioProcessorEditor::ModuleSurface surface;
    surface.setBounds(0, 0, 30, 30);
    juce::Image image(juce::Image::ARGB, 30, 30, true);
    {
        juce::Graphics g(image);
        surface.paint(g);
    }
    EXPECT_TRUE(isClear(image));

    int calls = 0;
    surface.onPaint = [&calls](juce::Graphics& g)
    {
        ++calls;
        g.fillAll(juce::Colours::red);
    };
    {
        juce::Graphics g(image);
        surface.paint(g);
    }
    EXPECT_EQ(calls, 1);
    // The centre pixel being red shows the callback drew over the surface's whole area.
    EXPECT_EQ(image.getPixelAt(15, 15), juce::Colours::red);
}
