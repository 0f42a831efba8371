#include "dicom/importDicom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmFile.h>
#include <gdcmGlobal.h>
#include <gdcmImageReader.h>
#include <gdcmSystem.h>
#include <gdcmTag.h>
#include <gdcmTrace.h>

#include "base/progressLine.h"
#include "dicom/bigEndianWords.h"
#include "dicom/dicomText.h"
#include "dicom/headerReport.h"
#include "dicom/imageSupport.h"
#include "dicom/importIsolation.h"
#include "dicom/lpsReorientation.h"
#include "dicom/pixelDataChecks.h"
#include "dicom/pixelDataTag.h"
#include "dicom/realValueMap.h"
#include "dicom/sampleConversion.h"
#include "dicom/seriesConsistency.h"
#include "dicom/seriesGrouping.h"
#include "dicom/sliceCopies.h"
#include "dicom/sliceOrder.h"
#include "dicom/sliceSamples.h"
#include "dicom/volumeArgument.h"
#include "platform/guardedMapping.h"

namespace {

using child_process::Code;
using child_process::Context;
using child_process::Running;

// What the parse and conversion in the child leave for DICOMImage.
struct ParsedFile {
    int result;
    Import::ImgFormat record;
    RawSamples rawSamples;
};

void takeGrid(const HeaderReport& report, Import::ImgFormat* volData) {
    std::copy(report.dims, report.dims + 3, volData->dims);
    std::copy(report.origin, report.origin + 3, volData->origin);
    std::copy(report.space, report.space + 3, volData->space);
    std::copy(&report.dircos[0][0], &report.dircos[0][0] + 9, &volData->dircos[0][0]);
}

void takePixelFormatAndRescale(const HeaderReport& report, Import::ImgFormat* volData) {
    volData->samples = report.samples;
    volData->nbitsalloc = report.nbitsalloc;
    volData->nbitsstored = report.nbitsstored;
    volData->nhighbit = report.nhighbit;
    volData->slope = report.slope;
    volData->intercept = report.intercept;
}

// A text value may carry blanks around it (a trailing one pads it to an even length), and some
// writers pad with a NUL.  The record keeps it NUL-terminated in a fixed array, so that it stays
// a plain block of bytes that the import's child hands back through shared memory; a value
// longer than the array is cut.
template <size_t N>
void keepTrimmedText(const std::optional<std::string>& value, char (&field)[N]) {
    const std::string trimmed = trimmedText(value.value_or(""));
    const size_t length = std::min(trimmed.size(), N - 1);
    std::copy_n(trimmed.begin(), length, field);
    field[length] = '\0';
}

// The record that the child filled, with the caller's buffer kept: the child's buffer address
// means nothing here. Samples that the child decoded come back in its shared memory.
int takeParsedFile(const std::string& filename, const ParsedFile& parsed,
                   child_process::Outcome* outcome, Import::ImgFormat* volData) {
    char* const buffer = volData->buffer;
    *volData = parsed.record;
    volData->buffer = buffer;
    if (parsed.result != 1)
        return parsed.result;
    if (outcome->sharedMemoryLost) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return 0;
    }
    if (outcome->sharedMemory)
        volData->buffer = outcome->sharedMemory.release();
    return 1;
}

// Brings the stored values of slices.size() slices of valuesPerSlice values each into 16-bit
// samples at the record's buffer, which may hold those values, by the one map that each slice's
// rescale values and the values themselves call for, and gives the record the pixel format of
// those samples. Returns the bytes that the samples take.
size_t mapIntoRecord(const std::string& filename, const SampleFormat& format,
                     const char* storedValues, size_t valuesPerSlice,
                     const std::vector<SliceRescale>& slices, Import::ImgFormat* volData) {
    const size_t count = valuesPerSlice * slices.size();
    const MappedSamples mapped =
        mapToSixteenBits(format, storedValues, volData->buffer, valuesPerSlice, slices);
    printRealValueMap(mapped.map);
    reportNonFiniteSamples(filename, mapped.nonFinite);
    volData->nbitsalloc = 16;
    volData->nbitsstored = 16;
    volData->nhighbit = 15;
    volData->slope = static_cast<float>(mapped.map.slope);
    volData->intercept = static_cast<float>(mapped.map.intercept);
    volData->length = static_cast<uint32_t>(2 * count);
    if (count > 0) {
        volData->umin = std::min(volData->umin, mapped.smallest);
        volData->umax = std::max(volData->umax, mapped.largest);
    }
    return volData->length;
}

