/*
 * Drives the capture strip: CAPTURE clicks go to TailCapture::requestRender with the length chosen
 * in the box, and a 100 ms timer then polls the capture's request state and success count instead
 * of waiting on the worker. When the count changes, the result file goes to the DragHandle, which
 * loads it into an AudioThumbnail for its waveform and offers it as an external file drag or, on
 * right-click, a reveal menu. The handle's dragStarted flag is cleared on every press and release,
 * so each mouse gesture can start at most one drag.
 */
#include "export/TailDragComponent.h"

#include "editor/Colours.h"

#include <algorithm>

namespace
{
const juce::Colour kPanel = Colours::panel;
const juce::Colour kTrack = Colours::track;
const juce::Colour kAccent = Colours::accent;
const juce::Colour kAccent2 = Colours::accent2;
const juce::Colour kText = Colours::text;
const juce::Colour kDim = Colours::dim;

// Ten polls a second, so a finished render reaches the tile at most about 100 ms after it is
// published.
constexpr int pollIntervalMs = 100;

// What the tile asks for, in the words of this platform's hosts.
#if JUCE_MAC
constexpr const char* dragLabel = "DRAG TO LIVE";
#else
constexpr const char* dragLabel = "DRAG TO TRACK";
#endif
#if JUCE_MAC
constexpr const char* revealText = "Reveal in Finder";
#else
constexpr const char* revealText = "Show in File Manager";
#endif
const char* const readyStatus = "ready";
const char* const emptyStatus = "no capture yet";
} // namespace

//==============================================================================
TailDragComponent::DragHandle::DragHandle()
{
    // The thumbnail reads capture files through this manager, and the basic formats include WAV.
    formatManager.registerBasicFormats();
    // The thumbnail fills in as it reads the file and broadcasts each change; the listener
    // repaints the tile every time.
    thumbnail.addChangeListener (this);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setRepaintsOnMouseActivity (true);
    // Stays disabled until setFile is given a file that exists, which also blocks drags and hover
    // highlighting until then.
    setEnabled (false);
}

TailDragComponent::DragHandle::~DragHandle()
{
    thumbnail.removeChangeListener (this);
}

bool TailDragComponent::DragHandle::hasUsableFile() const
{
    // existsAsFile is false both for a missing path and for a folder, so either one leaves the
    // tile empty and disabled.
    return file.existsAsFile();
}

void TailDragComponent::DragHandle::setFile (const juce::File& newFile)
{
    file = newFile;

    if (hasUsableFile())
        thumbnail.setSource (new juce::FileInputSource (file));
    else
        thumbnail.clear();

    setEnabled (hasUsableFile());
    repaint();
}

void TailDragComponent::DragHandle::setStatus (const juce::String& newStatus)
{
    status = newStatus;
    repaint();
}

void TailDragComponent::DragHandle::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

bool TailDragComponent::DragHandle::shouldStartDrag (const juce::MouseEvent& e) const
{
    // A right-button drag never starts a drag, so the context menu stays the only right-click
    // action.
    return ! dragStarted
        && ! e.mods.isPopupMenu()
        && hasUsableFile()
        && e.getDistanceFromDragStart() >= dragThresholdPixels;
}

juce::PopupMenu TailDragComponent::DragHandle::createContextMenu() const
{
    juce::PopupMenu menu;

    if (hasUsableFile())
        menu.addItem (revealItemId, revealText);

    return menu;
}

void TailDragComponent::DragHandle::mouseDown (const juce::MouseEvent& e)
{
    // Every press begins a new gesture, so a drag may start again after an earlier one.
    dragStarted = false;

    if (! e.mods.isPopupMenu())
        return;

    auto menu = createContextMenu();

    if (menu.getNumItems() == 0)
        return;

    // The callback holds its own copy of the file, so it stays valid if the editor closes first.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [shown = file] (int result)
                        {
                            if (result == revealItemId)
                                shown.revealToUser();
                        });
}

