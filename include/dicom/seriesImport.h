#pragma once

#include <optional>
#include <string>

#include "dicom/importIsolation.h"
#include "volume/volumeRecord.h"

// Imports the series of a folder that series names, or its only one, into the record, not yet
// reoriented: the folder's headers are scanned (folderScan), its images grouped into series
// (seriesGrouping), the slices checked (seriesConsistency) and ordered (sliceOrder), and then,
// in one child process run as isolation says, the first slice's image described as a volume of
// all the slices and every slice's samples read (sliceSamples). Slices whose rescale values
// differ, and 32-bit and float slices, are brought into 16-bit samples by one map over the whole
// volume. A series of one file is imported as that file. 1 when the series was imported, 0 on
// failure (already reported).
int importFolder(const ImportIsolation& isolation, const std::string& folder,
                 const std::optional<std::string>& series, VolumeRecord* record);