// The same for count stored values under the record's own rescale values.
size_t mapIntoRecord(const std::string& filename, const SampleFormat& format,
                     const char* storedValues, size_t count, Import::ImgFormat* volData) {
    return mapIntoRecord(filename, format, storedValues, count,
                         {{volData->slope, volData->intercept}}, volData);
}

// The rescale values of each slice of a series, as its header gives them.
std::vector<SliceRescale> rescalesOf(const std::vector<SliceHeader>& slices) {
    std::vector<SliceRescale> rescales;
    for (const SliceHeader& slice : slices)
        rescales.push_back({slice.slope, slice.intercept});
    return rescales;
}

// PET series give each slice a rescale of its own: only one map over the whole volume can bring
// their real values into the record's samples.
bool rescalesDiffer(const std::vector<SliceHeader>& slices) {
    return std::any_of(slices.begin(), slices.end(), [&](const SliceHeader& slice) {
        return slice.slope != slices.front().slope || slice.intercept != slices.front().intercept;
    });
}

// The report gives float samples the pixel format that the file stores them in, not the one
// that the library read their image with.
void takeFloatPixelFormat(gdcm::PixelFormat::ScalarType stype, HeaderReport* report) {
    report->nbitsalloc = floatBits(stype);
    report->nbitsstored = report->nbitsalloc;
    report->nhighbit = static_cast<uint16_t>(report->nbitsalloc - 1);
    report->pixelRepresentation = 0;
    report->stype = stype;
    report->scalar = gdcm::PixelFormat(stype).GetScalarTypeAsString();
}

// In the child: the float samples, mapped straight from the parsed element into the memory that
// the caller gets back.
bool readFloatSamples(Context& context, const std::string& filename, const gdcm::Image& image,
                      const FloatPixelData& floats, Import::ImgFormat* volData) {
    const gdcm::ByteValue* value = floats.samples.GetByteValue();
    if (value == nullptr || value->GetPointer() == nullptr) {
        std::cerr << "No Pixel Data in: " << filename << std::endl;
        return false;
    }
    const SampleFormat format{floats.stype, volData->nbitsalloc, volData->nbitsstored};
    const uint64_t expected = expectedByteCount(image, volData->nbitsalloc);
    if (!isLongEnough(filename, value->GetLength(), expected))
        return false;
    const size_t count = expected / storedValueBytes(format);
    volData->buffer = context.sharedMemory(2 * count);
    if (volData->buffer == nullptr) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return false;
    }
    mapIntoRecord(filename, format, value->GetPointer(), count, volData);
    return true;
}

// In the caller, after the child: the raw samples that the child located, read straight from
// the file into the record's buffer.
bool takeRawSamples(const std::string& filename, const RawSamples& raw,
                    Import::ImgFormat* volData) {
    GuardedMapping samples = readRawSamples(filename, raw, &volData->umin, &volData->umax);
    if (!samples)
        return false;
    volData->length = raw.length;
    volData->buffer = samples.data();
    if (needsRealValueMap(raw.format))
        samples.shrink(mapIntoRecord(filename, raw.format, volData->buffer,
                                     raw.expected / storedValueBytes(raw.format), volData));
    volData->buffer = samples.release();
    return true;
}

// Runs the library's image reader on the file, or on the copy of its header that stands in for
// it without its samples (headerWithoutSamples, read through stream), so that the samples are
// not read twice. False when the library could not read the image (reported).
bool readImage(Context& context, const std::string& filename,
               const std::string* headerWithoutSamples, std::istringstream* stream,
               gdcm::ImageReader* reader) {
    if (headerWithoutSamples != nullptr) {
        stream->str(*headerWithoutSamples);
        reader->SetStream(*stream);
    } else {
        reader->SetFileName(filename.c_str());
    }
    if (child_process::inLibrary(context, [&] { return reader->Read(); }))
        return true;
    std::cerr << "Could not read image from: " << filename << std::endl;
    return false;
}

// The header report of a series is its first slice's, as a volume of all its slices.
void stackSlices(size_t count, double sliceSpacing, HeaderReport* report) {
    report->numberOfDimensions = 3;
    report->dims[2] = static_cast<uint16_t>(count);
    report->space[2] = sliceSpacing;
}

} // namespace

