#pragma once

#include "dicom/lpsReorientation.h"
#include "volume/volumeRecord.h"

// The import's steps, for tests that exercise one step on a record built in memory.
class ImportTestAccess {
  public:
    static bool reorient(VolumeRecord* volData) {
        reorientRecordToLps(volData);
        return true;
    }
};