void TailDragComponent::DragHandle::mouseDrag (const juce::MouseEvent& e)
{
    if (! shouldStartDrag (e))
        return;

    // Set before the call: on some platforms the external drag runs its own loop inside it.
    dragStarted = true;
    // canMoveFiles is false, so the drop target may copy the capture but not take it out of the
    // capture folder.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this, nullptr);
}

void TailDragComponent::DragHandle::mouseUp (const juce::MouseEvent&)
{
    // Releasing the mouse ends the gesture, even when no drag was started.
    dragStarted = false;
}

void TailDragComponent::DragHandle::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool enabled = isEnabled();

    const auto outline = juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
    g.setColour (kPanel);
    g.fillRoundedRectangle (outline, 5.0f);
    // The border is the track colour when disabled; when enabled it is accent at alpha 0xe6 under
    // the mouse and 0x80 otherwise.
    g.setColour (! enabled ? kTrack : kAccent.withAlpha ((juce::uint8) (isMouseOver() ? 0xe6 : 0x80)));
    g.drawRoundedRectangle (outline, 5.0f, 1.0f);

    // The inner area leaves 6 px at each side and 4 px at top and bottom, clamped to zero on a
    // tiny tile.
    const int innerWidth = std::max (w - 12, 0);
    const int innerHeight = std::max (h - 8, 0);
    const juce::Font labelFont (juce::FontOptions (11.0f, juce::Font::bold));
    // The text column holds the label's widest word: the label wraps onto a second line rather than
    // being cut short on a narrow tile.
    float widestWord = 0.0f;
    for (const auto& word : juce::StringArray::fromTokens (dragLabel, " ", ""))
        widestWord = std::max (widestWord, juce::GlyphArrangement::getStringWidth (labelFont, word));
    // The text column gets the widest word plus 2 px, never less than half the inner width and
    // never more than all of it. Example: a 200 px tile has innerWidth 188; a 60 px widest word
    // gives max(94, 62) = 94, so the waveform gets 94 px and the text starts at x 100.
    const int textWidth = std::min (innerWidth, std::max (innerWidth / 2, (int) std::ceil (widestWord) + 2));
    const int waveWidth = innerWidth - textWidth;
    const int textX = waveWidth + 6;
    // A total length of zero means the thumbnail has no audio yet, so the flat placeholder line is
    // drawn instead.
    if (enabled && thumbnail.getTotalLength() > 0.0)
    {
        g.setGradientFill (juce::ColourGradient (kAccent, 6.0f, 0.0f, kAccent2, (float) textX, 0.0f, false));
        const int channels = thumbnail.getNumChannels();

        for (int k = 0; k < channels; ++k)
        {
            // Each channel gets an equal band of the inner height, with bounds from k and k + 1 so
            // the bands meet without gaps: with 2 channels and innerHeight 40, channel 0 spans y 4
            // to 24 and channel 1 spans 24 to 44.
            const int top = 4 + k * innerHeight / channels;
            const int bottom = 4 + (k + 1) * innerHeight / channels;
            thumbnail.drawChannel (g, { 6, top, waveWidth, bottom - top }, 0.0, thumbnail.getTotalLength(), k, 1.0f);
        }
    }
    else if (waveWidth > 0)
    {
        g.setColour (kTrack);
        g.fillRect (6, 4 + (h - 8) / 2, waveWidth, 1);
    }

    // The label takes the upper half of the inner height plus 4 px, capped at the whole inner
    // height; the status line gets whatever is left below it.
    const int labelHeight = std::max (0, std::min (h - 8, (h - 8) / 2 + 4));
    g.setColour (enabled ? kText : kDim);
    g.setFont (labelFont);
    // Two lines at most, with a minimum horizontal scale of 1.0, so the label wraps rather than
    // being squeezed.
    g.drawFittedText (dragLabel, { textX, 4, textWidth, labelHeight }, juce::Justification::centredBottom, 2, 1.0f);

    const int statusTop = 4 + labelHeight;
    g.setColour (kDim);
    g.setFont (juce::FontOptions (10.0f));
    g.drawFittedText (status, { textX, statusTop, textWidth, std::max (0, 4 + innerHeight - statusTop) },
                      juce::Justification::centredTop, 1);
}

