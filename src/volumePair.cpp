/*
 * Imports the reference and then the floating volume through one importer, and returns the path of
 * the first that fails, or nothing when both succeed. After a failed reference the floating path
 * is not tried; after a failed floating volume the reference's record stays filled.
 */
#include "volumePair.h"

#include <iostream>

namespace {

bool imported(Import& load, std::string path, Import::ImgFormat* record) {
    PresetValueRange(record);
    if (load.DICOMImage(path, record) == 0) {
        std::cout << path << " Cannot be imported!" << std::endl;
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> importVolumePair(const std::string& referencePath,
                                            const std::string& floatingPath,
                                            Import::ImgFormat* reference,
                                            Import::ImgFormat* floating) {
    Import load;
    if (!imported(load, referencePath, reference)) {
        return referencePath;
    }
    if (!imported(load, floatingPath, floating)) {
        return floatingPath;
    }
    return std::nullopt;
}
