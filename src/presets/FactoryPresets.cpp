/*
 * Defines the factory preset table as a function-local static vector, built on the first call and
 * returned by reference from then on. Each entry pairs a category and a name with a short list of
 * parameter IDs and plain values, and entries of one category sit together in the order the menu
 * lists them. A value is in the parameter's own units, with choice parameters given by index as
 * the key inside the function lists. Parameters an entry leaves out are not stored anywhere here;
 * loading through apply brings them back to their defaults, so an entry without predelay, such as
 * Frozen Pad, still resets it.
 */
#include "presets/Presets.h"

#include "processor/ParamIDs.h"

// C++ guarantees that a function-local static is initialised once, even if the first calls come
// from several threads at the same moment.
const std::vector<Presets::Preset>& Presets::factory()
{
    using namespace ParamID;
    // Only Breathing Hall uses a modulation slot, and it uses the first one; these locals hold
    // that slot's three IDs so its entry reads like the others.
    const auto mod1Source = ParamID::modSource[0];
    const auto mod1Target = ParamID::modTarget[0];
    const auto mod1Depth = ParamID::modDepth[0];

    // Mode: 0 Hall, 1 Plate, 2 Chamber, 3 Room, 4 Cathedral, 5 Nonlin, 6 Reverse.
    // Colour: 0 Now, 1 1980s, 2 1970s.
    static const std::vector<Preset> presets {
        { "Halls", "Concert Hall", { { mode, 0 }, { size, 65 }, { decay, 3.2f }, { predelay, 22 }, { tone, 55 }, { ParamID::mod, 30 }, { early, 25 }, { bassMult, 1.2f } } },
        { "Halls", "Big Lush Hall", { { mode, 0 }, { size, 85 }, { decay, 6.5f }, { predelay, 35 }, { tone, 50 }, { ParamID::mod, 45 }, { diffusion, 85 }, { early, 15 } } },
        { "Halls", "Vocal Hall 80s", { { mode, 0 }, { colour, 1 }, { size, 55 }, { decay, 2.4f }, { predelay, 60 }, { tone, 65 }, { ParamID::mod, 35 }, { bassMult, 0.7f } } },
        { "Halls", "Dark Hall 70s", { { mode, 0 }, { colour, 2 }, { size, 70 }, { decay, 4 }, { predelay, 15 }, { tone, 35 }, { ParamID::mod, 50 }, { bassMult, 1.5f } } },
        { "Halls", "Cathedral", { { mode, 4 }, { size, 75 }, { decay, 9 }, { predelay, 40 }, { tone, 45 }, { ParamID::mod, 25 }, { diffusion, 90 }, { early, 20 }, { bassMult, 1.3f } } },
        { "Halls", "Endless Cathedral", { { mode, 4 }, { size, 100 }, { decay, 20 }, { predelay, 80 }, { tone, 40 }, { ParamID::mod, 40 }, { diffusion, 100 }, { early, 10 }, { mix, 45 } } },

        { "Plates", "Bright Plate", { { mode, 1 }, { size, 50 }, { decay, 2 }, { predelay, 10 }, { tone, 85 }, { ParamID::mod, 20 }, { diffusion, 90 }, { early, 10 }, { bassMult, 0.6f } } },
        { "Plates", "Vocal Plate", { { mode, 1 }, { size, 45 }, { decay, 1.6f }, { predelay, 40 }, { tone, 70 }, { ParamID::mod, 25 }, { diffusion, 95 }, { early, 10 }, { bassMult, 0.5f }, { lowCut, 150 } } },
        { "Plates", "Drum Plate 80s", { { mode, 1 }, { colour, 1 }, { size, 40 }, { decay, 1.2f }, { predelay, 5 }, { tone, 75 }, { ParamID::mod, 15 }, { diffusion, 100 }, { early, 20 } } },
        { "Plates", "Long Dark Plate", { { mode, 1 }, { colour, 2 }, { size, 70 }, { decay, 4.5f }, { predelay, 20 }, { tone, 40 }, { ParamID::mod, 30 }, { diffusion, 90 }, { early, 5 } } },

        { "Rooms", "Tight Room", { { mode, 3 }, { size, 30 }, { decay, 0.5f }, { predelay, 2 }, { tone, 65 }, { ParamID::mod, 10 }, { early, 70 }, { mix, 22 } } },
        { "Rooms", "Live Room", { { mode, 3 }, { size, 55 }, { decay, 0.9f }, { predelay, 8 }, { tone, 60 }, { ParamID::mod, 15 }, { early, 55 }, { diffusion, 60 } } },
        { "Rooms", "Chamber", { { mode, 2 }, { size, 50 }, { decay, 1.8f }, { predelay, 12 }, { tone, 55 }, { ParamID::mod, 25 }, { early, 35 } } },
        { "Rooms", "Wood Chamber 70s", { { mode, 2 }, { colour, 2 }, { size, 45 }, { decay, 1.4f }, { predelay, 10 }, { tone, 45 }, { ParamID::mod, 30 }, { early, 40 }, { bassMult, 1.4f } } },

        { "Ambience", "Small Ambience", { { mode, 3 }, { size, 20 }, { decay, 0.3f }, { predelay, 0 }, { tone, 70 }, { ParamID::mod, 5 }, { early, 90 }, { mix, 18 } } },
        { "Ambience", "Air", { { mode, 2 }, { size, 35 }, { decay, 0.8f }, { predelay, 5 }, { tone, 90 }, { ParamID::mod, 15 }, { early, 50 }, { lowCut, 400 }, { bassMult, 0.4f }, { mix, 20 } } },
        { "Ambience", "Glue", { { mode, 0 }, { size, 40 }, { decay, 1.1f }, { predelay, 15 }, { tone, 50 }, { ParamID::mod, 20 }, { early, 30 }, { mix, 15 }, { duck, 40 } } },

        // Frozen Pad and Tuned Freeze only choose the freeze flavour; freezing stays the user's move.
        { "Special", "Gated Drums", { { mode, 5 }, { size, 55 }, { decay, 0.35f }, { predelay, 0 }, { tone, 70 }, { ParamID::mod, 10 }, { early, 60 }, { mix, 40 } } },
        { "Special", "Reverse Swell", { { mode, 6 }, { size, 60 }, { decay, 0.8f }, { predelay, 0 }, { tone, 60 }, { ParamID::mod, 20 }, { early, 20 }, { mix, 50 } } },
        { "Special", "Frozen Pad", { { mode, 4 }, { size, 90 }, { decay, 12 }, { tone, 50 }, { ParamID::mod, 30 }, { freezeMode, 2 }, { mix, 60 } } },
        { "Special", "Tuned Freeze", { { mode, 0 }, { size, 60 }, { decay, 5 }, { tone, 60 }, { ParamID::mod, 20 }, { freezeMode, 1 }, { mix, 55 } } },
        { "Special", "Breathing Hall", { { mode, 0 }, { size, 70 }, { decay, 4 }, { tone, 55 }, { ParamID::mod, 30 }, { mod1Source, 1 }, { mod1Target, 1 }, { mod1Depth, 35 }, { lfo1Rate, 0.08f } } },

        { "Ableton", "Ducked Vocal", { { mode, 0 }, { size, 60 }, { decay, 2.8f }, { predelay, 50 }, { tone, 60 }, { ParamID::mod, 25 }, { duck, 65 }, { duckRelease, 350 }, { mix, 35 } } },
        { "Ableton", "Sidechain Pump", { { mode, 1 }, { size, 50 }, { decay, 2 }, { tone, 70 }, { ParamID::mod, 20 }, { duck, 90 }, { duckRelease, 180 }, { mix, 40 } } },
        { "Ableton", "Synced Slap", { { mode, 2 }, { size, 40 }, { decay, 1.2f }, { tone, 65 }, { ParamID::mod, 15 }, { predelaySync, 1 }, { predelayNote, 3 }, { early, 40 } } },
        { "Ableton", "One Bar Wash", { { mode, 0 }, { size, 75 }, { decay, 2 }, { tone, 50 }, { ParamID::mod, 35 }, { decaySync, 1 }, { decayBars, 2 }, { mix, 45 } } },
    };

    // The reference stays valid for the whole program, and the names and categories are string
    // literals, so callers may keep pointers to them.
    return presets;
}
