#include "dicom/folderScan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include <gdcmCommand.h>
#include <gdcmDirectory.h>
#include <gdcmFileNameEvent.h>
#include <gdcmMediaStorage.h>
#include <gdcmScanner.h>
#include <gdcmTag.h>
#include <unistd.h>

#include "base/progressLine.h"
#include "dicom/dicomText.h"
#include "dicom/importIsolation.h"
#include "platform/bytePacking.h"

namespace {

// The elements read from each file, in the order in which they travel back from the child.
const gdcm::Tag kTags[] = {
    {0x0002, 0x0002}, // Media Storage SOP Class UID
    {0x0008, 0x0016}, // SOP Class UID
    {0x0008, 0x0060}, // Modality
    {0x0008, 0x103e}, // Series Description
    {0x0020, 0x000e}, // Series Instance UID
    {0x0020, 0x0011}, // Series Number
    {0x0020, 0x0032}, // Image Position (Patient)
    {0x0020, 0x0037}, // Image Orientation (Patient)
    {0x0028, 0x0002}, // Samples per Pixel
    {0x0028, 0x0004}, // Photometric Interpretation
    {0x0028, 0x0008}, // Number of Frames
    {0x0028, 0x0010}, // Rows
    {0x0028, 0x0011}, // Columns
    {0x0028, 0x0100}, // Bits Allocated
    {0x0028, 0x0101}, // Bits Stored
    {0x0028, 0x0102}, // High Bit
    {0x0028, 0x0103}, // Pixel Representation
    {0x0028, 0x1052}, // Rescale Intercept
    {0x0028, 0x1053}, // Rescale Slope
};
const size_t kTagCount = sizeof kTags / sizeof kTags[0];

enum TagIndex : size_t {
    kMediaStorageSopClass,
    kSopClass,
    kModality,
    kSeriesDescription,
    kSeriesInstanceUid,
    kSeriesNumber,
    kPosition,
    kOrientation,
    kSamplesPerPixel,
    kPhotometric,
    kFrames,
    kRows,
    kColumns,
    kBitsAllocated,
    kBitsStored,
    kHighBit,
    kPixelRepresentation,
    kRescaleIntercept,
    kRescaleSlope,
};

// The values that one file holds, indexed as kTags; absent ones are empty.
using ScannedValues = std::array<std::optional<std::string>, kTagCount>;

// The scan's result travels from the child as bytes: for each file that parsed, its index and
// then every value, whether it is present and its text.
std::string serialize(const gdcm::Scanner& scanner, const std::vector<std::string>& files) {
    ByteWriter bytes;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!scanner.IsKey(files[i].c_str()))
            continue;
        bytes.value(static_cast<uint32_t>(i));
        for (const gdcm::Tag& tag : kTags) {
            const char* value = scanner.GetValue(files[i].c_str(), tag);
            bytes.value(value != nullptr);
            bytes.text(value != nullptr ? value : "");
        }
    }
    return bytes.bytes();
}

std::map<size_t, ScannedValues> deserialize(const char* data, size_t length) {
    std::map<size_t, ScannedValues> files;
    ByteReader reader(data, length);
    uint32_t index;
    while (!reader.done() && reader.value(&index)) {
        ScannedValues& values = files[index];
        for (std::optional<std::string>& value : values) {
            bool present = false;
            std::string text;
            if (!reader.value(&present) || !reader.text(&text))
                return files;
            if (present)
                value = text;
        }
    }
    return files;
}

// Marks the file that the scanner reaches next, and shows how far it has come.
class ScanProgress {
  public:
    ScanProgress(child_process::Context& context, const std::string& folder, size_t total)
        : context_(context), line_(STDERR_FILENO, "Reading the headers in " + folder, total) {}

    void fileDone() {
        ++done_;
        enterFile(context_, done_);
        const child_process::Running own(context_, child_process::Code::Own);
        line_.advance(done_);
    }

  private:
    child_process::Context& context_;
    ProgressLine line_;
    size_t done_ = 0;
};

std::string scanInChild(child_process::Context& context, const std::string& folder,
                        const std::vector<std::string>& files) {
    gdcm::Scanner scanner;
    for (const gdcm::Tag& tag : kTags)
        scanner.AddTag(tag);
    ScanProgress progress(context, folder, files.size());
    gdcm::SmartPointer<gdcm::SimpleMemberCommand<ScanProgress>> watcher =
        gdcm::SimpleMemberCommand<ScanProgress>::New();
    watcher->SetCallbackFunction(&progress, &ScanProgress::fileDone);
    scanner.AddObserver(gdcm::FileNameEvent(), watcher);
    enterFile(context, 0);
    child_process::inLibrary(context, [&] { return scanner.Scan(files); });
    const child_process::Running own(context, child_process::Code::Own);
    return serialize(scanner, files);
}

