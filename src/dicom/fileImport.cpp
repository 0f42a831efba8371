#include "dicom/fileImport.h"

#include <iostream>

#include "dicom/childRecord.h"
#include "dicom/dicomHeader.h"
#include "dicom/imageDescription.h"
#include "dicom/imageSamples.h"
#include "dicom/pixelDataChecks.h"
#include "dicom/rawPixelData.h"
#include "dicom/recordValueMap.h"
#include "platform/guardedMapping.h"

namespace {

using child_process::Code;
using child_process::Context;
using child_process::Running;

// Parses the file's header into *header, the one parse that the later steps take, and checks
// that it holds an image of one series.
bool readImageHeader(Context& context, const std::string& filename, DicomHeader* header) {
    const Running own(context, Code::Own);
    if (!readDicomHeader(context, filename, header)) {
        std::cerr << "Failed to read: " << filename << std::endl;
        return false;
    }
    if (header->mediaStorage.IsUndefined()) {
        std::cerr << "Unknown MediaStorage in: " << filename << std::endl;
        return false;
    }
    if (!gdcm::MediaStorage::IsImage(header->mediaStorage)) {
        std::cerr << "Not an image (SOP Class UID " << header->mediaStorage.GetString()
                  << ") in: " << filename << std::endl;
        return false;
    }
    if (!header->seriesInstanceUid) {
        std::cerr << "No Series Instance UID in: " << filename << std::endl;
        return false;
    }
    if (header->seriesDescription)
        std::cout << "Serie Description: " << *header->seriesDescription << std::endl;
    return true;
}

// Samples that go into the memory handed back with the record, which becomes its buffer.
SampleMemory handedBackWith(ChildHandBack& handBack, VolumeRecord* record) {
    return [&handBack, record](uint64_t length) {
        record->buffer = recordSamples(handBack, length);
        record->length = static_cast<uint32_t>(length);
        return SampleDestination{record->buffer, length};
    };
}

// 32-bit and float samples come into 16 bits by one map over the volume, in place.
void mapIfNeeded(const std::string& filename, const SampleFormat& format, uint64_t expected,
                 ChildHandBack& handBack, VolumeRecord* record) {
    if (needsRealValueMap(format))
        handBack.keepSamples(mapIntoRecord(filename, format, record->buffer,
                                           expected / storedValueBytes(format), record));
}

// The samples of the image that the reading holds, read in the child: float ones, or those that
// only the library's reading gives.
bool readSamplesInChild(Context& context, const std::string& filename, const DicomHeader& header,
                        const ImageReading& reading, const SampleFormat& format,
                        ChildHandBack& handBack, VolumeRecord* record) {
    const uint64_t expected = expectedByteCount(reading.image(), format.nbitsalloc);
    const SampleMemory memory = handedBackWith(handBack, record);
    if (header.floatPixelData) {
        if (!copyFloatSamples(filename, *header.floatPixelData, expected, memory))
            return false;
    } else {
        const gdcm::DataElement* pixelData = pixelDataOf(filename, reading.dataSet());
        if (pixelData == nullptr ||
            !isPixelDataComplete(filename, reading.image().GetTransferSyntax(), *pixelData,
                                 header.pixelDataValueStart) ||
            !readLibrarySamples(context, filename, reading.image(), *pixelData, format, expected,
                                memory, &record->umin, &record->umax))
            return false;
    }
    mapIfNeeded(filename, format, expected, handBack, record);
    return true;
}

// In the child: the file's header, its image described into the record, and its samples, which
// stay in the file for the caller to read when they are raw ones (child->rawSamples).
int importInChild(Context& context, const std::string& filename, ChildHandBack& handBack,
                  ChildRecord* child) {
    enterStep(context, ImportStep::Parse);
    std::cout << "A file is processed ..." << std::endl;
    DicomHeader header;
    if (!readImageHeader(context, filename, &header))
        return 0;
    enterStep(context, ImportStep::ReadImage);
    ImageReading reading;
    const Running own(context, Code::Own);
    // The image reader reads every other byte of the file, so that the volume is never held
    // twice.
    RawPixelData raw;
    const bool rawInFile = !header.floatPixelData && locateRawPixelData(filename, header, &raw);
    const std::string* withoutSamples = rawInFile ? &raw.withoutSamples
                                        : header.floatPixelData
                                            ? &header.floatPixelData->imageWithoutSamples
                                            : nullptr;
    SampleFormat format;
    if (!reading.read(context, filename, withoutSamples) ||
        !describeImage(filename, header, reading, nullptr, &child->record, &format))
        return 0;
    if (rawInFile) {
        const uint64_t expected = expectedByteCount(reading.image(), format.nbitsalloc);
        child->rawSamples = {true, raw.valueStart, raw.length, expected, format};
        return 1;
    }
    return readSamplesInChild(context, filename, header, reading, format, handBack, &child->record)
               ? 1
               : 0;
}

// In the caller, after the child: the raw samples that the child located, read straight from
// the file into the record's buffer.
bool takeRawSamples(const std::string& filename, const RawSamples& raw, VolumeRecord* record) {
    GuardedMapping samples = readRawSamples(filename, raw, &record->umin, &record->umax);
    if (!samples)
        return false;
    record->length = raw.length;
    record->buffer = samples.data();
    if (needsRealValueMap(raw.format))
        samples.shrink(mapIntoRecord(filename, raw.format, record->buffer,
                                     raw.expected / storedValueBytes(raw.format), record));
    record->buffer = samples.release();
    return true;
}

} // namespace

int importFile(const ImportIsolation& isolation, const std::string& filename,
               VolumeRecord* record) {
    ChildRecord child{0, *record, RawSamples()};
    child.record.buffer = nullptr;
    child_process::Outcome outcome = runIsolated(isolation, filename, [&](Context& context) {
        ChildHandBack handBack(context);
        child.result = importInChild(context, filename, handBack, &child);
        const Running own(context, Code::Own);
        handBackRecord(handBack, child);
    });
    if (outcome.ending != child_process::Ending::Finished)
        return 0;
    RawSamples raw;
    int result = takeChildRecord(filename, &outcome, record, &raw);
    if (result == 1 && raw.inFile && !takeRawSamples(filename, raw, record))
        result = 0;
    return result;
}