int Import::DICOMImage(std::string& filename, ImgFormat* volData) {
    // The library's own diagnostics span several lines each and would bury the one-line
    // reports of this import, which names every failure itself.
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    const VolumeArgument argument = splitVolumeArgument(filename);
    if (!gdcm::System::FileExists(argument.path.c_str())) {
        std::cerr << filename << " does not exist on the system" << std::endl;
        return 0;
    }
    if (const char* resources = std::getenv("GDCM_RESOURCES_PATH")) {
        if (!gdcm::Global::GetInstance().Prepend(resources)) {
            std::cerr << "specified Resources Path is not valid: " << resources << std::endl;
            return 0;
        }
    }
    const int result = gdcm::System::FileIsDirectory(argument.path.c_str())
                           ? ImportFolder(argument.path, argument.series, volData)
                           : ImportFileIsolated(argument.path, volData);
    if (result == 1)
        LPS_ReorientImageVolume(volData);
    return result;
}

int Import::ImportFileIsolated(const std::string& filename, ImgFormat* volData) {
    std::string name = filename;
    ParsedFile parsed{0, *volData, RawSamples()};
    child_process::Outcome outcome = runIsolated(
        name,
        [&](Context& context) {
            parsed.result = ImportFile(context, name, &parsed.record, &parsed.rawSamples);
        },
        &parsed);
    if (outcome.ending != child_process::Ending::Finished)
        return 0;
    int result = takeParsedFile(name, parsed, &outcome, volData);
    if (result == 1 && parsed.rawSamples.inFile &&
        !takeRawSamples(name, parsed.rawSamples, volData))
        result = 0;
    return result;
}

int Import::ImportFolder(const std::string& folder, const std::optional<std::string>& series,
                         ImgFormat* volData) {
    std::cout << "A folder is processed ..." << std::endl;
    std::vector<SliceHeader> images;
    if (!scanFolder(folder, &images))
        return 0;
    std::optional<std::vector<SliceHeader>> slices = chooseSeries(folder, images, series);
    if (!slices)
        return 0;
    leaveOutSliceCopies(folder, &*slices);
    if (slices->size() == 1)
        return ImportFileIsolated(slices->front().file, volData);
    if (!slicesAgree(folder, *slices))
        return 0;
    const std::optional<double> spacing = orderSlices(folder, &*slices);
    if (!spacing)
        return 0;
    std::vector<std::string> files;
    for (const SliceHeader& slice : *slices)
        files.push_back(slice.file);
    ParsedFile parsed{0, *volData, RawSamples()};
    child_process::Outcome outcome = runIsolatedOverFiles(
        files, ImportStep::ReadImage,
        [&](Context& context) {
            parsed.result = ImportSeries(context, folder, *slices, *spacing, &parsed.record);
        },
        &parsed);
    if (outcome.ending != child_process::Ending::Finished)
        return 0;
    return takeParsedFile(folder, parsed, &outcome, volData);
}

int Import::ImportFile(Context& context, std::string& filename, ImgFormat* volData,
                       RawSamples* rawSamples) {
    enterStep(context, ImportStep::Parse);
    std::cout << "A file is processed ..." << std::endl;
    DicomHeader header;
    if (!ValidateMediaStorageIsImage(context, filename, &header))
        return 0;
    std::string series_desc_str;
    {
        const Running own(context, Code::Own);
        if (!header.seriesInstanceUid) {
            std::cerr << "No Series Instance UID in: " << filename << std::endl;
            return 0;
        }
        if (header.seriesDescription) {
            series_desc_str = *header.seriesDescription;
            std::cout << "Serie Description: " << series_desc_str << std::endl;
        }
        series_desc_str.clear();
    }
    std::string patient_name_str;
    std::string patient_code_str;
    std::string scalar;
    gdcm::PixelFormat::ScalarType stype = gdcm::PixelFormat::UNKNOWN;
    return ProcessOneFile(context, filename, header, series_desc_str, patient_name_str,
                          patient_code_str, scalar, stype, volData, rawSamples) != 0
               ? 1
               : 0;
}

