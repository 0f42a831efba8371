#pragma once

#include "render/colourMaps.h"

#include <optional>
#include <string>

// The command line of quorlyn-snapshot:
//   quorlyn-snapshot inputVolume1 inputVolume2 registeredMatrix OUTPUT.png [options]
// The view starts where the viewer's window starts; each option moves one of its values.
struct SnapshotOptions {
    std::string reference;
    std::string floating;
    std::string matrix;
    std::string output; // ends in ".png"
    int width = 600;
    int height = 600;
    float rotateX = 0.0f; // degrees, as the viewer's keys turn the volume
    float rotateY = 0.0f;
    float rotateZ = 0.0f;
    int clip = 0; // the left clipping plane, in samples along the reference volume's x axis
    std::optional<int> threshold; // a sample value of the reference volume
    std::optional<float> blend;
    float zoom = 1.0f;
    int turntable = 0; // pictures about the vertical axis; 0: one picture, named OUTPUT
    std::optional<ColourMap> floatColours;
};

enum class SnapshotCommand { Run, Help, Refuse };

// Reads the command line into *options.  Help: *text receives the help, which lists every
// option.  Refuse: *text receives the one line that says which argument is wrong and why.
SnapshotCommand parseSnapshotOptions(int argc, const char* const* argv, SnapshotOptions* options,
                                     std::string* text);

// The name of turntable picture `index`: OUTPUT with "_" and the index in three digits before
// its ".png", so that "turn.png" gives "turn_000.png", "turn_001.png", ...
std::string turntablePictureName(const std::string& output, int index);
