#include "editor/ModernKnobLookAndFeel.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace
{
constexpr float startAngle = -2.35619449f; // 7:30
constexpr float endAngle = 2.35619449f;    // 4:30

juce::Image blank(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics(image).fillAll(juce::Colours::black);
    return image;
}

// Largest value of `f` over the pixels within one pixel of (x, y): probes of thin anti-aliased
// strokes look at the neighbourhood rather than at one pixel that may sit on an edge.
int maxNear(const juce::Image& image, float x, float y, const std::function<int(juce::Colour)>& f)
{
    int best = -1000;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::max(best, f(image.getPixelAt(static_cast<int>(x) + dx, static_cast<int>(y) + dy)));
    return best;
}

int redness(juce::Colour c)
{
    return c.getRed() - c.getGreen();
}

// The point at angle a (clockwise from twelve o'clock) and radius r around (cx, cy).
juce::Point<float> polar(float cx, float cy, float r, float a)
{
    return {cx + r * std::sin(a), cy - r * std::cos(a)};
}

juce::Image knob(float pos, bool hovered = false, bool pressed = false, juce::Rectangle<int> cell = {0, 0, 100, 100})
{
    auto image = blank(100, 100);
    juce::Graphics g(image);
    ModernKnobLookAndFeel::drawKnob(g, cell, pos, startAngle, endAngle, juce::Colour(0xffd45a3e), hovered, pressed);
    return image;
}

// Brightening by a: each of red, green, blue becomes 255 - (255 - c) / (1 + a), truncated.
juce::Colour brightened(juce::uint32 argb, float a)
{
    const juce::Colour c(argb);
    const auto up = [a](int v) { return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - v) / (1.0f + a)); };
    return juce::Colour(up(c.getRed()), up(c.getGreen()), up(c.getBlue()), c.getAlpha());
}

void expectNear(juce::Colour actual, juce::Colour expected, int tolerance, const char* where)
{
    EXPECT_LE(std::abs(actual.getRed() - expected.getRed()), tolerance) << where << actual.toDisplayString(true);
    EXPECT_LE(std::abs(actual.getGreen() - expected.getGreen()), tolerance) << where << actual.toDisplayString(true);
    EXPECT_LE(std::abs(actual.getBlue() - expected.getBlue()), tolerance) << where << actual.toDisplayString(true);
}

juce::Colour over(juce::Colour base, juce::Colour c)
{
    return base.interpolatedWith(c.withAlpha(1.0f), c.getFloatAlpha());
}
} // namespace

TEST(ModernKnobLookAndFeel, KnobArcAndPointerAtMinMidMax)
{
    // A 100-px cell: diameter 86, centre (50, 50), value arc on radius 0.88 x 43.
    const float arcRadius = 0.88f * 43.0f;
    struct Case
    {
        float pos;
        bool arcAtLeft, arcAtTop, arcAtRight; // value arc reaches -1.5, 0 and +1.5 rad
    };
    const Case cases[] = {{0.0f, false, false, false}, {0.5f, true, true, false}, {1.0f, true, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pos);
        const auto image = knob(c.pos);
        const bool expected[] = {c.arcAtLeft, c.arcAtTop, c.arcAtRight};
        const float angles[] = {-1.5f, 0.0f, 1.5f};
        for (int i = 0; i < 3; ++i)
        {
            const auto p = polar(50.0f, 50.0f, arcRadius, angles[i]);
            const int r = maxNear(image, p.x, p.y, redness);
            if (expected[i])
                EXPECT_GT(r, 90) << "value arc at " << angles[i];
            else
                EXPECT_LT(r, 20) << "track only at " << angles[i];
        }
        // The pointer (radius 0.18 R to 0.62 R) points at the value.
        const float value = startAngle + c.pos * (endAngle - startAngle);
        const auto tip = polar(50.0f, 50.0f, 0.4f * 43.0f, value);
        EXPECT_GT(maxNear(image, tip.x, tip.y, [](juce::Colour k) { return k.getGreen(); }), 150);
        const auto elsewhere = polar(50.0f, 50.0f, 0.4f * 43.0f, value + 1.5f);
        EXPECT_LT(maxNear(image, elsewhere.x, elsewhere.y, [](juce::Colour k) { return k.getGreen(); }), 60);
    }
}

TEST(ModernKnobLookAndFeel, HoverAddsHaloAndPressThickensThePointer)
{
    // Just outside the thin value arc but inside the wide halo.
    const auto halo = polar(50.0f, 50.0f, 0.88f * 43.0f + 1.9f, -1.0f);
    const auto plain = knob(0.5f);
    const auto hovered = knob(0.5f, true);
    const auto pressed = knob(0.5f, true, true);
    EXPECT_GT(redness(hovered.getPixelAt(static_cast<int>(halo.x), static_cast<int>(halo.y))),
              redness(plain.getPixelAt(static_cast<int>(halo.x), static_cast<int>(halo.y))) + 4);

    // At mid the pointer is the vertical x = 50 from y 23.3 to 42.3. Pixel column 51 lies
    // outside the 1.7 and 2.0 lines; only the faint line (2.7 hovered, 3.3 pressed) reaches it.
    const auto beside = [](const juce::Image& image) { return image.getPixelAt(51, 33).getGreen(); };
    EXPECT_LT(beside(plain), beside(hovered));
    EXPECT_LT(beside(hovered), beside(pressed));
    // The main pointer line: 2.0 thick when pressed covers column 49 fully, 1.7 does not.
    EXPECT_GT(pressed.getPixelAt(49, 33).getGreen(), hovered.getPixelAt(49, 33).getGreen());
}

