/*
 * Turns the command line into SnapshotOptions by way of CLI11, and names the pictures of a
 * turntable. parseSnapshotOptions binds the options to their fields through describe(), whose
 * validators judge the words, and reduces the outcome to Help, Refuse or Run, with a text for the
 * first two. The colour map takes a detour through a string, looked up once parsing has succeeded.
 * Limits that depend on the volumes cannot be checked here, as no volume has been imported yet.
 */
#include "snapshot/snapshotOptions.h"

#include "render/quorRender3D.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>

namespace {

// An array rather than a pointer, so that sizeof gives its length: 5 with the terminator, hence
// the 4 characters cut off in turntablePictureName.
const char kPictureExtension[] = ".png";
const int kLargestPicture = 4096;
// Numbers then run from 000 to 359 at most, which fits the three digits of a picture's name.
const int kMostTurntablePictures = 360;

bool endsWithPictureExtension(const std::string& name) {
    const std::string extension = kPictureExtension;
    // The strict comparison refuses a bare ".png" and keeps the subtraction from wrapping round on
    // shorter names. Case matters: "a.PNG" is refused.
    return name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// CLI11's own checks run before the conversion, and call a word that is no number a value out
// of range; these say what is wrong.  Both refuse "nan", "inf" and numbers beyond a float's
// range, which the conversion would take.
std::optional<double> numberIn(const std::string& text, bool whole) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12px" leaves end on the "p" and is
    // refused. An empty word leaves end on the terminator and needs its own test.
    const bool number = !text.empty() && *end == '\0' && std::isfinite(value) &&
                        std::fabs(value) <= std::numeric_limits<float>::max();
    // A whole number is written as one, without a point or an exponent, as the conversion
    // to an integer wants it.
    const bool digitsOnly = text.find_first_not_of("+-0123456789") == std::string::npos;
    // "1e3" and "5.0" are numbers but not whole ones. A misplaced sign, as in "1-2", has already
    // stopped strtod.
    if (!number || (whole && !digitsOnly)) {
        return std::nullopt;
    }
    return value;
}

CLI::Validator numberWithin(double lowest, double highest, bool whole) {
    std::ostringstream text;
    // The default of six digits would show 2147483647 as 2.14748e+09; ten digits write it out.
    text << std::setprecision(10) << lowest << " .. " << highest;
    const std::string range = text.str();
    // The validator outlives this call, so the lambda captures by value. CLI11 takes an empty
    // string as acceptance and anything else as the error message; the range also serves as the
    // option's description in the help.
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            const std::optional<double> number = numberIn(value, whole);
            if (!number) {
                return value + " is not " + (whole ? "a whole number" : "a number");
            }
            // Both ends belong to the range.
            if (*number < lowest || *number > highest) {
                return value + " lies outside " + range;
            }
            return "";
        },
        range);
}

CLI::Validator wholeNumberWithin(int lowest, int highest) {
    return numberWithin(lowest, highest, true);
}

CLI::Validator anyNumber() {
    // numberIn already refuses anything beyond these limits, so the range test never fails here.
    // The description is emptied to keep the huge range out of the help.
    const double largest = std::numeric_limits<float>::max();
    return CLI::Validator(numberWithin(-largest, largest, false)).description("");
}

const CLI::Validator kPicturePath(
    [](std::string& text) {
        // Only the name is judged; whether the file can be written shows when the picture is.
        return endsWithPictureExtension(text) ? std::string()
                                              : "the picture's name must end in .png: " + text;
    },
    "FILE.png");

const CLI::Validator kColourMapName(
    [](std::string& text) { return colourMapNamed(text) ? std::string() : unknownColourMap(text); },
    "NAME");

