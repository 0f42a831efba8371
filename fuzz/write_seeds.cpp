// Writes the generated seeds of the import's fuzzing corpus into a folder: small volumes that
// between them reach every branch of the conversion and the reorientation, every way the
// import refuses a file, and the files known to crash the DICOM library.
//
//   fuzz_seeds <folder>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "dicom_fixture.h"

using quorlyn_fixture::DicomFixture;
using Syntax = gdcm::TransferSyntax;

namespace {

// A 5 x 4 x 3 volume whose three extents all differ, so that exchanged axes show in the grid. With
// 16 bits allocated it has 120 bytes, with 8 bits 60.
DicomFixture volume(uint16_t bitsAllocated, uint16_t bitsStored, uint16_t representation) {
    DicomFixture f;
    f.columns = 5;
    f.rows = 4;
    f.frames = 3;
    f.bitsAllocated = bitsAllocated;
    f.bitsStored = bitsStored;
    f.highBit = static_cast<uint16_t>(bitsStored - 1);
    f.pixelRepresentation = representation;
    f.pixelBytes.resize(size_t{5} * 4 * 3 * bitsAllocated / 8);
    // The factor 37 is odd, so no byte value repeats within the first 256 bytes. The first two
    // bytes are 11 and 48, the little-endian sample 0x300b, which has bits set above the 12 that
    // some seeds declare as stored.
    for (size_t i = 0; i < f.pixelBytes.size(); ++i)
        f.pixelBytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return f;
}

// Takes the fixture by value and changes that copy, so one base such as u12 serves many seeds and
// stays as it was.
DicomFixture with(DicomFixture f, const std::function<void(DicomFixture&)>& change) {
    change(f);
    return f;
}

// Six direction cosines, the row's x, y, z and then the column's. The copy checks no bounds, so a
// longer list would run past the array.
void orient(DicomFixture& f, std::vector<double> directions) {
    std::copy(directions.begin(), directions.end(), f.directions);
}

// Replaces the first occurrence of a byte pattern in the written file.
bool patch(const std::string& path, const std::string& from, const std::string& to) {
    // Opening for both reading and writing keeps the content and fails on a missing file, whose
    // content then reads as empty and holds no pattern.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    const size_t at = content.find(from);
    if (at == std::string::npos)
        return false;
    // The iterators read from the stream's buffer and set no end-of-file state on the stream, so
    // this seek still works. It also is the step a file stream needs between reading and writing.
    file.seekp(static_cast<std::streamoff>(at));
    // Overwrites without moving what follows, so the replacement may be shorter than the pattern:
    // four new bytes over the eight of an RLE header change its segment count and leave the first
    // offset.
    file.write(to.data(), static_cast<std::streamsize>(to.size()));
    return static_cast<bool>(file);
}

// One file of the corpus; the name becomes the file's stem, so two seeds of the same name would
// overwrite each other.
struct Seed {
    const char* name;
    DicomFixture fixture;
    std::string from; // bytes patched after writing, when not empty
    std::string to;
};

std::vector<Seed> seeds() {
    // The base of most seeds: 16 bits allocated, 12 stored, unsigned.
    const DicomFixture u12 = volume(16, 12, 0);
    // An RLE header of two segments, the first one 64 bytes into the fragment.
    const std::string rleHeader("\x02\0\0\0\x40\0\0\0", 8);
    // Each entry gives name, fixture, pattern and replacement; empty braces mean no patch.
    // Patterns with zero bytes are built with an explicit length, since a plain literal would end
    // at the first zero.
    return {
        {"u16_12_explicit", u12, {}, {}},
        {"u16_16", volume(16, 16, 0), {}, {}},
        {"i16", volume(16, 16, 1), {}, {}},
        {"i16_12", volume(16, 12, 1), {}, {}},
        {"u8", volume(8, 8, 0), {}, {}},
        {"i8", volume(8, 8, 1), {}, {}},
        {"implicit",
         with(u12, [](DicomFixture& f) { f.transferSyntax = Syntax::ImplicitVRLittleEndian; }),
         {},
         {}},
        {"deflated",
         with(u12,
              [](DicomFixture& f) { f.transferSyntax = Syntax::DeflatedExplicitVRLittleEndian; }),
         {},
         {}},
        {"big_endian",
         with(u12, [](DicomFixture& f) { f.transferSyntax = Syntax::ExplicitVRBigEndian; }),
         {},
         {}},
        {"rle", with(u12, [](DicomFixture& f) { f.transferSyntax = Syntax::RLELossless; }), {}, {}},
        {"jpeg_lossless",
         with(u12, [](DicomFixture& f) { f.transferSyntax = Syntax::JPEGLosslessProcess14_1; }),
         {},
         {}},
        {"single_frame",
         with(u12,
              [](DicomFixture& f) {
                  f.frames = 0;
                  // One slice of 5 x 4 samples of two bytes, 40 of the 120 bytes.
                  f.pixelBytes.resize(5 * 4 * 2);
              }),
         {},
         {}},
        {"flipped_axial",
         with(u12,
              [](DicomFixture& f) {
                  // Row and column both reversed: their cross product, the slice normal, is still
                  // +z.
                  orient(f, {-1, 0, 0, 0, -1, 0});
              }),
         {},
         {}},
        {"sagittal",
         with(u12,
              [](DicomFixture& f) {
                  // Rows along +y and columns along -z, which puts the normal on -x.
                  orient(f, {0, 1, 0, 0, 0, -1});
              }),
         {},
         {}},
        {"row_along_superior",
         with(u12,
              [](DicomFixture& f) {
                  // Here the row, not the column, runs along z; the normal is +y.
                  orient(f, {0, 0, 1, 1, 0, 0});
              }),
         {},
         {}},
        {"coronal",
         with(u12,
              [](DicomFixture& f) {
                  // Rows along +x and columns along -z, so the normal is +y.
                  orient(f, {1, 0, 0, 0, 0, -1});
              }),
         {},
         {}},
        {"oblique_tie",
         with(u12,
              [](DicomFixture& f) {
                  // The row's x and y parts are equal, so neither is the larger when an axis is
                  // picked by size.
                  orient(f, {0.7071, 0.7071, 0, 0, 0, 1});
              }),
         {},
         {}},
        {"ct_slice_thickness",
         with(u12,
              [](DicomFixture& f) {
                  f.sopClassUid = quorlyn_fixture::kCtImageStorage;
                  f.sliceSpacing = quorlyn_fixture::SliceSpacing::FrameTime;
                  f.spacing[2] = 0;
                  // Slice Thickness 2.5 beside a slice spacing of 0, then a rescale with slope 2
                  // and intercept -1024, by which a stored 1000 stands for 976.
                  f.elements = {{0x0018, 0x0050, "DS", "2.5"},
                                {0x0028, 0x1053, "DS", "2"},
                                {0x0028, 0x1052, "DS", "-1024"}};
              }),
         {},
         {}},
        {"described",
         with(u12,
              [](DicomFixture& f) {
                  // Series Description, Patient's Name, Patient ID and Slice Location, the last
                  // one negative.
                  f.elements = {{0x0008, 0x103e, "LO", "SERIES"},
                                {0x0010, 0x0010, "PN", "DOE^JANE"},
                                {0x0010, 0x0020, "LO", "42"},
                                {0x0020, 0x1041, "DS", "-12.5"}};
              }),
         {},
         {}},
        {"no_series_uid",
         with(u12, [](DicomFixture& f) { f.withSeriesInstanceUid = false; }),
         {},
         {}},
        {"no_pixel_data", with(u12, [](DicomFixture& f) { f.withPixelData = false; }), {}, {}},
        {"short_pixel_data", with(u12, [](DicomFixture& f) { f.pixelBytes.resize(20); }), {}, {}},
        {"cut_pixel_data", with(u12, [](DicomFixture& f) { f.cutBytes = 30; }), {}, {}},
        {"structured_report",
         with(u12, [](DicomFixture& f) { f.sopClassUid = quorlyn_fixture::kBasicTextSrStorage; }),
         {},
         {}},
        {"rgb",
         with(volume(8, 8, 0),
              [](DicomFixture& f) {
                  f.samplesPerPixel = 3;
                  f.photometric = "RGB";
                  // Three samples per pixel make 5 x 4 x 3 x 3 = 180 bytes, where the base volume
                  // holds 60.
                  f.pixelBytes.resize(5 * 4 * 3 * 3);
              }),
         {},
         {}},
        // Known to crash the library itself: an assertion, a division by zero, a wild read.
        {"mr_empty_rescale_slope",
         with(u12,
              [](DicomFixture& f) {
                  // The Rescale Slope is present but has no value, unlike in the seeds that leave
                  // it out.
                  f.elements = {{0x0028, 0x1053, "DS", ""}};
              }),
         {},
         {}},
        {"rle_no_segments",
         with(u12, [](DicomFixture& f) { f.transferSyntax = Syntax::RLELossless; }), rleHeader,
         std::string("\0\0\0\0", 4)},
        {"rle_segment_count_all_ones",
         with(u12, [](DicomFixture& f) { f.transferSyntax = Syntax::RLELossless; }), rleHeader,
         "\xff\xff\xff\xff"},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: " << argv[0] << " <folder>" << std::endl;
        return 1;
    }
    bool ok = true;
    for (const Seed& seed : seeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".dcm";
        // The write stands before `&& ok`, so a failed seed does not keep the later ones from
        // being written.
        ok = quorlyn_fixture::writeDicom(path, seed.fixture) && ok;
        // Patching needs the finished file, because the RLE header exists only once the samples
        // have been encoded.
        if (!seed.from.empty() && !patch(path, seed.from, seed.to)) {
            std::cerr << "fuzz_seeds: no bytes to patch in " << path << std::endl;
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
