/*
 * Draws the editor's rotary knobs, buttons, toggle switches and combo boxes over the V4 look, with
 * palette colours set in the constructor. drawRotarySlider picks the arc colour, reads hover and
 * press from the slider and hands all geometry to drawKnob, which callers may also use with states
 * of their own. Angles throughout run clockwise from twelve o'clock.
 */
#include "editor/ModernKnobLookAndFeel.h"

#include "editor/EditorPalette.h"

#include <algorithm>
#include <cmath>

namespace
{
// Subtracting a quarter turn makes angle 0 the top point (cx, cy - radius) and halfPi the right
// point, since screen y grows downwards.
juce::Point<float> polar(float cx, float cy, float radius, float angle)
{
    return {cx + radius * std::cos(angle - juce::MathConstants<float>::halfPi),
            cy + radius * std::sin(angle - juce::MathConstants<float>::halfPi)};
}

// Curved joints and rounded caps give the arcs and the chevron round ends.
const juce::PathStrokeType roundStroke(float thickness)
{
    return juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// The framework's value box ignores the wheel outright, so a page scrolled under a still pointer
// stopped dead whenever a number field came under it. This one hands the wheel to its slider.
class SliderValueBox : public juce::Label
{
public:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        // The slider speaks for its value; the box would say it twice.
        return createIgnoredAccessibilityHandler(*this);
    }
};
} // namespace

// These are colours that framework-drawn sliders, scroll bars, text buttons and popup menus look
// up through this look; the overrides below draw with their own literals, palette entries or the
// component's colours.
ModernKnobLookAndFeel::ModernKnobLookAndFeel()
{
    setColour(juce::Slider::thumbColourId, EditorPalette::gold);
    setColour(juce::Slider::trackColourId, juce::Colour(0xff7a4633));
    setColour(juce::Slider::backgroundColourId, juce::Colour(0xff30261e));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff73573d));
    setColour(juce::TextButton::buttonColourId, EditorPalette::panel);
    setColour(juce::TextButton::textColourOffId, EditorPalette::text);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff181410));
    setColour(juce::PopupMenu::textColourId, EditorPalette::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0x3dd45a3e));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffffffff));
}

void ModernKnobLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                         int, juce::ComboBox& box)
{
    // The area is inset 0.75 px on each side so the 1 px outline stays inside the component; the
    // max keeps a tiny box from getting a negative size.
    const juce::Rectangle<float> area(0.75f, 0.75f, std::max(static_cast<float>(width) - 1.5f, 0.0f),
                                      std::max(static_cast<float>(height) - 1.5f, 0.0f));
    auto fill = box.findColour(juce::ComboBox::backgroundColourId);
    if (isButtonDown)
        fill = fill.brighter(0.08f);
    g.setColour(fill);
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(area, 6.0f, 1.0f);

    const float w = static_cast<float>(width);
    const float mid = static_cast<float>(height) / 2.0f;
    juce::Path chevron;
    // An 8 by 4 px chevron, vertically centred, with its right end 11 px from the right edge; its
    // alpha is 230 when enabled and 76 when disabled.
    chevron.startNewSubPath(w - 19.0f, mid - 2.0f);
    chevron.lineTo(w - 15.0f, mid + 2.0f);
    chevron.lineTo(w - 11.0f, mid - 2.0f);
    g.setColour(
        box.findColour(juce::ComboBox::arrowColourId).withAlpha(static_cast<juce::uint8>(box.isEnabled() ? 230 : 76)));
    g.strokePath(chevron, roundStroke(1.7f));
}

void ModernKnobLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                 const juce::Colour& backgroundColour,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const float w = static_cast<float>(button.getWidth());
    const float h = static_cast<float>(button.getHeight());
    const juce::Rectangle<float> area(0.75f, 0.75f, std::max(w - 1.5f, 0.0f), std::max(h - 1.5f, 0.0f));

    // A background with zero alpha is replaced by the palette panel colour; pressed takes
    // precedence over highlighted.
    auto base = backgroundColour.getAlpha() != 0 ? backgroundColour : EditorPalette::panel;
    if (shouldDrawButtonAsDown)
        base = base.brighter(0.13f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter(0.07f);

    // The shadow is a quarter-opaque black copy shifted 1 px down; it is filled first, so the body
    // leaves only its lower edge showing.
    g.setColour(juce::Colour(0x40000000));
    g.fillRoundedRectangle(area.translated(0.0f, 1.0f), 6.0f);
    g.setColour(base);
    g.fillRoundedRectangle(area, 6.0f);

    // Toggled-on buttons get a 1.5 px red outline and others a 1 px palette outline; the alpha is
    // 242 when enabled and 89 when disabled.
    const bool on = button.getToggleState();
    g.setColour((on ? EditorPalette::red : EditorPalette::outline)
                    .withAlpha(static_cast<juce::uint8>(button.isEnabled() ? 242 : 89)));
    g.drawRoundedRectangle(area, 6.0f, on ? 1.5f : 1.0f);
}

void ModernKnobLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                             bool shouldDrawButtonAsHighlighted, bool)
{
    const int w = button.getWidth();
    const float h = static_cast<float>(button.getHeight());
    // The switch is at most 18 px tall and 4 px shorter than the button; a 24 px button gives d =
    // 18, r = 9, top = 3 and a 34 by 18 track.
    const float d = std::min(h - 4.0f, 18.0f);
    const float r = d / 2.0f;
    const float top = h / 2.0f - r;
    const juce::Rectangle<float> track(0.0f, top, 34.0f, d);

    const bool on = button.getToggleState();
    const auto tick = button.findColour(juce::ToggleButton::tickColourId);
    g.setColour(on ? tick.withAlpha(static_cast<juce::uint8>(shouldDrawButtonAsHighlighted ? 242 : 199))
                   : juce::Colour(0xff342a22));
    g.fillRoundedRectangle(track, r);
    g.setColour(on ? tick : EditorPalette::outline);
    g.drawRoundedRectangle(track, r, 1.0f);

    // The thumb is 6 px less than the track height (12 px for d = 18), centred on the left end cap
    // (x = r) when off and on the right one (34 - r) when on.
    const float k = d - 6.0f;
    const float cx = on ? 34.0f - r : r;
    g.setColour(juce::Colour(on ? 0xffffffff : 0xffb7a48e));
    g.fillEllipse(cx - k / 2.0f, top + r - k / 2.0f, k, k);

    g.setColour(button.findColour(juce::ToggleButton::textColourId)
                    .withAlpha(static_cast<juce::uint8>(button.isEnabled() ? 255 : 102)));
    g.setFont(juce::Font(12.0f, juce::Font::plain));
    // The label starts 9 px past the 34 px track and gets ellipses when it does not fit.
    g.drawText(button.getButtonText(), juce::Rectangle<int>(43, 0, std::max(w - 43, 0), button.getHeight()),
               juce::Justification::centredLeft, true);
}

void ModernKnobLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                             juce::Slider& slider)
{
    auto arc = slider.findColour(juce::Slider::rotarySliderFillColourId);
    // A fill colour identical to the outline colour is replaced by the palette red.
    if (arc == slider.findColour(juce::Slider::rotarySliderOutlineColourId))
        arc = EditorPalette::red;
    drawKnob(g, {x, y, width, height}, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, arc,
             slider.isMouseOverOrDragging(), slider.isMouseButtonDown());
}

