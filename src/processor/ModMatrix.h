#pragma once

// Modulation sources, shapes and targets. The names are shared by the parameter set and the editor.
struct ModMatrix
{
    static constexpr int numShapes = 5;
    static constexpr int numSources = 7;
    static constexpr int numTargets = 15;
    static constexpr int numRoutes = 4;

    static constexpr const char* shapeNames[numShapes] { "Sine", "Triangle", "Saw", "Square", "S&H" };

    static constexpr const char* sourceNames[numSources] {
        "Off", "LFO 1", "LFO 2", "Env", "Sidechain Env", "Velocity", "Mod Wheel"
    };

    static constexpr const char* targetNames[numTargets] {
        "Mix", "Size", "Decay", "Predelay", "Tone", "Mod", "Width", "Duck",
        "Low Cut", "Diffusion", "Early", "High Cut", "Bass Mult", "Bass Xover", "Duck Release"
    };
};
