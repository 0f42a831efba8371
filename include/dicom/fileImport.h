#pragma once

#include <string>

#include "dicom/importIsolation.h"
#include "volume/volumeRecord.h"

// Imports one file that holds a whole volume into the record, not yet reoriented: its header is
// parsed and checked, its image described and its samples read in a child process run as
// isolation says. Raw little-endian samples that the child located are read here instead,
// straight from the file into the record's buffer, so that the volume is never held twice.
// 1 when the file was imported, 0 on failure (already reported).
int importFile(const ImportIsolation& isolation, const std::string& filename, VolumeRecord* record);
