#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// The framework parses "nan" and "inf" as numbers; a value typed into a slider's box must never
// reach a parameter unless it is finite and inside the slider's range. Call after the attachment,
// which installs the parameter's own text parser.
inline void guardTypedValues (juce::Slider& slider)
{
    auto parse = slider.valueFromTextFunction;
    slider.valueFromTextFunction = [&slider, parse] (const juce::String& text)
    {
        const auto value = parse != nullptr ? parse (text) : text.getDoubleValue();

        if (! std::isfinite (value))
            return slider.getValue();

        return juce::jlimit (slider.getMinimum(), slider.getMaximum(), value);
    };
}
