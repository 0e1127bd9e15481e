#pragma once

// The reverb network. For now it carries the algorithm and era names that the parameter set and the
// editor share.
class ReverbEngine
{
public:
    static constexpr int numModes = 7;
    static constexpr int numColours = 3;

    static constexpr const char* modeNames[numModes] { "Hall", "Plate", "Chamber", "Room", "Cathedral", "Nonlin", "Reverse" };
    static constexpr const char* colourNames[numColours] { "Now", "1980s", "1970s" };
};
