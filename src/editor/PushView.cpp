/*
 * Shows every ranged parameter of a processor as a vertical fader strip, stripsPerPage strips to a
 * page, with a row of numbered radio buttons choosing the page shown. Each Strip reads its
 * parameter directly for painting and writes it only through its attachment, wrapping a drag in
 * begin and end gesture calls and a double click in one complete gesture; the attachment's
 * callback repaints the strip on any change. PushView creates all strips up front, places each in
 * its column whatever its page, and setPage switches which strips are visible and repaints the
 * caption and the outlines of empty cells.
 */
#include "editor/PushView.h"

namespace PV
{
const juce::Colour bg      { 0xff0b0d12 };
const juce::Colour panel   { 0xff12151d };
const juce::Colour accent  { 0xff5ce1ff };
const juce::Colour accent2 { 0xffb36bff };
const juce::Colour track   { 0xff242a36 };
const juce::Colour text    { 0xffd7dce6 };
const juce::Colour dim     { 0xff6b7384 };
} // namespace PV

namespace
{
// 'PVPG', spelled out so the compiler sees no multi-character constant.
constexpr int pageRadioGroup = 0x50565047;

// Height of the page-button row, which stripArea also keeps clear above the strips.
constexpr int buttonRowHeight = 24;
constexpr int pageButtonWidth = 30;
constexpr int pageButtonGap = 4;

// Drag distances: the full range of a continuous strip, or one step of a discrete one.
constexpr float rangeDragPixels = 220.0f;
// With shift the discrete step doubles to 44 pixels and the continuous range grows tenfold to 2200
// pixels.
constexpr float stepDragPixels = 22.0f;
} // namespace

//==============================================================================
PushView::Strip::Strip (juce::RangedAudioParameter& parameter)
    : param (parameter),
      attachment (parameter, [this] (float) { repaint(); }),
      discrete (parameter.isBoolean() || parameter.isDiscrete()),
      steps (parameter.getNumSteps() < 3 ? 2 : parameter.getNumSteps())
{
    setRepaintsOnMouseActivity (true); // hover changes the card's outline and the name's colour
    // Runs the repaint callback once so the strip shows the parameter's value from the start.
    attachment.sendInitialUpdate();
}

PushView::Strip::~Strip() = default;

juce::String PushView::Strip::getNameText() const
{
    // At most 32 characters, upper-cased for the card header.
    return param.getName (32).toUpperCase();
}

juce::String PushView::Strip::getValueText() const
{
    // The parameter's own text for its current normalised value, at most 16 characters.
    auto valueText = param.getText (param.getValue(), 16);
    const auto unit = param.getLabel();

    // A choice or switch reads as its own word ("Hall", "1/16"), never with a unit.
    if (unit.isNotEmpty() && ! discrete)
        valueText << " " << unit;

    return valueText;
}

juce::Rectangle<float> PushView::Strip::getFaderBounds() const
{
    // The 3-pixel card inset plus 6 of padding, then the same header and value rows paint uses. A
    // 100 by 300 strip leaves 82 by 244; the bar is 26 wide (35% of 82 capped at 26), starts 6
    // below, is 232 high and is centred at x 50.
    auto inner = getLocalBounds().reduced (3 + 6);
    inner.removeFromTop (juce::jmin (18, inner.getHeight()));
    inner.removeFromBottom (juce::jmin (20, inner.getHeight()));

    const auto iw = static_cast<float> (inner.getWidth());
    const auto bw = juce::jlimit (8.0f, 26.0f, 0.35f * iw);
    const auto top = static_cast<float> (inner.getY()) + 6.0f;
    const auto bh = juce::jmax (0.0f, static_cast<float> (inner.getHeight()) - 12.0f);

    return { inner.toFloat().getCentreX() - bw * 0.5f, top, bw, bh };
}