bool Import::ValidateMediaStorageIsImage(Context& context, std::string& filename,
                                         DicomHeader* header) {
    const Running own(context, Code::Own);
    if (!readDicomHeader(context, filename, header)) {
        std::cerr << "Failed to read: " << filename << std::endl;
        return false;
    }
    if (header->mediaStorage.IsUndefined()) {
        std::cerr << "Unknown MediaStorage in: " << filename << std::endl;
        return false;
    }
    if (gdcm::MediaStorage::IsImage(header->mediaStorage))
        return true;
    std::cerr << "Not an image (SOP Class UID " << header->mediaStorage.GetString()
              << ") in: " << filename << std::endl;
    return false;
}

int Import::ProcessOneFile(Context& context, std::string& filename, const DicomHeader& header,
                           std::string& series_desc_str, std::string& patient_name_str,
                           std::string& patient_code_str, std::string& scalar,
                           gdcm::PixelFormat::ScalarType& stype, ImgFormat* volData,
                           RawSamples* rawSamples) {
    enterStep(context, ImportStep::ReadImage);
    std::istringstream withoutSamples;
    gdcm::ImageReader reader;
    const Running own(context, Code::Own);
    // Raw samples stay in the file for the caller to read: the image reader reads every other
    // byte of the file, so that the volume is never held twice.
    const FloatPixelData* floats = header.floatPixelData ? &*header.floatPixelData : nullptr;
    RawPixelData raw;
    const bool rawInFile = floats == nullptr && locateRawPixelData(filename, header, &raw);
    const std::string* headerWithoutSamples = rawInFile           ? &raw.withoutSamples
                                              : floats != nullptr ? &floats->imageWithoutSamples
                                                                  : nullptr;
    if (!readImage(context, filename, headerWithoutSamples, &withoutSamples, &reader))
        return 0;
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    const gdcm::Image& image = reader.GetImage();
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    if (!isValidPixelFormat(filename, format) || !fitsRecord(filename, image))
        return 0;

    HeaderReport report = readHeaderReport(image, ds);
    if (floats != nullptr)
        takeFloatPixelFormat(floats->stype, &report);
    printHeaderReport(report);
    takeGrid(report, volData);
    takePixelFormatAndRescale(report, volData);
    keepTrimmedText(header.modality, volData->modality);
    keepTrimmedText(header.frameOfReferenceUid, volData->frameuid);
    series_desc_str = report.seriesDescription.value_or(series_desc_str);
    patient_name_str = report.patientName.value_or(patient_name_str);
    patient_code_str = report.patientId.value_or(patient_code_str);
    stype = report.stype;
    scalar = report.scalar;

    if (!isSupportedPixelFormat(filename, format))
        return 0;
    if (floats != nullptr)
        return readFloatSamples(context, filename, image, *floats, volData) ? 1 : 0;
    if (rawInFile) {
        *rawSamples = {true,
                       raw.valueStart,
                       raw.length,
                       expectedByteCount(image, volData->nbitsalloc),
                       {stype, volData->nbitsalloc, volData->nbitsstored}};
        return 1;
    }
    if (!ReadPixelData(context, filename, header, image, ds, stype, volData->nbitsalloc,
                       volData->nbitsstored, &volData->length, &volData->buffer, &volData->umin,
                       &volData->umax))
        return 0;
    const SampleFormat sampleFormat{stype, volData->nbitsalloc, volData->nbitsstored};
    if (needsRealValueMap(sampleFormat)) {
        const size_t count =
            expectedByteCount(image, volData->nbitsalloc) / storedValueBytes(sampleFormat);
        context.shrinkSharedMemory(
            mapIntoRecord(filename, sampleFormat, volData->buffer, count, volData));
    }
    return 1;
}

