/*
 * Renders editor drawing into off-screen images and checks single pixels, as EditorDrawing,
 * EditorPalette and the editor paint them. Most checks read pixels away from edges and allow a
 * small per-channel tolerance, because anti-aliasing and gradients shift colours. The helpers
 * build a filled blank image and predict the colour of a translucent overlay on an opaque base.
 * The background test writes a temporary PNG, and the editor decodes it in the background before
 * painting.
 */
#include "EditorTestSupport.h"
#include "editor/EditorDrawing.h"
#include "editor/EditorPalette.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// Anti-aliased edges and gradients are probed away from edges; colours then match within a few
// steps per channel.
void expectNear(juce::Colour actual, juce::Colour expected, int tolerance, const char* where)
{
    // Only red, green and blue are compared. Alpha is ignored, which works because every image
    // here is filled opaque.
    const auto diff = [](int a, int b) { return std::abs(a - b); };
    EXPECT_LE(diff(actual.getRed(), expected.getRed()), tolerance) << where << " " << actual.toDisplayString(true);
    EXPECT_LE(diff(actual.getGreen(), expected.getGreen()), tolerance) << where << " " << actual.toDisplayString(true);
    EXPECT_LE(diff(actual.getBlue(), expected.getBlue()), tolerance) << where << " " << actual.toDisplayString(true);
}

juce::Image blank(int w, int h, juce::Colour fill = juce::Colours::black)
{
    // The image is created ARGB and cleared, then filled, so every pixel starts fully opaque at
    // the fill colour.
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics(image).fillAll(fill);
    return image;
}

// Over an opaque base, colour c at alpha a gives base + (c - base) * a / 255 per channel.
juce::Colour over(juce::Colour base, juce::Colour c)
{
    // interpolatedWith mixes the opaque version of c into base by c's own alpha. This matches an
    // alpha blend over an opaque base, which is what painting the veil produces.
    return base.interpolatedWith(c.withAlpha(1.0f), c.getFloatAlpha());
}
} // namespace

// The meter inset is 4 px on each side, so the 32 × 155 area gives a bar 24 wide whose bottom is
// at 20 + 155 − 4 = 171. The bar height is the level times 147, rounded. 66.5/147 gives 67 px and
// turns yellow. 0.7517 gives 110.4999 and so 110, still yellow. 110.5/147 gives 111 and turns red.
// Levels below 0 clamp to 0 and levels above 1 clamp to 147, and a zero-height bar is grey.
TEST(EditorDrawing, MeterBarHeightAndColourFollowTheLevel)
{
    // A 155-high meter: inner height 147, yellow from a 67-px bar, red from 111 px.
    const R area(10, 20, 32, 155);
    struct Case
    {
        float level;
        int barHeight;
        juce::uint32 colour;
    };
    const Case cases[] = {
        {-0.5f, 0, 0xff808080},           {0.0f, 0, 0xff808080},      {66.0f / 147.0f, 66, 0xff32cd32},
        {66.5f / 147.0f, 67, 0xffffff00}, {0.7517f, 110, 0xffffff00}, {110.5f / 147.0f, 111, 0xffff0000},
        {1.0f, 147, 0xffff0000},          {3.0f, 147, 0xffff0000},
    };
    for (const auto& c : cases)
    {
        const auto bar = EditorDrawing::meterBar(area, c.level);
        EXPECT_EQ(bar.bar, R(14, 171 - c.barHeight, 24, c.barHeight)) << c.level;
        EXPECT_EQ(bar.colour, juce::Colour(c.colour)) << c.level;
    }
    // A 6 px wide area has a negative inner width, so even a full level gets the grey colour.
    EXPECT_EQ(EditorDrawing::meterBar({0, 0, 6, 155}, 1.0f).colour, juce::Colour(0xff808080)) << "no inner width";
}