//==============================================================================
TailDragComponent::TailDragComponent (TailCapture& c)
    : capture (c)
{
    captureButton.setTooltip ("Render the last N seconds of reverb tail to a WAV");
    captureButton.setColour (juce::TextButton::buttonColourId, kTrack);
    captureButton.setColour (juce::TextButton::textColourOffId, kText);
    captureButton.setColour (juce::TextButton::textColourOnId, kText);
    captureButton.onClick = [this] { requestCapture(); };
    addAndMakeVisible (captureButton);

    lengthBox.addItem ("2 s", 1);
    lengthBox.addItem ("5 s", 2);
    lengthBox.addItem ("10 s", 3);
    lengthBox.addItem ("30 s", 4);
    // Starts at 10 s without a change notification.
    lengthBox.setSelectedId (3, juce::dontSendNotification);
    lengthBox.setColour (juce::ComboBox::backgroundColourId, kTrack);
    lengthBox.setColour (juce::ComboBox::textColourId, kText);
    lengthBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (lengthBox);

    addAndMakeVisible (handle);

    // An editor reopened after a capture shows that capture again.
    lastCount = capture.getSuccessCount();
    handle.setFile (capture.getResultFile());
    handle.setStatus (handle.hasUsableFile() ? readyStatus : emptyStatus);
    // While a render is pending, requestRender would refuse anyway, so the button starts disabled.
    captureButton.setEnabled (capture.getRequestState() != TailCapture::pending);

    startTimer (pollIntervalMs);
}

TailDragComponent::~TailDragComponent()
{
    stopTimer();
}

double TailDragComponent::secondsForItem (int itemId) noexcept
{
    constexpr double seconds[] { 2.0, 5.0, 10.0, 30.0 };
    // jlimit clamps the id first, so id 0 (nothing selected) gives 2 s and any id above 4 gives 30
    // s.
    return seconds[juce::jlimit (1, 4, itemId) - 1];
}

void TailDragComponent::requestCapture()
{
    // A refused request leaves the button, status and lastState untouched.
    if (! capture.requestRender (secondsForItem (lengthBox.getSelectedId())))
        return;

    // Seen as pending now, so a render that fails before the next tick still shows its failure.
    lastState = TailCapture::pending;
    captureButton.setEnabled (false);
    handle.setStatus ("rendering...");
}

void TailDragComponent::timerCallback()
{
    const int state = capture.getRequestState();
    const int count = capture.getSuccessCount();

    // The button comes back as soon as the state leaves pending, whether the render succeeded or
    // failed.
    captureButton.setEnabled (state != TailCapture::pending);

    // The count, not the state, triggers a reload, so a second capture is picked up even if the
    // state reads succeeded on both ticks.
    if (count != lastCount)
    {
        lastCount = count;
        handle.setFile (capture.getResultFile());
        handle.setStatus (handle.hasUsableFile() ? readyStatus : emptyStatus);
    }
    else if (state == TailCapture::failed && lastState != TailCapture::failed)
    {
        // Shown only on the tick where the state first becomes failed, so a later status is not
        // overwritten on every poll.
        handle.setStatus (capture.getResultMessage());
    }

    lastState = state;
}

void TailDragComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Both controls are inset 6 px from top and bottom; the handle keeps the full height.
    const int rowHeight = std::max (h - 12, 0);

    const int buttonWidth = std::min (w, 84);
    captureButton.setBounds (0, 6, buttonWidth, rowHeight);

    const int boxX = buttonWidth + 6;
    const int boxWidth = std::clamp (w - boxX, 0, 70);
    lengthBox.setBounds (boxX, 6, boxWidth, rowHeight);

    const int gap = std::clamp (w - boxX - boxWidth, 0, 8);
    const int handleX = boxX + boxWidth + gap;
    // The handle takes what is left. Example: at width 400 the button is 84 wide, the box starts
    // at x 90 and is 70 wide, the gap is 8, so the handle starts at x 168 and is 232 wide.
    handle.setBounds (handleX, 0, std::max (w - handleX, 0), h);
}
