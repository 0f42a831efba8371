#pragma once

#include "dicom/importDicom.h"

#include <optional>
#include <string>

// The console phase that the viewer and quorlyn-snapshot start with: the reference volume and
// then the floating volume imported into their records, each record's value range preset
// first, with the import's reports on the console.  The path of the volume that cannot be
// imported, after the line "<path> Cannot be imported!" on standard output; the floating
// volume is not touched when the reference fails.  Nothing when both were imported.
std::optional<std::string> importVolumePair(const std::string& referencePath,
                                            const std::string& floatingPath,
                                            Import::ImgFormat* reference,
                                            Import::ImgFormat* floating);
