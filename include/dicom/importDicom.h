#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gdcmDataSet.h>
#include <gdcmImage.h>
#include <gdcmPixelFormat.h>

#include "dicom/dicomHeader.h"
#include "dicom/folderScan.h"
#include "dicom/rawPixelData.h"
#include "platform/childProcess.h"
#include "volume/volumeRecord.h"

// Imports a volume into a volume record, reports its header on the console and reorients its
// samples towards LPS. The volume is one DICOM file that holds it whole (a multi-frame image),
// or a folder of single-frame slices (FOLDER@SERIES names one series of several).
//
// The import runs as a pipeline: the header is parsed once (dicomHeader), the library
// interprets the image and its header report is printed (headerReport), the samples are read,
// raw from the file (rawPixelData) or decoded by the library, and converted (sampleConversion),
// and finally reoriented (lpsReorientation). Everything up to the samples runs in a child
// process (importIsolation), so that a damaged file that crashes the library only fails the
// import. A folder's headers are scanned (folderScan), its images grouped into series
// (seriesGrouping), the slices checked (seriesConsistency) and ordered (sliceOrder), and the
// first slice's header report and every slice's samples (sliceSamples) read in one more child.
class Import {
  public:
    // The record an import fills (volume/volumeRecord.h).
    using ImgFormat = VolumeRecord;

    Import() = default;
    ~Import() = default;

    // 1 when the file or folder was imported and reoriented, 0 on failure (already reported).
    int DICOMImage(std::string& filename, ImgFormat* volData);

  private:
    // Unit tests reach the private steps through this class (tests/unit/import_access.h).
    friend class ImportTestAccess;

    // The steps that run in the child receive its context. rawSamples receives where the raw
    // samples lie when they are left in the file for the caller to read; the record then holds
    // no samples yet.
    int ImportFile(child_process::Context& context, std::string& filename, ImgFormat* volData,
                   RawSamples* rawSamples);
    // The import of one file, parsed in a child process.
    int ImportFileIsolated(const std::string& filename, ImgFormat* volData);
    // The series of a folder that series names, or its only one; a series of one file is
    // imported as that file.
    int ImportFolder(const std::string& folder, const std::optional<std::string>& series,
                     ImgFormat* volData);
    // The slices in their order, sliceSpacing apart: the first slice's header report, with the
    // slice count and spacing of the whole stack, and every slice's samples.
    // Slices whose rescale values differ, and 32-bit and float slices, are brought into 16-bit
    // samples by one map over the whole volume.
    int ImportSeries(child_process::Context& context, const std::string& folder,
                     const std::vector<SliceHeader>& slices, double sliceSpacing,
                     ImgFormat* volData);
    // Parses the file's header into *header, the one parse that the later steps take.
    bool ValidateMediaStorageIsImage(child_process::Context& context, std::string& filename,
                                     DicomHeader* header);
    int ProcessOneFile(child_process::Context& context, std::string& filename,
                       const DicomHeader& header, std::string& series_desc_str,
                       std::string& patient_name_str, std::string& patient_code_str,
                       std::string& scalar, gdcm::PixelFormat::ScalarType& stype,
                       ImgFormat* volData, RawSamples* rawSamples);
    // false when the samples cannot be converted (already reported, naming the file).
    bool ReadPixelData(child_process::Context& context, const std::string& filename,
                       const DicomHeader& header, const gdcm::Image& image, const gdcm::DataSet& ds,
                       gdcm::PixelFormat::ScalarType stype, uint16_t nbitsalloc,
                       uint16_t nbitsstored, uint32_t* len, char** buf, int32_t* umin,
                       int32_t* umax);
    bool LPS_ReorientImageVolume(ImgFormat* volData);
};