// 0.6 × 147 = 88.2 rounds to 88 px, so the bar runs from 171 − 88 = 83 down to 171. Row 100 is
// inside the bar and row 60 is above it. The second meter has zero width, and column 50 must stay
// black.
TEST(EditorDrawing, LevelMeterPixels)
{
    auto image = blank(60, 200);
    {
        juce::Graphics g(image);
        // The Graphics is scoped so that drawing is finished before the pixels are read.
        EditorDrawing::drawLevelMeter(g, {10, 20, 32, 155}, 0.6f, "IN");
        EditorDrawing::drawLevelMeter(g, {50, 20, 0, 155}, 1.0f, "X"); // empty: nothing
    }
    // Bar of round(0.6 x 147) = 88 px, top at 83: yellow above the caption, frame colour above it.
    expectNear(image.getPixelAt(26, 100), juce::Colour(0xffffff00), 2, "bar");
    expectNear(image.getPixelAt(26, 60), juce::Colour(0xff696969), 2, "frame above the bar");
    expectNear(image.getPixelAt(11, 100), juce::Colour(0xff696969), 2, "frame beside the bar");
    expectNear(image.getPixelAt(5, 100), juce::Colours::black, 0, "outside");
    expectNear(image.getPixelAt(50, 100), juce::Colours::black, 0, "empty meter draws nothing");
}

TEST(EditorDrawing, ChamferedPanelCutsTwoCorners)
{
    // Only the top-left and bottom-right corners are cut. Each probe sits 2 units in from a
    // corner, well inside the 10-unit chamfer.
    const auto path = EditorDrawing::makeChamferedPanelPath({0.0f, 0.0f, 100.0f, 50.0f}, 10.0f);
    EXPECT_FALSE(path.contains(2.0f, 2.0f));
    EXPECT_TRUE(path.contains(98.0f, 2.0f));
    EXPECT_FALSE(path.contains(98.0f, 48.0f));
    EXPECT_TRUE(path.contains(2.0f, 48.0f));
    EXPECT_TRUE(path.contains(50.0f, 25.0f));
}

// Draws one 200 × 150 card at (20, 30) and probes its cut corners, accent bar, screw, gradient
// ends and hairlines. Then a second card only 51 px high must draw no hairline at all.
TEST(EditorDrawing, ModuleCardPixels)
{
    auto image = blank(260, 200);
    {
        juce::Graphics g(image);
        EditorDrawing::drawModuleCard(g, {20, 30, 200, 150}, "CARD");
    }
    const auto lightPanel = EditorPalette::panel.brighter(0.07f);
    EXPECT_EQ(lightPanel, juce::Colour(0xff2f2a26)) << "brighter: 255 - (255 - c) / 1.07, truncated";
    expectNear(image.getPixelAt(21, 31), juce::Colours::black, 0, "chamfered top-left corner");
    expectNear(image.getPixelAt(218, 178), juce::Colours::black, 0, "chamfered bottom-right corner");
    expectNear(image.getPixelAt(36, 50), juce::Colour(0xffd45a3e), 0, "accent bar");
    expectNear(image.getPixelAt(205, 43), EditorPalette::outline, 10, "screw");
    // The gradient runs from the light panel at the top-left to the background bottom-right.
    expectNear(image.getPixelAt(40, 33), lightPanel, 4, "near the top-left");
    expectNear(image.getPixelAt(200, 175), EditorPalette::background, 4, "near the bottom-right");
    // Hairlines every 7 px from 46 px down: faint gold over the panel.
    const auto onLine = image.getPixelAt(120, 30 + 46 + 14);
    const auto offLine = image.getPixelAt(120, 30 + 46 + 17);
    EXPECT_GT(onLine.getRed(), offLine.getRed());
    EXPECT_LT(onLine.getRed() - offLine.getRed(), 12);

    // A card 51 px high has no hairlines: its rows look like the same card without them.
    auto small = blank(260, 80);
    {
        juce::Graphics g(small);
        EditorDrawing::drawModuleCard(g, {20, 10, 200, 51}, {});
    }
    // Row 46 would carry the first hairline. Matching row 45 within 1 step shows that none was
    // drawn.
    expectNear(small.getPixelAt(120, 10 + 46), small.getPixelAt(120, 10 + 45), 1, "no hairline");
}