void ModernKnobLookAndFeel::drawKnob(juce::Graphics& g, juce::Rectangle<int> cell, float sliderPos, float startAngle,
                                     float endAngle, juce::Colour arcColour, bool hovered, bool pressed)
{
    // The diameter leaves 7 px on each side for the ticks, which reach R + 5, and never drops
    // below 24 px, so cells under 38 px are overrun; an 80 by 60 cell gives D = 46 and R = 23,
    // centred in the cell.
    const float D = std::max(static_cast<float>(std::min(cell.getWidth(), cell.getHeight())) - 14.0f, 24.0f);
    const float R = D / 2.0f;
    const float left = static_cast<float>(cell.getX()) + static_cast<float>(cell.getWidth()) / 2.0f - R;
    const float top = static_cast<float>(cell.getY()) + static_cast<float>(cell.getHeight()) / 2.0f - R;
    const float cx = left + R;
    const float cy = top + R;
    // The value angle is linear in sliderPos: 0.5 gives the midpoint of the two angles.
    const float value = startAngle + sliderPos * (endAngle - startAngle);

    g.setColour(juce::Colour(0x73a89a88));
    // Eleven ticks run from i = 0 at the start angle to 10 at the end, each a 2 px radial stroke
    // outside the body.
    for (int i = 0; i <= 10; ++i)
    {
        const float a = startAngle + (endAngle - startAngle) * static_cast<float>(i) / 10.0f;
        g.drawLine(juce::Line<float>(polar(cx, cy, R + 3.0f, a), polar(cx, cy, R + 5.0f, a)), 1.0f);
    }

    g.setColour(juce::Colour(0x57000000));
    g.fillEllipse(left, top + 1.7f, D, D);

    juce::ColourGradient body(juce::Colour(0xff342a21), cx, top, juce::Colour(0xff15120f), cx, top + D, false);
    body.addColour(0.4, juce::Colour(0xff211b16));
    g.setGradientFill(body);
    g.fillEllipse(left, top, D, D);

    // The rim is inset by 0.04 R on each side, so its diameter is D minus 0.08 R.
    const float rimSize = std::max(D - 0.08f * R, 0.0f);
    g.setColour(juce::Colour(0xff73573d));
    g.drawEllipse(left + 0.04f * R, top + 0.04f * R, rimSize, rimSize, 1.0f);

    juce::Path track;
    // The track and the value arc share radius 0.88 R; the value arc is stroked over the track.
    track.addCentredArc(cx, cy, 0.88f * R, 0.88f * R, 0.0f, startAngle, endAngle, true);
    g.setColour(juce::Colour(0xff2a2f38));
    g.strokePath(track, roundStroke(2.0f));

    juce::Path valueArc;
    valueArc.addCentredArc(cx, cy, 0.88f * R, 0.88f * R, 0.0f, startAngle, value, true);
    auto c = arcColour;
    // Hover brightens the arc and adds a wider, faint stroke under it as a glow.
    if (hovered)
    {
        c = c.brighter(0.1f);
        g.setColour(c.withAlpha(static_cast<juce::uint8>(56)));
        g.strokePath(valueArc, roundStroke(4.6f));
    }
    g.setColour(c.withAlpha(static_cast<juce::uint8>(242)));
    g.strokePath(valueArc, roundStroke(2.35f));

    // The pointer spans 18 to 62 percent of the radius at the value angle; it is thicker while
    // pressed and gets a wide, faint halo while hovered.
    const juce::Line<float> pointer(polar(cx, cy, 0.18f * R, value), polar(cx, cy, 0.62f * R, value));
    if (hovered)
    {
        g.setColour(juce::Colour(0x29ffffff));
        g.drawLine(pointer, pressed ? 3.3f : 2.7f);
    }
    g.setColour(juce::Colour(0xf0f1e8d8));
    g.drawLine(pointer, pressed ? 2.0f : 1.7f);

    g.setColour(juce::Colour(0xb2c49a62));
    g.fillEllipse(cx - 1.2f, cy - 1.2f, 2.4f, 2.4f);
}

juce::Label* ModernKnobLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The framework's box carries the colours and settings its slider asks for; only the wheel
    // handling differs, so they are copied over.
    std::unique_ptr<juce::Label> framework(juce::LookAndFeel_V4::createSliderTextBox(slider));
    // A bar slider listens to its box's mouse events itself, so it hears the wheel there already.
    if (slider.getSliderStyle() == juce::Slider::LinearBar ||
        slider.getSliderStyle() == juce::Slider::LinearBarVertical)
        return framework.release();
    // The framework box is deleted on return; only its justification and the colours it had
    // specified carry over, and the new box's other settings stay at the Label defaults.
    auto box = std::make_unique<SliderValueBox>();
    box->setJustificationType(framework->getJustificationType());
    box->setKeyboardType(juce::TextInputTarget::decimalKeyboard); // as the framework's box
    for (const int id : std::initializer_list<int>{
             juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId,
             juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
             juce::TextEditor::highlightColourId})
        if (framework->isColourSpecified(id))
            box->setColour(id, framework->findColour(id));
    return box.release();
}
