#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gdcmDataSet.h>
#include <gdcmMediaStorage.h>
#include <gdcmTag.h>
#include <gdcmTransferSyntax.h>

#include "dicom/floatPixelData.h"
#include "platform/childProcess.h"

// What one parse of a file's header tells the later steps of its import: whether it holds an
// image, the elements checked before the image is read, and where its samples begin.
struct DicomHeader {
    gdcm::MediaStorage mediaStorage;     // undefined when the library cannot tell
    gdcm::TransferSyntax transferSyntax; // of the data set
    std::optional<std::string> seriesInstanceUid;
    std::optional<std::string> seriesDescription;
    std::optional<std::string> frameOfReferenceUid;
    std::optional<std::string> modality;
    // Where the value of the Pixel Data element begins in the file, when the parse stopped
    // right in front of it.
    std::optional<uint64_t> pixelDataValueStart;
    // Float samples in place of Pixel Data; the media storage is then the class that the
    // library reads their image as.
    std::optional<FloatPixelData> floatPixelData;
};

// Parses the file up to its Pixel Data element, which it leaves unread, so that the parse stays
// cheap for a large volume; the whole file is parsed when that parse stopped short of the
// element. False when the file does not parse.
bool readDicomHeader(child_process::Context& context, const std::string& filename,
                     DicomHeader* header);

// The element's text, exactly as many bytes as its value holds. An element without a value
// counts as absent: the library gives no value pointer for it.
std::optional<std::string> textOf(const gdcm::DataSet& ds, const gdcm::Tag& tag);