int Import::ImportSeries(Context& context, const std::string& folder,
                         const std::vector<SliceHeader>& slices, double sliceSpacing,
                         ImgFormat* volData) {
    const Running own(context, Code::Own);
    enterFile(context, 0);
    const std::string& first = slices.front().file;
    DicomHeader header;
    if (!readDicomHeader(context, first, &header)) {
        std::cerr << "Failed to read: " << first << std::endl;
        return 0;
    }
    const FloatPixelData* floats = header.floatPixelData ? &*header.floatPixelData : nullptr;
    std::istringstream withoutSamples;
    gdcm::ImageReader reader;
    if (!readImage(context, first, floats != nullptr ? &floats->imageWithoutSamples : nullptr,
                   &withoutSamples, &reader))
        return 0;
    const gdcm::Image& image = reader.GetImage();
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    if (!isValidPixelFormat(first, format) || !fitsSeries(first, image, slices.size()))
        return 0;
    HeaderReport report = readHeaderReport(image, reader.GetFile().GetDataSet());
    if (floats != nullptr)
        takeFloatPixelFormat(floats->stype, &report);
    stackSlices(slices.size(), sliceSpacing, &report);
    if (report.seriesDescription)
        std::cout << "Serie Description: " << *report.seriesDescription << std::endl;
    printHeaderReport(report);
    takeGrid(report, volData);
    takePixelFormatAndRescale(report, volData);
    keepTrimmedText(header.modality, volData->modality);
    keepTrimmedText(header.frameOfReferenceUid, volData->frameuid);
    if (!isSupportedPixelFormat(first, format))
        return 0;
    const SliceLayout layout{
        report.dims[0], report.dims[1], {report.stype, report.nbitsalloc, report.nbitsstored}};
    const bool mapped = needsRealValueMap(layout.format) || rescalesDiffer(slices);
    if (mapped && layout.format.nbitsalloc == 8) {
        std::cerr << "Slices of 8 bits with rescale values of their own are not supported in: "
                  << folder << std::endl;
        return 0;
    }
    const size_t length = layout.bytes() * slices.size();
    char* samples = context.sharedMemory(length);
    if (samples == nullptr) {
        std::cerr << "Could not read image from: " << first << std::endl;
        return 0;
    }
    // Stored values that the map brings into samples afterwards leave the record's range alone.
    int32_t storedMin = 0;
    int32_t storedMax = 0;
    int32_t* umin = mapped ? &storedMin : &volData->umin;
    int32_t* umax = mapped ? &storedMax : &volData->umax;
    ProgressLine progress(STDERR_FILENO, "Reading the slices", slices.size());
    for (size_t i = 0; i < slices.size(); ++i) {
        enterFile(context, i);
        if (!readSliceSamples(context, slices[i].file, layout, samples + i * layout.bytes(), umin,
                              umax))
            return 0;
        progress.advance(i + 1);
    }
    volData->length = static_cast<uint32_t>(length);
    volData->buffer = samples;
    if (mapped)
        context.shrinkSharedMemory(mapIntoRecord(folder, layout.format, samples,
                                                 size_t{layout.columns} * layout.rows,
                                                 rescalesOf(slices), volData));
    return 1;
}

bool Import::ReadPixelData(Context& context, const std::string& filename, const DicomHeader& header,
                           const gdcm::Image& image, const gdcm::DataSet& ds,
                           gdcm::PixelFormat::ScalarType stype, uint16_t nbitsalloc,
                           uint16_t nbitsstored, uint32_t* len, char** buf, int32_t* umin,
                           int32_t* umax) {
    if (!ds.FindDataElement(kPixelData)) {
        std::cerr << "No Pixel Data in: " << filename << std::endl;
        return false;
    }
    const gdcm::DataElement& pixelData = ds.GetDataElement(kPixelData);
    if (!isPixelDataComplete(filename, image.GetTransferSyntax(), pixelData,
                             header.pixelDataValueStart))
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
    const SampleFormat format{stype, nbitsalloc, nbitsstored};
    char* samples = context.sharedMemory(length);
    if (samples == nullptr) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return false;
    }
    if (isRaw) {
        const unsigned char* source = reinterpret_cast<const unsigned char*>(raw->GetPointer());
        convertSamples(format, source, length, samples, umin, umax);
    } else {
        if (!child_process::inLibrary(context, [&] { return image.GetBuffer(samples); })) {
            std::cerr << "Could not decode Pixel Data of: " << filename << std::endl;
            return false;
        }
        mendBigEndianWords(image, nbitsalloc, samples, length);
        const unsigned char* decoded = reinterpret_cast<const unsigned char*>(samples);
        convertSamples(format, decoded, length, samples, umin, umax);
    }
    *len = static_cast<uint32_t>(length);
    *buf = samples;
    return true;
}

bool Import::LPS_ReorientImageVolume(ImgFormat* volData) {
    turnNegativeSpacings(volData->space, volData->dircos);
    placeSamplesAsStored(volData->origin, volData->dircos, volData->first, volData->axes);
    reorientToLps(volData->dims, volData->space, volData->dircos, volData->first, volData->axes,
                  volData->nbitsalloc, volData->buffer);
    return true;
}
