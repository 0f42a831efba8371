#include "dicom/rawPixelData.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <utility>

#include "dicom/pixelDataChecks.h"

namespace {

// Bytes of the element header in front of a Pixel Data value in the raw little-endian syntaxes:
// the tag, VR OB or OW, two reserved bytes and a 32-bit length when explicit; the tag and a
// 32-bit length when implicit. 0 for every other syntax, whose samples the library reads.
size_t pixelDataHeaderBytes(const gdcm::TransferSyntax& syntax) {
    if (syntax == gdcm::TransferSyntax::ExplicitVRLittleEndian)
        return 12;
    if (syntax == gdcm::TransferSyntax::ImplicitVRLittleEndian)
        return 8;
    return 0;
}

// The header-only parse also ends at the end of a file that it read through, and a damaged
// file can hold anything where the syntax promises such a header: whatever the bytes before
// the parse's end are, unless exactly that header, is left to the library's reading of the
// whole file.
bool endsInPixelDataHeader(const std::string& bytes, size_t headerBytes) {
    if (headerBytes == 0 || bytes.size() < headerBytes)
        return false;
    const char* header = bytes.data() + bytes.size() - headerBytes;
    if (std::memcmp(header, "\xe0\x7f\x10\x00", 4) != 0)
        return false;
    return headerBytes == 8 || std::memcmp(header + 4, "OB\0\0", 4) == 0 ||
           std::memcmp(header + 4, "OW\0\0", 4) == 0;
}

// A value of undefined length holds fragments of encoded samples.
const uint32_t kUndefinedLength = 0xffffffff;

// The file's bytes from offset to its end; none when it ends before.
std::string bytesFrom(std::ifstream& file, uint64_t offset) {
    const uint64_t size = file.seekg(0, std::ios::end) ? static_cast<uint64_t>(file.tellg()) : 0;
    if (offset >= size)
        return {};
    std::string bytes(size - offset, '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

// Raw samples are read in pieces that are still in the cache when they are converted.
const size_t kPieceBytes = 256 * 1024;

// The last byte of a 16-bit value of odd length holds no sample and is not read: it stays 0,
// as it does when the library's copy of the value is converted.
size_t wholeSampleBytes(const RawSamples& raw, uint64_t length) {
    const size_t width = raw.format.nbitsalloc / 8;
    return static_cast<size_t>(length - length % width);
}

bool readAndConvert(std::ifstream& file, const RawSamples& raw, size_t sampleBytes, char* samples,
                    int32_t* umin, int32_t* umax) {
    file.seekg(static_cast<std::streamoff>(raw.offset));
    for (size_t offset = 0; offset < sampleBytes; offset += kPieceBytes) {
        const size_t count = std::min(kPieceBytes, sampleBytes - offset);
        char* piece = samples + offset;
        if (!file.read(piece, static_cast<std::streamsize>(count)))
            return false;
        convertSamples(raw.format, reinterpret_cast<const unsigned char*>(piece), count, piece,
                       umin, umax);
    }
    return true;
}

} // namespace

bool holdsRawLittleEndian(const gdcm::TransferSyntax& syntax) {
    return syntax == gdcm::TransferSyntax::ImplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::ExplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
}

bool locateRawPixelData(const std::string& filename, const DicomHeader& header,
                        RawPixelData* found) {
    const size_t headerBytes = pixelDataHeaderBytes(header.transferSyntax);
    if (headerBytes == 0 || !header.pixelDataValueStart)
        return false;
    const size_t valueStart = static_cast<size_t>(*header.pixelDataValueStart);
    std::string bytes(valueStart, '\0');
    std::ifstream file(filename, std::ios::binary);
    if (!file.read(&bytes[0], static_cast<std::streamsize>(valueStart)) ||
        !endsInPixelDataHeader(bytes, headerBytes))
        return false;
    uint32_t length;
    std::memcpy(&length, bytes.data() + valueStart - 4, 4);
    // An empty value holds no samples to read: the library's reading reports it.
    if (length == kUndefinedLength || length == 0)
        return false;
    std::memset(&bytes[valueStart - 4], 0, 4);
    bytes += bytesFrom(file, uint64_t{valueStart} + length);
    *found = {valueStart, length, std::move(bytes)};
    return true;
}

// The file, open, when the value of raw lies within it and holds every sample; else closed
// (reported, naming the file).
std::ifstream openAtCompleteValue(const std::string& filename, const RawSamples& raw) {
    std::ifstream file(filename, std::ios::binary);
    const uint64_t fileSize =
        file.seekg(0, std::ios::end) ? static_cast<uint64_t>(file.tellg()) : 0;
    if (!file) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        file.close();
        return file;
    }
    if (!endsWithinFile(filename, raw.offset, raw.length, fileSize) ||
        !isLongEnough(filename, raw.length, raw.expected))
        file.close();
    return file;
}

GuardedMapping readRawSamples(const std::string& filename, const RawSamples& raw, int32_t* umin,
                              int32_t* umax) {
    std::ifstream file = openAtCompleteValue(filename, raw);
    if (!file.is_open())
        return {};
    GuardedMapping samples = GuardedMapping::privateMemory(raw.length);
    if (!samples ||
        !readAndConvert(file, raw, wholeSampleBytes(raw, raw.length), samples.data(), umin, umax)) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return {};
    }
    return samples;
}

bool readRawSamplesInto(const std::string& filename, const RawSamples& raw, char* destination,
                        int32_t* umin, int32_t* umax) {
    std::ifstream file = openAtCompleteValue(filename, raw);
    if (!file.is_open())
        return false;
    if (!readAndConvert(file, raw, wholeSampleBytes(raw, raw.expected), destination, umin, umax)) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return false;
    }
    return true;
}
