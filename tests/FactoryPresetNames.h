#pragma once

// The 26 factory presets by name, in factory order: what a host's preset menu must list.
inline const char* const factoryPresetNames[] {
    "Concert Hall", "Big Lush Hall", "Vocal Hall 80s", "Dark Hall 70s", "Cathedral",
    "Endless Cathedral", "Bright Plate", "Vocal Plate", "Drum Plate 80s", "Long Dark Plate",
    "Tight Room", "Live Room", "Chamber", "Wood Chamber 70s", "Small Ambience", "Air",
    "Glue", "Gated Drums", "Reverse Swell", "Frozen Pad", "Tuned Freeze", "Breathing Hall",
    "Ducked Vocal", "Sidechain Pump", "Synced Slap", "One Bar Wash"
};