void PushView::Strip::paint (juce::Graphics& g)
{
    // The drag flag keeps the highlight on even if the pointer leaves the strip.
    const auto hover = isMouseOverOrDragging() || dragging;

    const auto card = getLocalBounds().reduced (3);
    g.setColour (PV::panel);
    g.fillRoundedRectangle (card.toFloat(), 6.0f);

    if (hover)
    {
        g.setColour (PV::accent.withAlpha (static_cast<juce::uint8> (0x59)));
        g.drawRoundedRectangle (card.toFloat(), 6.0f, 1.0f);
    }

    // The same inset getFaderBounds works from, so text and bar line up.
    auto inner = card.reduced (6);

    g.setFont (juce::FontOptions (11.0f, juce::Font::bold));
    g.setColour (hover ? PV::text : PV::dim);
    // The text may shrink to 70% of its width on one line before it is cut.
    g.drawFittedText (getNameText(), inner.removeFromTop (juce::jmin (18, inner.getHeight())),
                      juce::Justification::centred, 1, 0.7f);

    g.setFont (juce::FontOptions (13.0f, juce::Font::bold));
    g.setColour (PV::text);
    g.drawFittedText (getValueText(), inner.removeFromBottom (juce::jmin (20, inner.getHeight())),
                      juce::Justification::centred, 1, 0.7f);

    const auto bar = getFaderBounds();
    const auto corner = 0.3f * bar.getWidth();

    g.setColour (PV::track);
    g.fillRoundedRectangle (bar, corner);

    // The clamp keeps the fill inside the bar; a value of zero draws no fill.
    const auto v = juce::jlimit (0.0f, 1.0f, param.getValue());

    if (v > 0.0f)
    {
        // The fill grows up from the bottom of the bar in proportion to the value.
        const auto fill = bar.withTop (bar.getBottom() - v * bar.getHeight());
        g.setGradientFill (juce::ColourGradient::vertical (PV::accent, bar.getY(), PV::accent2, bar.getBottom()));
        g.fillRoundedRectangle (fill, corner);

        // A bright edge on top of the fill marks the value precisely.
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0xd9)));
        // The edge is 2 pixels high, or the whole fill when that is shorter, inset 2 pixels on
        // each side.
        g.fillRect (fill.getX() + 2.0f, fill.getY(), juce::jmax (bar.getWidth() - 4.0f, 0.0f), juce::jmin (fill.getHeight(), 2.0f));
    }

    // Draws steps - 2 separators at the inner step positions and none at the ends: with 5 steps,
    // lines at 1/4, 2/4 and 3/4 of the height from the bottom.
    if (discrete && steps >= 3)
    {
        g.setColour (PV::bg.withAlpha (static_cast<juce::uint8> (0xcc)));

        for (int k = 1; k <= steps - 2; ++k)
        {
            const auto y = bar.getBottom() - (static_cast<float> (k) / static_cast<float> (steps - 1)) * bar.getHeight() - 0.5f;
            g.fillRect (bar.getX(), y, bar.getWidth(), 1.0f);
        }
    }
}

void PushView::Strip::mouseDown (const juce::MouseEvent& e)
{
    // The drag works from this starting value plus the travel so far, not from the parameter's
    // value at each move.
    dragStartValue = param.getValue();
    dragAccum = 0.0f;
    lastDragY = e.position.y;
    attachment.beginGesture();
    dragging = true;
}

void PushView::Strip::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto dy = lastDragY - e.position.y; // upward raises the value
    lastDragY = e.position.y;

    const auto fine = e.mods.isShiftDown();
    float v = 0.0f;

    // static_cast truncates toward zero, so each step needs a full step distance in either
    // direction. With 5 steps and a start value of 0.5 the start index is 2; 50 pixels up makes
    // the accumulator 2.27, index 4 and v 1.
    if (discrete)
    {
        // The accumulator is not limited, so a drag past an end must come all the way back.
        dragAccum += dy / (fine ? 2.0f * stepDragPixels : stepDragPixels);
        const auto start = juce::roundToInt (dragStartValue * static_cast<float> (steps - 1));
        const auto index = juce::jlimit (0, steps - 1, start + static_cast<int> (dragAccum));
        v = static_cast<float> (index) / static_cast<float> (steps - 1);
    }
    else
    {
        // Overshoot past an end is not kept, so turning back moves the value at once.
        const auto target = dragStartValue + dragAccum + dy / (fine ? 10.0f * rangeDragPixels : rangeDragPixels);
        v = juce::jlimit (0.0f, 1.0f, target);
        // Storing the clamped offset is what drops the overshoot.
        dragAccum = v - dragStartValue;
    }

    // v is normalised while the attachment takes a plain value, hence the conversion.
    attachment.setValueAsPartOfGesture (param.convertFrom0to1 (v));
}

void PushView::Strip::mouseUp (const juce::MouseEvent&)
{
    // Ends the gesture only if mouseDown began one.
    if (dragging)
        attachment.endGesture();

    dragging = false;
}

void PushView::Strip::mouseDoubleClick (const juce::MouseEvent&)
{
    // The default is normalised, so it is converted before being sent as a single gesture.
    attachment.setValueAsCompleteGesture (param.convertFrom0to1 (param.getDefaultValue()));
}