// The numbers of a multi-valued text, separated by backslashes; nothing when any of them is not
// a number or their count is not N.
template <size_t N> std::optional<std::array<double, N>> numbers(const std::string& text) {
    std::array<double, N> values{};
    size_t start = 0;
    for (size_t i = 0; i < N; ++i) {
        const size_t end = std::min(text.find('\\', start), text.size());
        const std::string part = trimmedText(text.substr(start, end - start));
        char* stop = nullptr;
        values[i] = std::strtod(part.c_str(), &stop);
        if (part.empty() || *stop != '\0' || !std::isfinite(values[i]))
            return std::nullopt;
        if ((i + 1 < N) != (end < text.size()))
            return std::nullopt;
        start = end + 1;
    }
    return values;
}

uint32_t wholeNumber(const std::optional<std::string>& text, uint32_t otherwise) {
    if (!text)
        return otherwise;
    const std::optional<std::array<double, 1>> value = numbers<1>(*text);
    if (!value || (*value)[0] < 0 || (*value)[0] > 4294967295.0)
        return otherwise;
    return static_cast<uint32_t>((*value)[0]);
}

double realNumber(const std::optional<std::string>& text, double otherwise) {
    const std::optional<std::array<double, 1>> value = text ? numbers<1>(*text) : std::nullopt;
    return value ? (*value)[0] : otherwise;
}

std::string textOr(const std::optional<std::string>& text) {
    return text ? trimmedText(*text) : std::string();
}

// DICOMDIR files and objects without pixels (reports, presentation states) name a SOP class
// that holds no image; a file that names none is no image the viewer can place either.
bool isImage(const ScannedValues& values) {
    const std::string sopClass = textOr(values[kSopClass]).empty()
                                     ? textOr(values[kMediaStorageSopClass])
                                     : textOr(values[kSopClass]);
    if (sopClass.empty())
        return false;
    return gdcm::MediaStorage::IsImage(gdcm::MediaStorage::GetMSType(sopClass.c_str()));
}

SliceHeader sliceHeader(const std::string& file, const ScannedValues& v) {
    SliceHeader h;
    h.file = file;
    h.seriesInstanceUid = textOr(v[kSeriesInstanceUid]);
    h.seriesNumber = textOr(v[kSeriesNumber]);
    h.modality = textOr(v[kModality]);
    h.seriesDescription = textOr(v[kSeriesDescription]);
    if (v[kPosition])
        h.position = numbers<3>(*v[kPosition]);
    if (v[kOrientation])
        h.orientation = numbers<6>(*v[kOrientation]);
    h.rows = wholeNumber(v[kRows], 0);
    h.columns = wholeNumber(v[kColumns], 0);
    h.frames = wholeNumber(v[kFrames], 1);
    h.samplesPerPixel = wholeNumber(v[kSamplesPerPixel], 1);
    h.bitsAllocated = wholeNumber(v[kBitsAllocated], 0);
    h.bitsStored = wholeNumber(v[kBitsStored], 0);
    h.highBit = wholeNumber(v[kHighBit], 0);
    h.pixelRepresentation = wholeNumber(v[kPixelRepresentation], 0);
    h.photometric = textOr(v[kPhotometric]);
    h.slope = realNumber(v[kRescaleSlope], 1);
    h.intercept = realNumber(v[kRescaleIntercept], 0);
    return h;
}

// Each file once, by its shortest path: the library follows links into folders, so a link
// back into the folder lists the same files again under longer paths, as deep as the system
// lets a path run through links.
std::vector<std::string> filesIn(const std::string& folder) {
    gdcm::Directory directory;
    directory.Load(folder, true);
    std::map<std::string, std::string> shortestPathOf;
    for (const std::string& file : directory.GetFilenames()) {
        std::error_code unresolved;
        std::string real = std::filesystem::canonical(file, unresolved).string();
        if (unresolved)
            real = file;
        const auto [known, added] = shortestPathOf.emplace(real, file);
        if (!added && file.size() < known->second.size())
            known->second = file;
    }
    std::vector<std::string> files;
    for (const auto& [real, file] : shortestPathOf)
        files.push_back(file);
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

bool scanFolder(const ImportIsolation& isolation, const std::string& folder,
                std::vector<SliceHeader>* images) {
    const std::vector<std::string> files = filesIn(folder);
    const child_process::Outcome outcome = runIsolatedOverFiles(
        isolation, files, ImportStep::Parse, [&](child_process::Context& context) {
            const std::string bytes = scanInChild(context, folder, files);
            context.handBack({{bytes.data(), bytes.size()}});
        });
    if (outcome.ending != child_process::Ending::Finished)
        return false;
    if (!outcome.handedBack) {
        std::cerr << "Could not read the headers of the files in: " << folder << std::endl;
        return false;
    }
    const GuardedMapping& bytes = outcome.handedBack;
    for (const auto& [index, values] : deserialize(bytes.data(), bytes.length())) {
        if (index >= files.size() || !isImage(values))
            continue;
        SliceHeader header = sliceHeader(files[index], values);
        if (header.seriesInstanceUid.empty()) {
            std::cerr << "No Series Instance UID in: " << header.file << std::endl;
            continue;
        }
        images->push_back(std::move(header));
    }
    return true;
}