// Probes inside and outside the emblem's shape in a 64 × 64 box. The gold must be exact there,
// with zero tolerance.
TEST(EditorDrawing, EmblemFillsItsShapeOnly)
{
    auto image = blank(64, 64);
    {
        juce::Graphics g(image);
        EditorDrawing::drawEmblem(g, {0.0f, 0.0f, 64.0f, 64.0f}, EditorPalette::gold);
    }
    expectNear(image.getPixelAt(32, 6), EditorPalette::gold, 0, "crown");
    expectNear(image.getPixelAt(32, 20), juce::Colours::black, 0, "gap between the legs");
    expectNear(image.getPixelAt(32, 45), EditorPalette::gold, 0, "blade");
    expectNear(image.getPixelAt(10, 50), juce::Colours::black, 0, "outside");
    expectNear(image.getPixelAt(16, 50), EditorPalette::gold, 0, "left leg");
}

// The cover scale is max(960/200, 660/100) = 6.6, giving a picture 1320 × 660. Centring puts its
// left edge at (960 − 1320)/2 = −180, so its midpoint falls at −180 + 660 = 480. Pixel 470 is
// therefore red and 490 blue, and x = 4 is still inside the cropped left half.
TEST(EditorPaint, BackgroundIsCoverScaledCentredAndDarkened)
{
    // 200 x 100, left half red, right half blue: at 960 x 660 the scale is 6.6, so the picture is
    // 1320 wide, centred, and its middle column falls on x = 480.
    auto file = juce::File::createTempFile(".png");
    {
        auto picture = blank(200, 100, juce::Colours::red);
        juce::Graphics g(picture);
        g.setColour(juce::Colours::blue);
        g.fillRect(100, 0, 100, 100);
        juce::FileOutputStream out(file);
        // The stream is flushed and closed at the end of this scope, before the editor reads the
        // file.
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, out));
    }
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor(processor);
    editor.setBackgroundImageFile(file);
    // The image is decoded off the message thread, so the test waits for it before painting.
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    ASSERT_EQ(editor.getBackgroundImage().getWidth(), 200);
    auto image = blank(960, 660);
    {
        juce::Graphics g(image);
        editor.paint(g);
    }
    const auto veil = juce::Colour(0xd6100e0c);
    expectNear(image.getPixelAt(470, 300), over(juce::Colours::red, veil), 2, "left of centre");
    expectNear(image.getPixelAt(490, 300), over(juce::Colours::blue, veil), 2, "right of centre");
    expectNear(image.getPixelAt(4, 650), over(juce::Colours::red, veil), 2, "cropped left edge");

    // Header panel over it, the emblem in gold, the marker under the current page's button.
    expectNear(image.getPixelAt(600, 12), EditorPalette::panel, 0, "header panel");
    expectNear(image.getPixelAt(20 + 21, 18 + 4), EditorPalette::gold, 0, "emblem crown");
    // 182 + 41 is the middle of the 82 px Amp button at this size, and y 61 lies just below its 38
    // px height.
    expectNear(image.getPixelAt(182 + 41, 57 + 4), EditorPalette::red, 0, "page marker under Amp");
    expectNear(image.getPixelAt(270 + 41, 57 + 4), EditorPalette::panel, 0, "no marker under FX");
    editor.showPage(2);
    image = blank(960, 660);
    {
        juce::Graphics g(image);
        editor.paint(g);
    }
    expectNear(image.getPixelAt(358 + 41, 57 + 4), EditorPalette::red, 0, "page marker under Tools");
    file.deleteFile();
}

// Paints the module surface alone into an image the size of the surface. The meter frame colour
// must appear at the input meter's left edge on page 0 and must not appear there after switching
// to page 1.
TEST(EditorPaint, MetersOnlyOnTheAmpPage)
{
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor(processor);
    // The meter area is captured while page 0 shows. On page 1 the editor reports an empty area,
    // so the saved rectangle is reused.
    const auto meter = editor.getInputMeterArea();
    ASSERT_FALSE(meter.isEmpty());
    auto& surface = editor.getModuleSurface();
    const auto paintSurface = [&]
    {
        auto image = blank(surface.getWidth(), surface.getHeight());
        juce::Graphics g(image);
        surface.paint(g);
        return image;
    };
    auto image = paintSurface();
    expectNear(image.getPixelAt(meter.getX() + 1, meter.getCentreY()), juce::Colour(0xff696969), 2, "meter frame");
    editor.showPage(1);
    image = paintSurface();
    EXPECT_NE(image.getPixelAt(meter.getX() + 1, meter.getCentreY()), juce::Colour(0xff696969));
}