TEST(ModernKnobLookAndFeel, NarrowCellStillDrawsA24PixelKnob)
{
    // A 20-px cell from x 40 to 60: the knob is 24 across, from 38 to 62.
    const auto image = knob(0.5f, false, false, {40, 0, 20, 100});
    EXPECT_GT(image.getPixelAt(39, 50).getRed(), 15);
    EXPECT_GT(image.getPixelAt(60, 50).getRed(), 15);
    EXPECT_EQ(image.getPixelAt(36, 50), juce::Colour(0xff000000));
    EXPECT_EQ(image.getPixelAt(64, 50), juce::Colour(0xff000000));
}

TEST(ModernKnobLookAndFeel, ArcColourFromTheSliderOrRedWhenFillEqualsOutline)
{
    ModernKnobLookAndFeel lf;
    juce::Slider slider;
    slider.setSize(100, 100);
    // Largest green and redness on the value arc at twelve o'clock, the slider at its maximum.
    const auto arcAtTop = [&]
    {
        auto image = blank(100, 100);
        juce::Graphics g(image);
        lf.drawRotarySlider(g, 0, 0, 100, 100, 1.0f, startAngle, endAngle, slider);
        const auto p = polar(50.0f, 50.0f, 0.88f * 43.0f, 0.0f);
        return std::make_pair(maxNear(image, p.x, p.y, [](juce::Colour c) { return c.getGreen(); }),
                              maxNear(image, p.x, p.y, redness));
    };
    slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xff00ff00));
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xff0000ff));
    EXPECT_GT(arcAtTop().first, 180);
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xff00ff00));
    EXPECT_LT(arcAtTop().first, 100);
    EXPECT_GT(arcAtTop().second, 90);
}

TEST(ModernKnobLookAndFeel, ToggleSwitchOnOffHighlightedAndSmall)
{
    ModernKnobLookAndFeel lf;
    juce::ToggleButton toggle("Wah");
    toggle.setColour(juce::ToggleButton::tickColourId, juce::Colour(0xffc49a62));
    toggle.setColour(juce::ToggleButton::textColourId, juce::Colour(0xffffffff));
    const auto draw = [&](int h, bool on, bool highlighted)
    {
        toggle.setSize(120, h);
        toggle.setToggleState(on, juce::dontSendNotification);
        auto image = blank(120, h);
        juce::Graphics g(image);
        lf.drawToggleButton(g, toggle, highlighted, false);
        return image;
    };
    // 24 high: track (0, 3, 34, 18), knob 12 across at (25, 12) when on, (9, 12) when off.
    auto off = draw(24, false, false);
    expectNear(off.getPixelAt(25, 12), juce::Colour(0xff342a22), 1, "off track");
    expectNear(off.getPixelAt(9, 12), juce::Colour(0xffb7a48e), 1, "off knob");
    auto on = draw(24, true, false);
    expectNear(on.getPixelAt(25, 12), juce::Colours::white, 1, "on knob");
    expectNear(on.getPixelAt(9, 12), over(juce::Colours::black, juce::Colour(0xc7c49a62)), 2, "on track");
    auto lit = draw(24, true, true);
    expectNear(lit.getPixelAt(9, 12), over(juce::Colours::black, juce::Colour(0xf2c49a62)), 2, "highlighted");

    // 12 high: an 8-px track (rows 2 to 10) and a 2-px knob at (30, 6).
    auto small = draw(12, true, false);
    expectNear(small.getPixelAt(17, 6), over(juce::Colours::black, juce::Colour(0xc7c49a62)), 2, "small track");
    expectNear(small.getPixelAt(26, 6), over(juce::Colours::black, juce::Colour(0xc7c49a62)), 2, "no big knob");
    EXPECT_EQ(small.getPixelAt(17, 0), juce::Colour(0xff000000));
    EXPECT_EQ(small.getPixelAt(17, 11), juce::Colour(0xff000000));
}