//==============================================================================
PushView::PushView (juce::AudioProcessor& processor)
{
    // Strips follow the processor's parameter order; parameters that are not ranged get none.
    for (auto* parameter : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto strip = std::make_unique<Strip> (*ranged);
            // Added hidden; setPage shows the strips of the chosen page.
            addChildComponent (*strip);
            strips.push_back (std::move (strip));
        }
    }

    const auto count = static_cast<int> (strips.size());
    // Rounds up and keeps at least one page even with no parameters: if stripsPerPage were 8, 10
    // strips would give 2 pages.
    numPages = juce::jmax (1, (count + stripsPerPage - 1) / stripsPerPage);

    for (int p = 0; p < numPages; ++p)
    {
        auto* button = pageButtons.add (std::make_unique<juce::TextButton> (juce::String (p + 1)));
        button->setRadioGroupId (pageRadioGroup);
        button->setClickingTogglesState (true);
        button->setTooltip ("Page " + juce::String (p + 1) + ": parameters " + juce::String (stripsPerPage * p + 1)
                            + "-" + juce::String (juce::jmin (stripsPerPage * p + stripsPerPage, count)));
        button->setColour (juce::TextButton::buttonColourId, PV::track);
        button->setColour (juce::TextButton::buttonOnColourId, PV::accent);
        button->setColour (juce::TextButton::textColourOffId, PV::text);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        // Lighting one button of the group sends the unlit ones a click too; only the lit one pages.
        button->onClick = [this, p, button] {
            if (button->getToggleState())
                setPage (p);
        };
        addAndMakeVisible (button);
    }

    setPage (0);
}

PushView::~PushView() = default;

void PushView::setPage (int page)
{
    // Out-of-range pages are clamped to the first or last.
    currentPage = juce::jlimit (0, numPages - 1, page);

    for (size_t i = 0; i < strips.size(); ++i)
        strips[i]->setVisible (static_cast<int> (i) / stripsPerPage == currentPage);

    // Set without notification, so no click handler runs and setPage is not re-entered.
    if (auto* button = pageButtons[currentPage])
        button->setToggleState (true, juce::dontSendNotification); // the radio group unlights the rest

    resized();
    // The caption and the empty-cell outlines depend on the page, so the view itself is redrawn.
    repaint();
}

juce::String PushView::getPageCaption() const
{
    return "PAGE " + juce::String (currentPage + 1) + " / " + juce::String (numPages);
}

juce::Rectangle<int> PushView::stripArea() const
{
    auto area = getLocalBounds().reduced (8, 4);
    area.removeFromTop (buttonRowHeight);
    area.removeFromTop (6);
    return area;
}

void PushView::resized()
{
    // Buttons run left to right, 30 pixels each with 4 between.
    auto buttonRow = getLocalBounds().reduced (8, 4).removeFromTop (buttonRowHeight);

    for (auto* button : pageButtons)
    {
        button->setBounds (buttonRow.removeFromLeft (pageButtonWidth));
        buttonRow.removeFromLeft (pageButtonGap);
    }

    // Strips in the same column on different pages share bounds; only one page is visible.
    const auto area = stripArea();
    const auto w = static_cast<double> (area.getWidth());

    for (size_t i = 0; i < strips.size(); ++i)
    {
        // Column edges are rounded from exact fractions of the width, so columns differ by at most
        // a pixel and leave no gaps: 100 pixels over 3 columns gives 33, 34 and 33.
        const auto c = static_cast<double> (static_cast<int> (i) % stripsPerPage);
        const auto left = juce::roundToInt (c * w / stripsPerPage);
        const auto right = juce::roundToInt ((c + 1.0) * w / stripsPerPage);
        strips[i]->setBounds (area.getX() + left, area.getY(), right - left, area.getHeight());
    }
}

void PushView::paint (juce::Graphics& g)
{
    const auto area = stripArea().toFloat();
    const auto cellWidth = area.getWidth() / static_cast<float> (stripsPerPage);
    const auto count = static_cast<int> (strips.size());

    // Outlines where the last page has no strip, lined up with the strips' cards.
    g.setColour (PV::panel.withAlpha (static_cast<juce::uint8> (0x80)));

    for (int c = 0; c < stripsPerPage; ++c)
    {
        // Cells that hold a strip on this page get no outline.
        if (currentPage * stripsPerPage + c < count)
            continue;

        const juce::Rectangle<float> cell (area.getX() + static_cast<float> (c) * cellWidth, area.getY(), cellWidth, area.getHeight());
        g.drawRoundedRectangle (cell.reduced (3.0f), 6.0f, 1.0f);
    }

    const auto fullArea = getLocalBounds().reduced (8, 4);
    // The caption starts 8 pixels after the last page button, each button taking 34 pixels with
    // its gap, and never beyond the row's width.
    const auto captionX = fullArea.getX() + juce::jmin (fullArea.getWidth(), (pageButtonWidth + pageButtonGap) * numPages + 8);
    const juce::Rectangle<int> caption (captionX, fullArea.getY(), fullArea.getRight() - captionX,
                                        juce::jmin (buttonRowHeight, fullArea.getHeight()));

    g.setColour (PV::dim);
    g.setFont (juce::FontOptions (11.0f, juce::Font::bold));
    g.drawText (getPageCaption(), caption, juce::Justification::centredLeft, true);
}
