#include "importDicom.h"
#include "importChild.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmFile.h>
#include <gdcmGlobal.h>
#include <gdcmImageReader.h>
#include <gdcmMediaStorage.h>
#include <gdcmOrientation.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmSystem.h>
#include <gdcmTag.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>

// 16-bit samples are composed from little-endian bytes and stored in the machine's order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the sample conversion assumes a "
                                                         "little-endian machine");

namespace {

const gdcm::Tag kSeriesDescription(0x0008, 0x103e);
const gdcm::Tag kPatientName(0x0010, 0x0010);
const gdcm::Tag kPatientId(0x0010, 0x0020);
const gdcm::Tag kSeriesInstanceUid(0x0020, 0x000e);
const gdcm::Tag kSliceLocation(0x0020, 0x1041);
const gdcm::Tag kSliceThickness(0x0018, 0x0050);
const gdcm::Tag kSpacingBetweenSlices(0x0018, 0x0088);
const gdcm::Tag kRescaleSlope(0x0028, 0x1053);
const gdcm::Tag kRescaleIntercept(0x0028, 0x1052);
const gdcm::Tag kPixelData(0x7fe0, 0x0010);

// Below this magnitude the library's slice spacing is taken as missing.
const double kSmallestSliceSpacing = 1e-7;

using import_child::Code;
using import_child::Running;

// The library reports most damage by its results, but a few malformed values throw from deep
// inside it, and others abort or crash the process, which only the import's child absorbs; an
// import must end with its one failure line instead.
template <typename Call> bool inLibrary(Call call) {
    const Running library(Code::Library);
    try {
        return call();
    } catch (...) {
        return false;
    }
}

// Parses the file up to the Pixel Data element, which it leaves unread: the header is all that
// the checks before the image read need, and skipping the samples keeps those parses cheap for
// large volumes.
bool readUpToPixelData(gdcm::Reader& reader, const std::string& filename) {
    reader.SetFileName(filename.c_str());
    const std::set<gdcm::Tag> skipped{kPixelData};
    return inLibrary([&] { return reader.ReadUpToTag(kPixelData, skipped); });
}

// The parse up to Pixel Data ends at the first element whose tag is not below it. In a damaged
// file that can be a garbled tag halfway through the header, and whatever follows it, the
// Series Instance UID say, would then seem absent.
bool stoppedBeforePixelData(const gdcm::Reader& reader) {
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    return !ds.IsEmpty() && kPixelData < ds.GetDES().rbegin()->GetTag();
}

// The header for the checks before the image read; the whole file is parsed when the parse up
// to Pixel Data stopped short of it.
bool readHeader(std::unique_ptr<gdcm::Reader>& reader, const std::string& filename) {
    reader = std::make_unique<gdcm::Reader>();
    if (!readUpToPixelData(*reader, filename))
        return false;
    if (!stoppedBeforePixelData(*reader))
        return true;
    return inLibrary([&] {
        reader = std::make_unique<gdcm::Reader>();
        reader->SetFileName(filename.c_str());
        return reader->Read();
    });
}

// The element's text, exactly as many bytes as its value holds. An element without a value
// counts as absent: the library gives no value pointer for it.
bool textOf(const gdcm::DataSet& ds, const gdcm::Tag& tag, std::string* text) {
    if (!ds.FindDataElement(tag))
        return false;
    const gdcm::DataElement& element = ds.GetDataElement(tag);
    const gdcm::ByteValue* value = element.GetByteValue();
    if (element.IsEmpty() || value == nullptr || value->GetPointer() == nullptr)
        return false;
    const uint32_t length = std::min<uint32_t>(element.GetVL(), value->GetLength());
    if (length == 0)
        return false;
    text->assign(value->GetPointer(), length);
    return true;
}

bool hasValue(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    std::string ignored;
    return textOf(ds, tag, &ignored);
}

void reportText(const gdcm::DataSet& ds, const gdcm::Tag& tag, const char* label,
                std::string* text) {
    if (textOf(ds, tag, text))
        std::cout << label << *text << std::endl;
}

template <typename T> void reportTriple(const char* label, const T values[3]) {
    std::cout << label << values[0] << "," << values[1] << "," << values[2] << ")" << std::endl;
}

void readDimensions(const gdcm::Image& image, Import::ImgFormat* volData) {
    volData->dims[0] = static_cast<uint16_t>(image.GetDimension(0));
    volData->dims[1] = static_cast<uint16_t>(image.GetDimension(1));
    if (image.GetNumberOfDimensions() == 3)
        volData->dims[2] = static_cast<uint16_t>(image.GetDimension(2));
    else if (image.GetNumberOfDimensions() == 2)
        volData->dims[2] = 0;
}

void readSpacing(const gdcm::Image& image, const gdcm::DataSet& ds, Import::ImgFormat* volData) {
    for (int i = 0; i < 3; ++i)
        volData->space[i] = image.GetSpacing(i);
    std::string text;
    if (std::fabs(volData->space[2]) < kSmallestSliceSpacing &&
        (textOf(ds, kSliceThickness, &text) || textOf(ds, kSpacingBetweenSlices, &text)))
        volData->space[2] = std::atof(text.c_str());
}

void readDirections(const gdcm::Image& image, Import::ImgFormat* volData) {
    const double* cosines = image.GetDirectionCosines();
    double(*d)[3] = volData->dircos;
    for (int i = 0; i < 3; ++i) {
        d[0][i] = cosines[i];
        d[1][i] = cosines[3 + i];
    }
    d[2][0] = d[0][1] * d[1][2] - d[0][2] * d[1][1];
    d[2][1] = d[0][2] * d[1][0] - d[0][0] * d[1][2];
    d[2][2] = d[0][0] * d[1][1] - d[0][1] * d[1][0];
}

float rescaleValue(const gdcm::DataSet& ds, const gdcm::Tag& tag, double libraryValue) {
    std::string text;
    return static_cast<float>(textOf(ds, tag, &text) ? std::atof(text.c_str()) : libraryValue);
}

// Only single-sample pixels of 8 or 16 bits have a sample layout that the viewer can hold.
bool isSupportedPixelFormat(const std::string& filename, const gdcm::PixelFormat& format) {
    if (format.GetSamplesPerPixel() != 1) {
        std::cerr << "Unsupported samples per pixel (" << format.GetSamplesPerPixel()
                  << ") in: " << filename << std::endl;
        return false;
    }
    const gdcm::PixelFormat::ScalarType stype = format.GetScalarType();
    const bool bytes = stype == gdcm::PixelFormat::UINT8 || stype == gdcm::PixelFormat::INT8;
    const bool words = stype == gdcm::PixelFormat::UINT16 || stype == gdcm::PixelFormat::INT16;
    if ((bytes && format.GetBitsAllocated() == 8) || (words && format.GetBitsAllocated() == 16))
        return true;
    std::cerr << "Unsupported scalar type " << format.GetScalarTypeAsString() << " in: " << filename
              << std::endl;
    return false;
}

// The record holds each count in 16 bits and the byte count of the samples in 32 bits; a
// larger image would silently lose slices.
bool fitsRecord(const std::string& filename, const gdcm::Image& image) {
    for (unsigned int i = 0; i < image.GetNumberOfDimensions() && i < 3; ++i) {
        if (image.GetDimension(i) > std::numeric_limits<uint16_t>::max()) {
            std::cerr << "Unsupported image size (" << image.GetDimension(i)
                      << " samples along one axis) in: " << filename << std::endl;
            return false;
        }
    }
    if (image.GetBufferLength() > std::numeric_limits<uint32_t>::max()) {
        std::cerr << "Unsupported image size (" << image.GetBufferLength()
                  << " bytes of samples) in: " << filename << std::endl;
        return false;
    }
    return true;
}

// A file without Bits Allocated gets a pixel format that stores more bits than it allocates,
// and the library asserts, ending the process, when asked for its bits stored or its scalar
// type; the library's own test of the format asks for neither.
bool isValidPixelFormat(const std::string& filename, const gdcm::PixelFormat& format) {
    if (format.IsValid())
        return true;
    std::cerr << "Unsupported pixel format (" << format.GetBitsAllocated()
              << " bits allocated) in: " << filename << std::endl;
    return false;
}

// The running minimum and maximum of the samples as the scalar type reads them; T is the
// signed or unsigned type of one sample.
template <typename T> void widenRange(T low, T high, int32_t* umin, int32_t* umax) {
    *umin = std::min<int32_t>(*umin, low);
    *umax = std::max<int32_t>(*umax, high);
}

// Copies 8-bit samples unchanged; source and destination may be the same bytes.
template <typename T>
void convertBytes(const unsigned char* source, size_t count, char* destination, int32_t* umin,
                  int32_t* umax) {
    if (count == 0)
        return;
    if (destination != reinterpret_cast<const char*>(source))
        std::memcpy(destination, source, count);
    T low = std::numeric_limits<T>::max();
    T high = std::numeric_limits<T>::min();
    for (size_t i = 0; i < count; ++i) {
        const T value = static_cast<T>(source[i]);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    widenRange(low, high, umin, umax);
}

// Composes each 16-bit sample from its little-endian bytes with the bits above the stored
// ones cleared, and without sign extension. Source and destination may be the same bytes,
// since each sample is read before its element is written. The loop runs over every sample
// of the volume, so it stays simple enough for the compiler to vectorise.
template <typename T>
void convertWords(const unsigned char* source, size_t count, unsigned char mask, char* destination,
                  int32_t* umin, int32_t* umax) {
    if (count == 0)
        return;
    const uint16_t wordMask = static_cast<uint16_t>(mask << 8 | 0xff);
    uint16_t* out = reinterpret_cast<uint16_t*>(destination);
    T low = std::numeric_limits<T>::max();
    T high = std::numeric_limits<T>::min();
    for (size_t i = 0; i < count; ++i) {
        uint16_t element;
        std::memcpy(&element, source + 2 * i, 2);
        element &= wordMask;
        out[i] = element;
        const T value = static_cast<T>(element);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    widenRange(low, high, umin, umax);
}

unsigned char storedBitsMask(uint16_t nbitsalloc, uint16_t nbitsstored) {
    const int shift = nbitsalloc > nbitsstored ? nbitsalloc - nbitsstored : 0;
    return static_cast<unsigned char>(0xff >> std::min(shift, 8));
}

void convertSamples(gdcm::PixelFormat::ScalarType stype, unsigned char mask,
                    const unsigned char* source, size_t length, char* destination, int32_t* umin,
                    int32_t* umax) {
    if (stype == gdcm::PixelFormat::UINT8)
        convertBytes<uint8_t>(source, length, destination, umin, umax);
    else if (stype == gdcm::PixelFormat::INT8)
        convertBytes<int8_t>(source, length, destination, umin, umax);
    else if (stype == gdcm::PixelFormat::UINT16)
        convertWords<uint16_t>(source, length / 2, mask, destination, umin, umax);
    else
        convertWords<int16_t>(source, length / 2, mask, destination, umin, umax);
}

// Raw little-endian samples can be converted straight from the value's bytes; every other
// encoding (big endian, RLE, the JPEG family) is decoded by the library first.
bool holdsRawLittleEndian(const gdcm::TransferSyntax& syntax) {
    return syntax == gdcm::TransferSyntax::ImplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::ExplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
}

uint64_t expectedByteCount(const gdcm::Image& image, uint16_t nbitsalloc) {
    const uint64_t frames =
        image.GetNumberOfDimensions() == 3 ? std::max(image.GetDimension(2), 1u) : 1u;
    return uint64_t{image.GetDimension(0)} * image.GetDimension(1) * frames * nbitsalloc / 8;
}

// Bytes that the Pixel Data value takes in the file: the raw samples, or the fragments of an
// encapsulated value with their item headers and the closing delimiter.
uint64_t encodedLength(const gdcm::DataElement& pixelData) {
    if (const gdcm::ByteValue* raw = pixelData.GetByteValue())
        return static_cast<uint32_t>(raw->GetLength());
    if (const gdcm::SequenceOfFragments* fragments = pixelData.GetSequenceOfFragments())
        return static_cast<uint32_t>(fragments->ComputeLength());
    return 0;
}

// The library fills what is missing of a Pixel Data value that the file ends inside of with
// zeros, which would pass for samples: the value must end within the file.
bool endsWithinFile(const std::string& filename, uint64_t valueStart, uint64_t valueLength,
                    uint64_t fileSize) {
    if (valueStart <= fileSize && valueLength <= fileSize - valueStart)
        return true;
    std::cerr << "Pixel Data cut short by the end of: " << filename << std::endl;
    return false;
}

// Positions inside a deflated data set say nothing about the file, so those files are taken
// as they parse.
bool isPixelDataComplete(const std::string& filename, const gdcm::TransferSyntax& syntax,
                         const gdcm::DataElement& pixelData) {
    if (syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian)
        return true;
    // The header-only parse stops right after the Pixel Data element's header.
    size_t valueStart = static_cast<size_t>(-1);
    inLibrary([&] {
        gdcm::Reader reader;
        if (readUpToPixelData(reader, filename) && !stoppedBeforePixelData(reader))
            valueStart = reader.GetStreamCurrentPosition();
        return true;
    });
    return valueStart == static_cast<size_t>(-1) ||
           endsWithinFile(filename, valueStart, encodedLength(pixelData),
                          gdcm::System::FileSize(filename.c_str()));
}

bool isLongEnough(const std::string& filename, uint64_t length, uint64_t expected) {
    if (length >= expected)
        return true;
    std::cerr << "Pixel Data too short (" << length << " of " << expected
              << " bytes) in: " << filename << std::endl;
    return false;
}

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

// Where the raw samples of a file lie, and the file's bytes without them: the Pixel Data value
// left out and its length rewritten to 0. The image reader interprets those bytes exactly as
// the whole file, the elements after the samples included, but reads no samples.
struct RawPixelData {
    uint64_t valueStart = 0;
    uint32_t length = 0;
    std::string withoutSamples;
};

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

bool locateRawPixelData(const std::string& filename, RawPixelData* found) {
    gdcm::Reader reader;
    if (!readUpToPixelData(reader, filename) || stoppedBeforePixelData(reader))
        return false;
    const size_t headerBytes =
        pixelDataHeaderBytes(reader.GetFile().GetHeader().GetDataSetTransferSyntax());
    const size_t valueStart = reader.GetStreamCurrentPosition();
    if (headerBytes == 0 || valueStart == static_cast<size_t>(-1))
        return false;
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

// Raw samples are read in pieces that are still in the cache when they are converted.
const size_t kPieceBytes = 256 * 1024;

// The last byte of a 16-bit value of odd length holds no sample and is not read: it stays 0,
// as it does when the library's copy of the value is converted.
bool readAndConvert(std::ifstream& file, const import_child::RawSamples& raw,
                    Import::ImgFormat* volData, char* samples) {
    const size_t width = volData->nbitsalloc / 8;
    const size_t sampleBytes = raw.length - raw.length % width;
    const unsigned char mask = storedBitsMask(volData->nbitsalloc, volData->nbitsstored);
    file.seekg(static_cast<std::streamoff>(raw.offset));
    for (size_t offset = 0; offset < sampleBytes; offset += kPieceBytes) {
        const size_t count = std::min(kPieceBytes, sampleBytes - offset);
        char* piece = samples + offset;
        if (!file.read(piece, static_cast<std::streamsize>(count)))
            return false;
        convertSamples(raw.stype, mask, reinterpret_cast<const unsigned char*>(piece), count, piece,
                       &volData->umin, &volData->umax);
    }
    return true;
}

// In the parent, after the child has ended: the raw samples that the child located, read
// straight from the file into the record's buffer and converted there. Where they lie comes
// from the file's own header, which a damaged file can fill with any offset and length.
bool readRawSamples(const std::string& filename, const import_child::RawSamples& raw,
                    Import::ImgFormat* volData) {
    std::ifstream file(filename, std::ios::binary);
    const uint64_t fileSize =
        file.seekg(0, std::ios::end) ? static_cast<uint64_t>(file.tellg()) : 0;
    if (!file) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return false;
    }
    if (!endsWithinFile(filename, raw.offset, raw.length, fileSize) ||
        !isLongEnough(filename, raw.length, raw.expected))
        return false;
    char* samples = import_child::newSampleBuffer(raw.length);
    if (samples == nullptr || !readAndConvert(file, raw, volData, samples)) {
        import_child::releaseSampleBuffer(samples, raw.length);
        std::cerr << "Could not read image from: " << filename << std::endl;
        return false;
    }
    volData->length = raw.length;
    volData->buffer = samples;
    return true;
}

} // namespace

int Import::DICOMImage(std::string& filename, ImgFormat* volData) {
    // The library's own diagnostics span several lines each and would bury the one-line
    // reports of this import, which names every failure itself.
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    if (!gdcm::System::FileExists(filename.c_str())) {
        std::cerr << filename << " does not exist on the system" << std::endl;
        return 0;
    }
    if (const char* resources = std::getenv("GDCM_RESOURCES_PATH")) {
        if (!gdcm::Global::GetInstance().Prepend(resources)) {
            std::cerr << "specified Resources Path is not valid: " << resources << std::endl;
            return 0;
        }
    }
    if (gdcm::System::FileIsDirectory(filename.c_str())) {
        std::cout << "Reading file directory is not supported ..." << std::endl;
        return 0;
    }
    import_child::RawSamples rawSamples;
    int result = import_child::run(filename, volData, &rawSamples,
                                   [&](ImgFormat* record, import_child::RawSamples* raw) {
                                       return ImportFile(filename, record, raw);
                                   });
    if (result == 1 && rawSamples.inFile && !readRawSamples(filename, rawSamples, volData))
        result = 0;
    if (result == 1)
        LPS_ReorientImageVolume(volData);
    return result;
}

int Import::ImportFile(std::string& filename, ImgFormat* volData,
                       import_child::RawSamples* rawSamples) {
    import_child::enter(import_child::Step::Parse);
    std::cout << "A file is processed ..." << std::endl;
    if (!ValidateMediaStorageIsImage(filename))
        return 0;
    std::string series_desc_str;
    {
        std::unique_ptr<gdcm::Reader> reader;
        const Running own(Code::Own);
        if (!readHeader(reader, filename))
            return 0;
        const gdcm::DataSet& ds = reader->GetFile().GetDataSet();
        if (!hasValue(ds, kSeriesInstanceUid))
            return 0;
        reportText(ds, kSeriesDescription, "Serie Description: ", &series_desc_str);
        series_desc_str.clear();
    }
    std::string patient_name_str;
    std::string patient_code_str;
    std::string scalar;
    gdcm::PixelFormat::ScalarType stype = gdcm::PixelFormat::UNKNOWN;
    return ProcessOneFile(filename, series_desc_str, patient_name_str, patient_code_str, scalar,
                          stype, volData, rawSamples) != 0
               ? 1
               : 0;
}

bool Import::ValidateMediaStorageIsImage(std::string& filename) {
    std::unique_ptr<gdcm::Reader> reader;
    const Running own(Code::Own);
    if (!readHeader(reader, filename)) {
        std::cerr << "Failed to read: " << filename << std::endl;
        return false;
    }
    gdcm::MediaStorage ms;
    inLibrary([&] { return ms.SetFromFile(reader->GetFile()); });
    if (ms.IsUndefined()) {
        std::cerr << "Unknown MediaStorage" << std::endl;
        return false;
    }
    return gdcm::MediaStorage::IsImage(ms);
}

int Import::ProcessOneFile(std::string& filename, std::string& series_desc_str,
                           std::string& patient_name_str, std::string& patient_code_str,
                           std::string& scalar, gdcm::PixelFormat::ScalarType& stype,
                           ImgFormat* volData, import_child::RawSamples* rawSamples) {
    import_child::enter(import_child::Step::ReadImage);
    std::istringstream withoutSamples;
    gdcm::ImageReader reader;
    const Running own(Code::Own);
    // Raw samples stay in the file for the caller to read: the image reader reads every other
    // byte of the file, so that the volume is never held twice.
    RawPixelData raw;
    const bool rawInFile = locateRawPixelData(filename, &raw);
    if (rawInFile) {
        withoutSamples.str(raw.withoutSamples);
        reader.SetStream(withoutSamples);
    } else {
        reader.SetFileName(filename.c_str());
    }
    if (!inLibrary([&] { return reader.Read(); })) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return 0;
    }
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    const gdcm::Image& image = reader.GetImage();
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    if (!isValidPixelFormat(filename, format) || !fitsRecord(filename, image))
        return 0;

    reportText(ds, kSeriesDescription, "Serie Description: ", &series_desc_str);
    reportText(ds, kPatientName, "Patient Name: ", &patient_name_str);
    reportText(ds, kPatientId, "Patient Code: ", &patient_code_str);
    std::string location;
    if (textOf(ds, kSliceLocation, &location))
        std::cout << "Location :  " << static_cast<float>(std::atof(location.c_str())) << std::endl;
    std::cout << "Number Of Dimensions: " << image.GetNumberOfDimensions() << std::endl;

    readDimensions(image, volData);
    reportTriple("Dimensions:  (", volData->dims);
    for (int i = 0; i < 3; ++i)
        volData->origin[i] = image.GetOrigin(i);
    reportTriple("Origin:  (", volData->origin);
    readSpacing(image, ds, volData);
    reportTriple("Spacing:  (", volData->space);

    volData->samples = format.GetSamplesPerPixel();
    volData->nbitsalloc = format.GetBitsAllocated();
    volData->nbitsstored = format.GetBitsStored();
    volData->nhighbit = format.GetHighBit();
    stype = format.GetScalarType();
    scalar = format.GetScalarTypeAsString();
    std::cout << "Samples per pixel: " << volData->samples << std::endl;
    std::cout << "Bits Allocated: " << volData->nbitsalloc << std::endl;
    std::cout << "Bits Stored: " << volData->nbitsstored << std::endl;
    std::cout << "High Bit: " << volData->nhighbit << std::endl;
    std::cout << "Pixel Representation: " << format.GetPixelRepresentation() << std::endl;
    std::cout << "Scalar Type: " << static_cast<int>(stype) << ", " << scalar << std::endl;

    readDirections(image, volData);
    reportTriple("X: (", volData->dircos[0]);
    reportTriple("Y: (", volData->dircos[1]);
    reportTriple("Z: (", volData->dircos[2]);
    const gdcm::Orientation::OrientationType orientation =
        gdcm::Orientation::GetType(image.GetDirectionCosines());
    std::cout << "Type : " << static_cast<int>(orientation) << std::endl;
    std::cout << "Orientation Label: " << gdcm::Orientation::GetLabel(orientation) << std::endl;
    std::cout << "PhotometricInterpretation: " << image.GetPhotometricInterpretation() << std::endl;

    volData->slope = rescaleValue(ds, kRescaleSlope, image.GetSlope());
    volData->intercept = rescaleValue(ds, kRescaleIntercept, image.GetIntercept());

    if (!isSupportedPixelFormat(filename, format))
        return 0;
    if (rawInFile) {
        *rawSamples = {true, raw.valueStart, raw.length,
                       expectedByteCount(image, volData->nbitsalloc), stype};
        return 1;
    }
    return ReadPixelData(filename, image, ds, stype, volData->nbitsalloc, volData->nbitsstored,
                         &volData->length, &volData->buffer, &volData->umin, &volData->umax)
               ? 1
               : 0;
}

bool Import::ReadPixelData(const std::string& filename, const gdcm::Image& image,
                           const gdcm::DataSet& ds, gdcm::PixelFormat::ScalarType stype,
                           uint16_t nbitsalloc, uint16_t nbitsstored, uint32_t* len, char** buf,
                           int32_t* umin, int32_t* umax) {
    if (!ds.FindDataElement(kPixelData)) {
        std::cerr << "No Pixel Data in: " << filename << std::endl;
        return false;
    }
    const gdcm::DataElement& pixelData = ds.GetDataElement(kPixelData);
    if (!isPixelDataComplete(filename, image.GetTransferSyntax(), pixelData))
        return false;
    const uint64_t expected = expectedByteCount(image, nbitsalloc);
    const gdcm::ByteValue* raw = pixelData.GetByteValue();
    const bool isRaw = raw != nullptr && holdsRawLittleEndian(image.GetTransferSyntax());

    const uint64_t length =
        isRaw ? static_cast<uint32_t>(raw->GetLength()) : uint64_t{image.GetBufferLength()};
    if (!isLongEnough(filename, length, expected))
        return false;
    // Raw samples are converted from the value's bytes into the new buffer; decoded samples
    // are converted in place, so that no second copy of the volume is ever held.
    const unsigned char mask = storedBitsMask(nbitsalloc, nbitsstored);
    char* samples = import_child::newSampleBuffer(length);
    if (samples == nullptr) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return false;
    }
    if (isRaw) {
        const unsigned char* source = reinterpret_cast<const unsigned char*>(raw->GetPointer());
        convertSamples(stype, mask, source, length, samples, umin, umax);
    } else {
        if (!inLibrary([&] { return image.GetBuffer(samples); })) {
            import_child::releaseSampleBuffer(samples, length);
            std::cerr << "Could not decode Pixel Data of: " << filename << std::endl;
            return false;
        }
        const unsigned char* decoded = reinterpret_cast<const unsigned char*>(samples);
        convertSamples(stype, mask, decoded, length, samples, umin, umax);
    }
    *len = static_cast<uint32_t>(length);
    *buf = samples;
    return true;
}

