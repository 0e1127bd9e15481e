#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "export/TailCapture.h"

// The capture strip: CAPTURE renders the last few seconds of the tail on the capture's thread,
// the length box picks how many, and the tile shows the last file for dragging into the host.
// Polls the capture ten times a second; never blocks on a render.
class TailDragComponent : public juce::Component,
                          public juce::SettableTooltipClient,
                          private juce::Timer
{
public:
    // The drag tile: waveform of the last capture, a status line, and an external file drag.
    class DragHandle : public juce::Component,
                       private juce::ChangeListener
    {
    public:
        DragHandle();
        ~DragHandle() override;

        // Shows this file (a missing file or a folder leaves the tile empty and disabled).
        void setFile (const juce::File&);
        const juce::File& getFile() const noexcept { return file; }

        void setStatus (const juce::String&);
        const juce::String& getStatus() const noexcept { return status; }

        bool isDragStarted() const noexcept { return dragStarted; }

        // True when this drag event should start the external drag: a plain press on a tile that
        // has a file, moved at least 4 pixels, and no drag started yet in this gesture.
        bool shouldStartDrag (const juce::MouseEvent&) const;

        // The right-click menu for the current file; empty when there is no file to offer.
        juce::PopupMenu createContextMenu() const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        static constexpr int dragThresholdPixels = 4;
        static constexpr int revealItemId = 1;

        bool hasUsableFile() const;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        juce::AudioFormatManager formatManager;
        juce::AudioThumbnailCache thumbnailCache { 4 };
        juce::AudioThumbnail thumbnail { 512, formatManager, thumbnailCache };
        juce::File file;
        juce::String status;
        bool dragStarted = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragHandle)
    };

    explicit TailDragComponent (TailCapture&);
    ~TailDragComponent() override;

    void resized() override;

    // Length box item ids 1..4 to seconds (2, 5, 10, 30); ids out of range count as the nearest end.
    static double secondsForItem (int itemId) noexcept;

    TailCapture& capture;
    juce::TextButton captureButton { "CAPTURE" };
    juce::ComboBox lengthBox;
    DragHandle handle;

private:
    void timerCallback() override;
    void requestCapture();

    int lastCount = 0;
    int lastState = TailCapture::idle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TailDragComponent)
};
