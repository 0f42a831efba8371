/*
 * Imports a DICOM file or one series of a folder into the caller's record, returning 0 when the
 * path or the resources folder is not usable. The argument is split first, since the existence and
 * folder tests need the bare path without the series.
 */
#include "dicom/importDicom.h"

#include <cstdlib>
#include <iostream>

#include <gdcmGlobal.h>
#include <gdcmSystem.h>
#include <gdcmTrace.h>

#include "dicom/fileImport.h"
#include "dicom/lpsReorientation.h"
#include "dicom/seriesImport.h"
#include "dicom/volumeArgument.h"

int Import::DICOMImage(std::string& filename, ImgFormat* volData) {
    // The library's own diagnostics span several lines each and would bury the one-line
    // reports of this import, which names every failure itself.
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    const VolumeArgument argument = splitVolumeArgument(filename);
    if (!gdcm::System::FileExists(argument.path.c_str())) {
        std::cerr << filename << " does not exist on the system" << std::endl;
        return 0;
    }
    // The extra resources folder is optional, but one that is set and unusable ends the import
    // before any data is read.
    if (const char* resources = std::getenv("GDCM_RESOURCES_PATH")) {
        if (!gdcm::Global::GetInstance().Prepend(resources)) {
            std::cerr << "specified Resources Path is not valid: " << resources << std::endl;
            return 0;
        }
    }
    const int result = gdcm::System::FileIsDirectory(argument.path.c_str())
                           ? importFolder(isolation_, argument.path, argument.series, volData)
                           : importFile(isolation_, argument.path, volData);
    // Reorientation moves samples in the buffer, so it runs just after a result of 1.
    if (result == 1)
        reorientRecordToLps(volData);
    return result;
}