namespace {

// Reverses the order of blockCount consecutive blocks of blockSize elements in place, by
// swapping from both ends towards the middle; the middle block of an odd count stays.
template <typename T> void reverseBlocks(T* first, size_t blockCount, size_t blockSize) {
    if (blockCount < 2)
        return;
    for (size_t lo = 0, hi = blockCount - 1; lo < hi; ++lo, --hi)
        std::swap_ranges(first + lo * blockSize, first + (lo + 1) * blockSize,
                         first + hi * blockSize);
}

// Sample counts along x, y, z as the buffer holds them: a single-frame image (0 slices)
// still holds one slice.
struct SampleCounts {
    size_t n[3];
};

SampleCounts countsOf(const Import::ImgFormat& volData) {
    return {{volData.dims[0], volData.dims[1], std::max<size_t>(volData.dims[2], 1)}};
}

template <typename T> void flipAxis(T* samples, const SampleCounts& c, int axis) {
    const size_t row = c.n[0];
    const size_t slice = c.n[0] * c.n[1];
    if (axis == 0) {
        for (size_t r = 0; r < c.n[1] * c.n[2]; ++r)
            reverseBlocks(samples + r * row, row, 1);
    } else if (axis == 1) {
        for (size_t z = 0; z < c.n[2]; ++z)
            reverseBlocks(samples + z * slice, c.n[1], row);
    } else {
        reverseBlocks(samples, c.n[2], slice);
    }
}

// Writes new sample (x', y', z') from old sample with old axis from[j] at coordinate j'.
template <typename T> void permuteSamples(T* samples, const SampleCounts& c, const int from[3]) {
    const size_t total = c.n[0] * c.n[1] * c.n[2];
    const std::vector<T> old(samples, samples + total);
    const size_t stride[3] = {1, c.n[0], c.n[0] * c.n[1]};
    const size_t sx = stride[from[0]];
    const size_t sy = stride[from[1]];
    const size_t sz = stride[from[2]];
    T* out = samples;
    for (size_t z = 0; z < c.n[from[2]]; ++z)
        for (size_t y = 0; y < c.n[from[1]]; ++y)
            for (size_t x = 0; x < c.n[from[0]]; ++x)
                *out++ = old[x * sx + y * sy + z * sz];
}

// 0 = x (L), 1 = y (P), 2 = z (S); every tie, and a NaN, selects z.
int dominantAxis(const double c[3]) {
    const double a0 = std::fabs(c[0]);
    const double a1 = std::fabs(c[1]);
    const double a2 = std::fabs(c[2]);
    if (a0 > a1 && a0 > a2)
        return 0;
    if (a1 > a0 && a1 > a2)
        return 1;
    return 2;
}

void flipSamples(Import::ImgFormat* volData, int axis) {
    const SampleCounts counts = countsOf(*volData);
    if (volData->nbitsalloc == 8)
        flipAxis(reinterpret_cast<uint8_t*>(volData->buffer), counts, axis);
    else
        flipAxis(reinterpret_cast<uint16_t*>(volData->buffer), counts, axis);
}

// New axis j is the old axis whose direction follows patient axis j (L, P, S).
void permuteIntoLps(Import::ImgFormat* volData, const int axes[3]) {
    int from[3];
    for (int i = 0; i < 3; ++i)
        from[axes[i]] = i;
    const char letters[] = "LPS";
    std::cout << letters[axes[0]] << letters[axes[1]] << letters[axes[2]] << std::endl;

    const SampleCounts counts = countsOf(*volData);
    if (volData->nbitsalloc == 8)
        permuteSamples(reinterpret_cast<uint8_t*>(volData->buffer), counts, from);
    else
        permuteSamples(reinterpret_cast<uint16_t*>(volData->buffer), counts, from);

    const Import::ImgFormat old = *volData;
    for (int j = 0; j < 3; ++j) {
        volData->dims[j] = static_cast<uint16_t>(counts.n[from[j]]);
        volData->space[j] = static_cast<float>(old.space[from[j]]);
        std::copy(old.dircos[from[j]], old.dircos[from[j]] + 3, volData->dircos[j]);
    }
}

} // namespace

bool Import::LPS_ReorientImageVolume(ImgFormat* volData) {
    std::cout << "Reorient the samples in LPS-reference ..." << std::endl;
    const bool movable = volData->nbitsalloc == 8 || volData->nbitsalloc == 16;
    int axes[3];
    unsigned int code = 0;
    for (int i = 0; i < 3; ++i) {
        axes[i] = dominantAxis(volData->dircos[i]);
        double& dominant = volData->dircos[i][axes[i]];
        if (dominant < 0) {
            dominant = -dominant;
            if (movable)
                flipSamples(volData, i);
        }
        code = code * 4 + static_cast<unsigned int>(axes[i]);
    }
    std::cout << "code = " << code << std::endl;
    if (code == 6)
        return true;
    const bool distinctAxes = axes[0] != axes[1] && axes[1] != axes[2] && axes[0] != axes[2];
    if (movable && distinctAxes)
        permuteIntoLps(volData, axes);
    return true;
}

void ReleaseSampleBuffer(Import::ImgFormat* volData) {
    import_child::releaseSampleBuffer(volData->buffer, volData->length);
    volData->buffer = nullptr;
}
