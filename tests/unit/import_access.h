#pragma once

#include "dicom/importDicom.h"

// The import's private steps, for tests that exercise one step on a record built in memory.
class ImportTestAccess {
  public:
    static bool reorient(Import::ImgFormat* volData) {
        Import load;
        return load.LPS_ReorientImageVolume(volData);
    }
};