TEST(ModernKnobLookAndFeel, DisabledToggleTextIsFaded)
{
    ModernKnobLookAndFeel lf;
    juce::ToggleButton toggle("Metal Mode");
    toggle.setColour(juce::ToggleButton::textColourId, juce::Colour(0xffffffff));
    toggle.setSize(140, 24);
    const auto brightestText = [&](bool enabled)
    {
        toggle.setEnabled(enabled);
        juce::Image image(juce::Image::ARGB, 140, 24, true);
        juce::Graphics g(image);
        lf.drawToggleButton(g, toggle, false, false);
        int best = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 43; x < 140; ++x)
                best = std::max(best, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
        return best;
    };
    EXPECT_GT(brightestText(true), 170);
    EXPECT_LE(brightestText(false), 102);
    EXPECT_GT(brightestText(false), 40);
}

TEST(ModernKnobLookAndFeel, TextButtonFillAndOutlineStates)
{
    ModernKnobLookAndFeel lf;
    juce::TextButton button("Load A");
    button.setSize(100, 30);
    const auto draw = [&](juce::Colour colour, bool highlighted, bool down)
    {
        auto image = blank(100, 30);
        juce::Graphics g(image);
        lf.drawButtonBackground(g, button, colour, highlighted, down);
        return image;
    };
    struct Case
    {
        juce::uint32 given;
        bool highlighted, down;
        juce::Colour fill;
    };
    const Case cases[] = {
        {0x00000000, false, false, juce::Colour(0xff211c17)},
        {0xff34241b, false, false, juce::Colour(0xff34241b)},
        {0xff34241b, true, false, brightened(0xff34241b, 0.07f)},
        {0xff34241b, false, true, brightened(0xff34241b, 0.13f)},
        {0xff34241b, true, true, brightened(0xff34241b, 0.13f)},
    };
    for (const auto& c : cases)
        expectNear(draw(juce::Colour(c.given), c.highlighted, c.down).getPixelAt(50, 15), c.fill, 1, "fill");

    // Outline along the top edge: red and thicker when the toggle state is on, faded when disabled.
    const auto topEdge = [&] { return draw(juce::Colour(0xff34241b), false, false).getPixelAt(50, 0); };
    const auto plain = topEdge();
    button.setToggleState(true, juce::dontSendNotification);
    const auto on = topEdge();
    EXPECT_GT(redness(on), redness(plain) + 60);
    button.setToggleState(false, juce::dontSendNotification);
    button.setEnabled(false);
    const auto disabled = topEdge();
    EXPECT_LT(disabled.getRed() + 15, plain.getRed());
}

TEST(ModernKnobLookAndFeel, ComboBoxFillAndChevron)
{
    ModernKnobLookAndFeel lf;
    juce::ComboBox box;
    box.setSize(120, 28);
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff181410));
    box.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff514033));
    box.setColour(juce::ComboBox::arrowColourId, juce::Colour(0xffffffff));
    const auto draw = [&](bool down)
    {
        auto image = blank(120, 28);
        juce::Graphics g(image);
        lf.drawComboBox(g, 120, 28, down, 0, 0, 0, 0, box);
        return image;
    };
    expectNear(draw(false).getPixelAt(40, 14), juce::Colour(0xff181410), 1, "fill");
    expectNear(draw(true).getPixelAt(40, 14), brightened(0xff181410, 0.08f), 1, "fill while down");

    // The chevron's vertex is at (105, 16); white at alpha 230 enabled, 76 disabled. Pixel
    // (104, 15) lies wholly inside the 1.7-wide stroke; a black fill keeps the alpha readable.
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff000000));
    const auto chevron = [&] { return static_cast<int>(draw(false).getPixelAt(104, 15).getGreen()); };
    EXPECT_NEAR(chevron(), 230, 3);
    box.setEnabled(false);
    EXPECT_NEAR(chevron(), 76, 3);
}

// The wheel over a slider's value box reaches the slider, which uses it (wheel on) or hands it to
// its parent (wheel off); the box keeps the colours the slider asks for.
TEST(ModernKnobLookAndFeel, ValueBoxHandsTheWheelToItsSlider)
{
    struct Parent : juce::Component
    {
        int notches = 0;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++notches; }
    };
    ModernKnobLookAndFeel lookAndFeel;
    for (const bool wheelOn : {true, false})
    {
        Parent parent;
        parent.setBounds(0, 0, 200, 200);
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xff123456));
        slider.setRange(0.0, 10.0);
        slider.setValue(5.0);
        slider.setScrollWheelEnabled(wheelOn);
        parent.addAndMakeVisible(slider);
        slider.setBounds(0, 0, 100, 120);
        parent.setLookAndFeel(&lookAndFeel); // as the editor installs it, over its children

        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                box = label;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->findColour(juce::Label::textColourId), juce::Colour(0xff123456));

        const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto at = box->getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent event(mouse, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, box, box, now, at, now, 0, false);
        box->mouseWheelMove(event, {0.0f, 50.0f / 256.0f, false, false, false});

        EXPECT_EQ(slider.getValue() != 5.0, wheelOn) << "wheel " << (wheelOn ? "on" : "off");
        EXPECT_EQ(parent.notches, wheelOn ? 0 : 1) << "wheel " << (wheelOn ? "on" : "off");
        parent.setLookAndFeel(nullptr);
    }
}
