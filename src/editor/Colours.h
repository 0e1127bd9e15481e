#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's palette: every panel draws with these seven colours so the
// whole window stays consistent.
namespace Colours
{
inline const juce::Colour bg      { 0xff0b0d12 }; // window background
inline const juce::Colour panel   { 0xff12151d }; // panels, top of the header gradient
inline const juce::Colour accent  { 0xff5ce1ff }; // cyan: value arcs, meter start
inline const juce::Colour accent2 { 0xffb36bff }; // violet: gradient ends, toggle ticks
inline const juce::Colour track   { 0xff242a36 }; // knob tracks, box backgrounds, troughs
inline const juce::Colour text    { 0xffd7dce6 }; // text
inline const juce::Colour dim     { 0xff6b7384 }; // secondary text, labels, centre marks
} // namespace Colours