// The application with every option bound to its field; the names after which the values
// land are those of --help.
void describe(CLI::App& app, SnapshotOptions* o, std::string* colourName) {
    // Names without dashes are positional, and CLI11 fills them in the order they are added, so
    // reordering these four calls would change the command line.
    app.add_option("inputVolume1", o->reference,
                   "reference volume, a DICOM file or a folder of slices (FOLDER@SERIES)")
        ->required();
    app.add_option("inputVolume2", o->floating,
                   "floating volume, a DICOM file or a folder of slices (FOLDER@SERIES)")
        ->required();
    app.add_option("registeredMatrix", o->matrix, "registration matrix file, 16 numbers")
        ->required();
    app.add_option("output", o->output,
                   "picture to write, a .png file; with --turntable each picture's number "
                   "comes before .png (OUTPUT_000.png, OUTPUT_001.png, ...)")
        ->required()
        ->check(kPicturePath);
    // capture_default_str takes the field's value at this moment for the help, so the options must
    // already hold their defaults.
    app.add_option("--width", o->width, "picture width in pixels")
        ->check(wholeNumberWithin(1, kLargestPicture))
        ->capture_default_str();
    app.add_option("--height", o->height, "picture height in pixels")
        ->check(wholeNumberWithin(1, kLargestPicture))
        ->capture_default_str();
    app.add_option("--rotate-x", o->rotateX, "turn about x, in degrees (the keys w and s)")
        ->check(anyNumber());
    app.add_option("--rotate-y", o->rotateY, "turn about y, in degrees (the keys q and e)")
        ->check(anyNumber());
    app.add_option("--rotate-z", o->rotateZ, "turn about z, in degrees (the keys a and d)")
        ->check(anyNumber());
    // The volume's size is not known yet, so the upper end is only what an int holds;
    // outsideTheVolume refuses a plane beyond the samples after the import.
    app.add_option("--clip", o->clip,
                   "left clipping plane, in samples along the reference volume's x axis "
                   "(the keys o and p)")
        ->check(wholeNumberWithin(0, std::numeric_limits<int>::max()));
    // The field stays empty unless the option is given, which is how applyView knows to use the
    // renderer's start threshold.
    app.add_option("--threshold", o->threshold,
                   "noise threshold, a sample value of the reference volume (the keys + and -; "
                   "default as in the viewer)")
        ->check(wholeNumberWithin(0, std::numeric_limits<int>::max()));
    app.add_option("--blend", o->blend,
                   "blending factor, 0 the reference alone to 1 the floating volume alone "
                   "(the keys b and n; default 0.5)")
        ->check(numberWithin(0.0, 1.0, false));
    app.add_option("--zoom", o->zoom, "scale of the picture about its centre")
        ->check(numberWithin(quorRender3D::kMinZoom, quorRender3D::kMaxZoom, false))
        ->capture_default_str();
    // Zero is not accepted, because a count of 0 in the field stands for a single picture without
    // a turntable.
    app.add_option("--turntable", o->turntable,
                   "write N pictures, turned in equal steps once round the vertical axis")
        ->check(wholeNumberWithin(1, kMostTurntablePictures));
    // Bound to the caller's string instead of a field, so the string must live until parsing is
    // over.
    app.add_option("--float-colors", *colourName,
                   "colour map of the floating volume: " + colourMapNames() +
                       " (default: by its Modality, hot for PT and NM, rainbow for RTDOSE, "
                       "tint otherwise)")
        ->check(kColourMapName);
}

// CLI11's messages for a bad value can run over lines; the refusal is one.
std::string oneLine(std::string text) {
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

} // namespace

SnapshotCommand parseSnapshotOptions(int argc, const char* const* argv, SnapshotOptions* options,
                                     std::string* text) {
    CLI::App app("Draws the viewer's picture of two co-registered volumes into a PNG file, "
                 "without a window or an X server.",
                 "quorlyn-snapshot");
    std::string colourName;
    describe(app, options, &colourName);
    // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
    // would end as a refusal.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *text = app.help();
        return SnapshotCommand::Help;
    } catch (const CLI::ParseError& error) {
        *text = oneLine(error.what());
        return SnapshotCommand::Refuse;
    }
    // An empty name means that the option was not given, and the field is left alone. Any other
    // name has passed kColourMapName, so the lookup finds it.
    if (!colourName.empty()) {
        options->floatColours = colourMapNamed(colourName);
    }
    return SnapshotCommand::Run;
}

std::string turntablePictureName(const std::string& output, int index) {
    char number[16];
    std::snprintf(number, sizeof(number), "_%03d", index);
    // The output must end in .png, as kPicturePath ensures; a name of fewer than 4 characters
    // would wrap the subtraction. For "out.png" and index 7, 7 - 4 leaves the stem "out" and the
    // result is "out_007.png".
    const size_t stem = output.size() - (sizeof(kPictureExtension) - 1);
    return output.substr(0, stem) + number + kPictureExtension;
}
