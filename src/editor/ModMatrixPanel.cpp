/*
 * Builds and lays out the modulation matrix panel: two LFO rows (shape chooser and rate bar) and
 * one row per route (source, target and depth), each control attached to its parameter in the
 * processor's apvts, with a bipolar meter beside every row. The constructor wires the controls and
 * starts a 33 ms timer. resized() carves the rows from top to bottom and records each row's meter
 * rectangle. timerCallback() copies the processor's published atomic values into liveValues and
 * repaints only the meters that moved, and paint() draws every meter from liveValues. Meters are
 * indexed LFOs first, and getMeterArea maps an index to its row.
 */
#include "editor/ModMatrixPanel.h"
#include "editor/Colours.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr int sideMargin = 16;
constexpr int topMargin = 8;
constexpr int gap = 6;
constexpr int labelWidth = 56;
constexpr int shapeBoxWidth = 110;

// Controls sit 3 px inside their row so they line up with the meter troughs.
juce::Rectangle<int> controlBounds (juce::Rectangle<int> row)
{
    // A row shorter than 6 px yields a zero-height control rather than a negative one; a 34 px row
    // gives a 28 px control.
    return { row.getX(), row.getY() + 3, row.getWidth(), juce::jmax (row.getHeight() - 6, 0) };
}

void paintMeter (juce::Graphics& g, juce::Rectangle<int> area, float value, juce::Colour barColour)
{
    const auto bounds = area.toFloat();
    const auto trough = juce::Rectangle<float> (bounds.getX(), bounds.getY() + 6.0f,
                                                bounds.getWidth(), juce::jmax (bounds.getHeight() - 12.0f, 0.0f));

    g.setColour (Colours::track);
    g.fillRoundedRectangle (trough, 3.0f);

    // A NaN draws no bar, and values outside -1..1 are clipped to the ends. For example, -0.5 on a
    // 200 px trough at x 0 puts m at 100 and e at 50, filling 50..100.
    const auto v = std::isnan (value) ? 0.0f : juce::jlimit (-1.0f, 1.0f, value);
    const auto m = trough.getX() + trough.getWidth() * 0.5f;
    const auto e = m + v * trough.getWidth() * 0.5f;

    g.setColour (barColour);
    g.fillRoundedRectangle (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (m, e), trough.getY(),
                                                                        juce::jmax (m, e), trough.getBottom()),
                            3.0f);

    g.setColour (Colours::dim);
    // A 1 px centre tick marks zero, so small values on either side stay readable.
    g.fillRect (m - 0.5f, trough.getY(), 1.0f, trough.getHeight());
}
} // namespace

ModMatrixPanel::ModMatrixPanel (MirravaneProcessor& p)
    : processor (p)
{
    // The LFO number is used only to build the row's label and tooltip text.
    setUpLfoRow (lfoRows[0], 1, ParamID::lfo1Shape, ParamID::lfo1Rate);
    setUpLfoRow (lfoRows[1], 2, ParamID::lfo2Shape, ParamID::lfo2Rate);

    styleLabel (routesHeader, "ROUTES   source  >  target  >  depth");

    for (size_t r = 0; r < slotRows.size(); ++r)
        setUpSlotRow (slotRows[r], static_cast<int> (r));

    // 33 ms is about 30 refreshes a second.
    startTimer (33);
}

ModMatrixPanel::~ModMatrixPanel()
{
    // Stopped first, so no meter read or repaint runs while the panel is being torn down.
    stopTimer();

    // Each depth slider was given barLook. Resetting the sliders here keeps any of them from still
    // referring to it when members are destroyed.
    for (auto& row : slotRows)
        row.depthSlider.setLookAndFeel (nullptr);
}

void ModMatrixPanel::styleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (juce::FontOptions (12.0f, juce::Font::bold)));
    label.setColour (juce::Label::textColourId, Colours::dim);
    addAndMakeVisible (label);
}

void ModMatrixPanel::styleComboBox (juce::ComboBox& box, const char* const* names, int numNames)
{
    // Item order must match the parameter's choices: the attachment works by index.
    box.addItemList (juce::StringArray (names, numNames), 1);
    box.setColour (juce::ComboBox::backgroundColourId, Colours::track);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::ComboBox::textColourId, Colours::text);
    box.setColour (juce::ComboBox::arrowColourId, Colours::dim);
    addAndMakeVisible (box);
}

void ModMatrixPanel::setUpLfoRow (LfoRow& row, int lfoNumber, const char* shapeId, const char* rateId)
{
    // For example, lfoNumber 2 gives "LFO 2", which also builds the tooltip "LFO 2 rate".
    const auto name = "LFO " + juce::String (lfoNumber);
    styleLabel (row.label, name);

    styleComboBox (row.shapeBox, ModMatrix::shapeNames, ModMatrix::numShapes);
    // Created after the items exist, because the attachment selects the parameter's current choice
    // by index as soon as it is built.
    row.shapeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.apvts, shapeId, row.shapeBox);

    auto& slider = row.rateSlider;
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 70, 20);
    slider.setTextValueSuffix (" Hz");
    slider.setColour (juce::Slider::trackColourId, Colours::accent.withAlpha (0.4f));
    slider.setColour (juce::Slider::backgroundColourId, Colours::track);
    slider.setTooltip (name + " rate");
    addAndMakeVisible (slider);
    row.rateAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, rateId, slider);
}

