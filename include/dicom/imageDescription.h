#pragma once

#include <cstddef>
#include <sstream>
#include <string>

#include <gdcmDataSet.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include "dicom/dicomHeader.h"
#include "dicom/sampleConversion.h"
#include "platform/childProcess.h"
#include "volume/volumeRecord.h"

// The step that a file and the first slice of a series share: the library reads the image, its
// header report is checked and printed, and the record takes it.

// The library's reading of a file's image.
class ImageReading {
  public:
    // Reads the image of the file, or of bytesWithoutSamples, a copy of its header that stands in
    // for it without its samples (rawPixelData, floatPixelData), so that the samples are not read
    // twice; nullptr reads the whole file. False when the library could not read the image
    // (reported, naming the file).
    bool read(child_process::Context& context, const std::string& filename,
              const std::string* bytesWithoutSamples);

    const gdcm::Image& image() const { return reader_.GetImage(); }
    const gdcm::DataSet& dataSet() const { return reader_.GetFile().GetDataSet(); }

  private:
    std::istringstream withoutSamples_;
    gdcm::ImageReader reader_;
};

// The slices of a series that the image is the first of: their count and spacing make the
// volume that the report shows and the record takes.
struct SliceStack {
    size_t count;
    double spacing;
};

// Checks that the record can hold the image, prints its header report (a series' with the
// series description first) and fills the record's grid, pixel format, rescale values and texts;
// format receives how the samples are stored. stack is nullptr for the image of one file. False
// when the record cannot hold the image (reported, naming the file); the record then holds what
// was taken before the check that failed.
bool describeImage(const std::string& filename, const DicomHeader& header,
                   const ImageReading& reading, const SliceStack* stack, VolumeRecord* record,
                   SampleFormat* format);
