#pragma once

#include "RenderOptions.h"

// --analyze and --plot: reads an impulse response, prints its room-acoustic figures (a table, or
// one JSON object with --json) when asked, and draws the picture when asked. Returns the exit status.
int analyseImpulseResponse (const juce::File& response, const RenderOptions&, bool printFigures);
