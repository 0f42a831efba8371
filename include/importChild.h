#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "importDicom.h"

// Runs the parse and conversion of one import in a child process: an abort or a crash inside
// the DICOM library then ends the child, never the viewer. The child prints the import's
// console lines itself. Raw little-endian samples it only locates in the file, and the parent
// reads them from there; samples that the library decodes it writes into a shared file that
// the parent maps as the record's buffer afterwards, so the volume is never copied on its way
// back.
namespace import_child {

// The step of the import that is running; a child that dies prints the failure line of its
// step: "Failed to read: " for the plain parses, "Could not read image from: " for the image
// reader and the decoding of the samples.
enum class Step : int { Parse, ReadImage };

// Whose code runs: the library's, or the import's own. A child that dies in its own code has
// met a fault of the viewer rather than a damaged file; the fuzzing harness tells them apart.
// While the library's code runs in a child, its standard error goes nowhere: the library is
// built with its assertions active, and the text of a failed one would stand before the
// import's own failure line.
enum class Code : int { Library, Own };

// Both markers do nothing outside a child.
void enter(Step step);

// Marks whose code runs for the lifetime of the object, then restores the previous mark.
class Running {
  public:
    explicit Running(Code code);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    Code previousCode_;
    bool previouslyQuiet_;
};

// Sample buffers of length bytes, or nullptr when the memory cannot be had. In a child they
// live in the shared file; elsewhere in a private mapping. A page that faults on any access
// follows each buffer, so that an overrun stops at once instead of corrupting other data.
char* newSampleBuffer(size_t length);
void releaseSampleBuffer(char* buffer, size_t length);

// Where the raw little-endian samples of a file lie, when the child leaves them for the parent
// to read: the volume then never passes through the child or through shared memory.
struct RawSamples {
    bool inFile = false;
    uint64_t offset = 0;   // of the Pixel Data value in the file
    uint32_t length = 0;   // of that value, as its element header gives it
    uint64_t expected = 0; // bytes that the image's grid needs
    gdcm::PixelFormat::ScalarType stype = gdcm::PixelFormat::UNKNOWN;
};

// Runs importFile (the parse and conversion, with its console lines) in a child on a copy of
// the record, and brings the record back with its samples, and what importFile left in
// rawSamples. Returns what importFile returned; 0 with the failure line of the step when the
// child died or could not be started.
using ParseAndConvert = std::function<int(Import::ImgFormat* volData, RawSamples* rawSamples)>;
int run(const std::string& filename, Import::ImgFormat* volData, RawSamples* rawSamples,
        const ParseAndConvert& importFile);

// For comparisons only (tests, benchmarks): run calls importFile in this process, with its
// samples in a private mapping.
void runInThisProcess(bool inThisProcess);

// Seams for the fuzzing harness (fuzz/); the viewer sets none.
struct Hooks {
    // In the child, before the import and before it takes descriptor 2 for its own standard error.
    void (*childStarted)() = nullptr;
    void (*childEnding)() = nullptr; // in a child that ends by itself, right before it does
    // In the parent, about a child that died while running the import's own code.
    void (*diedInOwnCode)(const std::string& filename, int waitStatus) = nullptr;
    // Seconds after which a child counts as hung and is killed; 0: the viewer's own limit,
    // a minute and a second per MiB of the file.
    int timeLimitSeconds = 0;
};
void setHooks(const Hooks& hooks);

} // namespace import_child
