#pragma once

#include <juce_core/juce_core.h>

// A fresh folder in the temporary directory that no other test process can pick too: ctest runs
// test processes side by side, and a merely "non-existent" name can be taken by two of them at once.
inline juce::File uniqueTempFolder (const juce::String& prefix)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}