void ModMatrixPanel::setUpSlotRow (SlotRow& row, int route)
{
    // The route number indexes the ParamID arrays, so it must lie within them.
    const auto index = static_cast<size_t> (route);

    styleComboBox (row.sourceBox, ModMatrix::sourceNames, ModMatrix::numSources);
    row.sourceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processor.apvts, ParamID::modSource[index], row.sourceBox);

    styleComboBox (row.targetBox, ModMatrix::targetNames, ModMatrix::numTargets);
    row.targetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processor.apvts, ParamID::modTarget[index], row.targetBox);

    auto& slider = row.depthSlider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setLookAndFeel (&barLook);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 64, 20);
    slider.setTextValueSuffix (" %");
    slider.setColour (juce::Slider::trackColourId, Colours::accent2.withAlpha (0.8f));
    slider.setColour (juce::Slider::backgroundColourId, Colours::track);
    slider.setTooltip ("Depth: +/-100 % = the target's full range. Negative inverts the source.");
    addAndMakeVisible (slider);
    row.depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.apvts, ParamID::modDepth[index], slider);

    // After the attachment, which would make the parameter's default the double-click value.
    slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

juce::Rectangle<int> ModMatrixPanel::getMeterArea (int meter) const
{
    // An out-of-range index gives an empty rectangle, so repaint and paint touch nothing for it.
    if (meter < 0 || meter >= numMeters)
        return {};

    // Route meters start at index 2; for example, meter 3 maps to slotRows[1].
    return meter < 2 ? lfoRows[static_cast<size_t> (meter)].meterArea
                     : slotRows[static_cast<size_t> (meter - 2)].meterArea;
}

void ModMatrixPanel::resized()
{
    const auto innerWidth = juce::jmax (getWidth() - 2 * sideMargin, 0);
    const auto innerHeight = juce::jmax (getHeight() - 2 * topMargin, 0);
    // Tall panels use a ninth of the inner height, capped at 34; others use a fixed 26. A height
    // of 400 gives 384 / 9 = 42, capped to 34, while a height of 240 gives an inner 224, which is
    // too short, so 26.
    const auto rowHeight = getHeight() - 2 * topMargin > 233 ? juce::jmin (innerHeight / 9, 34) : 26;

    auto area = juce::Rectangle<int> (sideMargin, topMargin, innerWidth, innerHeight);

    for (size_t i = 0; i < lfoRows.size(); ++i)
    {
        if (i > 0)
            area.removeFromTop (gap);

        auto& lfo = lfoRows[i];
        auto row = area.removeFromTop (rowHeight);
        lfo.label.setBounds (row.removeFromLeft (labelWidth));
        lfo.shapeBox.setBounds (controlBounds (row.removeFromLeft (shapeBoxWidth)));
        row.removeFromLeft (gap);

        const auto remaining = row.getWidth();
        // Half the remaining width when it exceeds 241, otherwise 120, and never more than what is
        // left. For example, 300 gives 150, 200 gives 120 and 90 gives 90.
        const auto rateWidth = juce::jmin (remaining > 241 ? remaining / 2 : 120, remaining);
        lfo.rateSlider.setBounds (controlBounds (row.removeFromLeft (rateWidth)));
        row.removeFromLeft (gap);
        // Whatever width the label, shape box and rate bar leave becomes the LFO's meter.
        lfo.meterArea = row;
    }

    area.removeFromTop (2 * gap);
    routesHeader.setBounds (area.removeFromTop (20));
    area.removeFromTop (2);

    // Panels narrower than 480 use fixed 96 px columns; wider ones use a fifth of the width,
    // capped at 150. For example, 848 gives 169, capped to 150.
    const auto columnWidth = innerWidth < 480 ? 96 : juce::jmin (innerWidth / 5, 150);

    for (auto& slot : slotRows)
    {
        auto row = area.removeFromTop (rowHeight);
        slot.sourceBox.setBounds (controlBounds (row.removeFromLeft (columnWidth)));
        row.removeFromLeft (gap);
        slot.targetBox.setBounds (controlBounds (row.removeFromLeft (columnWidth)));
        row.removeFromLeft (gap);

        const auto rest = row.getWidth();
        // The meter takes a quarter of the remaining width but at least 60, and never more than
        // there is. For example, 400 gives 100, 200 gives 60 and 40 gives 40.
        slot.meterArea = row.removeFromRight (juce::jmin (rest, juce::jmax (rest / 4, 60)));
        row.removeFromRight (gap);
        slot.depthSlider.setBounds (controlBounds (row));

        area.removeFromTop (gap);
    }
}

void ModMatrixPanel::timerCallback()
{
    // Hidden behind the knobs: nothing to show, so nothing to read or repaint.
    if (! isShowing())
        return;

    std::array<float, numMeters> latest {};
    // Filled in meter order so each index matches getMeterArea: LFOs at 0 and 1, routes from 2.
    latest[0] = processor.modSourceValue[ModMatrix::lfo1].load();
    latest[1] = processor.modSourceValue[ModMatrix::lfo2].load();

    for (int r = 0; r < ModMatrix::numRoutes; ++r)
        latest[static_cast<size_t> (2 + r)] = processor.modRouteAmount[r].load();

    // A meter that has not moved by a visible amount costs no repaint.
    for (int meter = 0; meter < numMeters; ++meter)
    {
        auto& shown = liveValues[static_cast<size_t> (meter)];
        const auto value = latest[static_cast<size_t> (meter)];
        // shown changes only when a repaint happens, so a slow drift still gets drawn once its
        // total passes 0.002.
        if (std::abs (value - shown) < 0.002f)
            continue;

        shown = value;
        // Only this meter's rectangle is invalidated, not the whole panel.
        repaint (getMeterArea (meter));
    }
}

void ModMatrixPanel::paint (juce::Graphics& g)
{
    // LFO meters use the first accent colour and route meters the second.
    for (int meter = 0; meter < numMeters; ++meter)
        paintMeter (g, getMeterArea (meter), liveValues[static_cast<size_t> (meter)],
                    meter < 2 ? Colours::accent : Colours::accent2);
}
