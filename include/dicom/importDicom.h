#pragma once

#include <string>

#include "dicom/importIsolation.h"
#include "volume/volumeRecord.h"

// Imports a volume into a volume record, reports its header on the console and reorients its
// samples towards LPS. The volume is one DICOM file that holds it whole (a multi-frame image,
// fileImport), or a folder of single-frame slices (FOLDER@SERIES names one series of several,
// seriesImport).
//
// The import runs as a pipeline: the header is parsed once (dicomHeader), the library
// interprets the image and its header report is printed and taken into the record
// (imageDescription), the samples are read one of three ways (imageSamples, rawPixelData) and
// converted (sampleConversion, realValueMap), and finally reoriented (lpsReorientation).
// Everything up to the samples runs in a child process (importIsolation), so that a damaged file
// that crashes the library only fails the import; the child hands the record back with its
// samples (childRecord).
class Import {
  public:
    // The record an import fills (volume/volumeRecord.h).
    using ImgFormat = VolumeRecord;

    // The import as the viewer runs it.
    Import() = default;
    // An import whose children run as isolation says (tests, benchmarks, fuzzing).
    explicit Import(const ImportIsolation& isolation) : isolation_(isolation) {}

    // 1 when the file or folder was imported and reoriented, 0 on failure (already reported).
    int DICOMImage(std::string& filename, ImgFormat* volData);

  private:
    ImportIsolation isolation_;
};
