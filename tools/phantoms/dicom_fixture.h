#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gdcmTransferSyntax.h>

// Writes small DICOM files from scratch with exactly the attributes a test needs: tests,
// benchmarks and tools share it, so it depends on nothing but GDCM.
namespace quorlyn_fixture {

// SOP classes the fixtures use.
extern const char* const kMrImageStorage;     // header attributes at the top level
extern const char* const kCtImageStorage;     // no slice spacing element of its own
extern const char* const kBasicTextSrStorage; // a SOP class that holds no image

// One more element, or a replacement for a default one. Text is padded to an even length
// as DICOM wants it (a blank, or a NUL for UI); an empty value writes the element with no
// value at all.
struct Element {
    uint16_t group;
    uint16_t element;
    const char* vr;
    std::string value;
};

// Which element carries the slice spacing, spacing[2].
enum class SliceSpacing {
    SpacingBetweenSlices, // (0018,0088), which the MR Image Storage class reads
    FrameTime,            // Frame Increment Pointer to (0018,1063), read by classes without one
    None,
};

struct DicomFixture {
    uint16_t columns = 3;
    uint16_t rows = 2;
    uint32_t frames = 2;           // Number of Frames; 0 writes none, a single-frame image
    double spacing[3] = {1, 1, 1}; // between columns (x), rows (y) and slices (z), in mm
    SliceSpacing sliceSpacing = SliceSpacing::SpacingBetweenSlices;
    double origin[3] = {0, 0, 0};
    double directions[6] = {1, 0, 0, 0, 1, 0}; // row direction, then column direction
    uint16_t samplesPerPixel = 1;
    uint16_t bitsAllocated = 16;
    uint16_t bitsStored = 16;
    uint16_t highBit = 15;
    uint16_t pixelRepresentation = 0;
    std::string photometric = "MONOCHROME2";
    std::vector<uint8_t> pixelBytes; // the raw Pixel Data value, little-endian samples
    // The element that holds the samples: (7FE0,0010) Pixel Data, (7FE0,0008) Float Pixel Data
    // or (7FE0,0009) Double Float Pixel Data.
    uint16_t pixelDataElement = 0x0010;
    bool withPixelData = true;
    bool withSeriesInstanceUid = true;
    std::string sopClassUid = kMrImageStorage; // empty: none in the data set or file header
    std::string modality = "MR";               // empty: no Modality element
    gdcm::TransferSyntax::TSType transferSyntax = gdcm::TransferSyntax::ExplicitVRLittleEndian;
    std::vector<Element> elements;
    size_t cutBytes = 0; // bytes cut off the end of the written file
};

// Writes the fixture to path; false (with a note on standard error) when it could not.
// Encapsulated syntaxes are encoded by the library, whose JPEG-LS and JPEG 2000 encoders
// fail on images of a few pixels; RLE, JPEG lossless and the raw syntaxes work at any size.
bool writeDicom(const std::string& path, const DicomFixture& fixture);

// The volume of a multi-frame fixture written as a series: one single-frame file per slice in
// folder, named by seriesFileName, slice k at origin + k * spacing[2] along the normal (row
// direction times column direction). sliceElements, when given, adds elements to slice k's
// file. False (with a note on standard error) when a file could not be written.
bool writeSeries(const std::string& folder, const DicomFixture& volume,
                 const std::function<std::vector<Element>(size_t slice)>& sliceElements = {});

// "slice_007.dcm" for slice 7.
std::string seriesFileName(size_t slice);

// The bytes of samples of any width in little-endian order, as Pixel Data holds them.
template <typename T> std::vector<uint8_t> littleEndianBytes(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    for (size_t i = 0; i < values.size(); ++i) {
        uint8_t value[sizeof(T)];
        std::memcpy(value, &values[i], sizeof(T));
        for (size_t b = 0; b < sizeof(T); ++b)
            bytes[i * sizeof(T) + b] =
                value[__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? b : sizeof(T) - 1 - b];
    }
    return bytes;
}

// The bytes of 16-bit samples in little-endian order, as Pixel Data holds them.
std::vector<uint8_t> littleEndianWords(const std::vector<uint16_t>& words);
std::vector<uint8_t> littleEndianWords(const std::vector<int16_t>& words);

// A fresh directory under the system's temporary folder, removed with everything in it
// when the object goes.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

} // namespace quorlyn_fixture
