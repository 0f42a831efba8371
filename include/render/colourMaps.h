#pragma once

#include <optional>
#include <string>
#include <vector>

// The colours in which the floating volume is drawn: a table that the ray-casting program reads
// by the equalized sample value.  Only the colour comes from the table; a sample's opacity, and
// how bright its colour shines, still come from the grey window ramp.  The reference volume is
// always drawn grey.
enum class ColourMap {
    Grey,    // white: the floating volume drawn as grey as the reference
    Tint,    // one warm tint, so that a user tells the two volumes apart
    Hot,     // hot iron, black through red and yellow to white: what PET readers expect
    Rainbow, // blue through cyan, green and yellow to red, like isodose lines
};

// The names a user gives on the command line: "grey", "tint", "hot", "rainbow".
const char* nameOf(ColourMap map);
std::optional<ColourMap> colourMapNamed(const std::string& name);
// Every name, in the order above, separated by ", ": for messages and help texts.
std::string colourMapNames();
// Why `name` is refused: "unknown colour map 'NAME' (one of grey, tint, hot, rainbow)".
std::string unknownColourMap(const std::string& name);

// Hot iron for PET and nuclear medicine (PT, NM), the rainbow for a dose (RTDOSE), the tint for
// any other Modality and for none; the value is the element's text without its padding.
ColourMap colourMapForModality(const std::string& modality);

// Entries of every colour table.  Entry i is the colour of the equalized value (i + 0.5) / n,
// as linear filtering of a 1D texture of n entries places it.
constexpr int kColourTableEntries = 256;

// kColourTableEntries red, green, blue triples, each 0 .. 1.
std::vector<float> colourTable(ColourMap map);

// Whether every entry of the map's table holds the same colour (grey and the tint): the ray
// caster then reads that colour once per ray instead of once per sample.
bool holdsOneColour(ColourMap map);
