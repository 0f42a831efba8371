/*
 * Splits an argument at its last '@' into folder and series, so "scans@a@b" gives "scans@a" and
 * "b"; an existing path, or one whose front is no directory, stays whole.
 */
#include "dicom/volumeArgument.h"

#include <gdcmSystem.h>

VolumeArgument splitVolumeArgument(const std::string& argument) {
    if (gdcm::System::FileExists(argument.c_str()))
        return {argument, std::nullopt};
    const size_t at = argument.rfind('@');
    if (at == std::string::npos || at == 0)
        return {argument, std::nullopt};
    const std::string folder = argument.substr(0, at);
    if (!gdcm::System::FileIsDirectory(folder.c_str()))
        return {argument, std::nullopt};
    return {folder, argument.substr(at + 1)};
}
