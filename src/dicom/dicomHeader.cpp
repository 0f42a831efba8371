#include "dicom/dicomHeader.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmFile.h>
#include <gdcmReader.h>

#include "dicom/pixelDataTag.h"

namespace {

const gdcm::Tag kSeriesDescription(0x0008, 0x103e);
const gdcm::Tag kSeriesInstanceUid(0x0020, 0x000e);
const gdcm::Tag kFrameOfReferenceUid(0x0020, 0x0052);
const gdcm::Tag kModality(0x0008, 0x0060);

bool readUpToPixelData(child_process::Context& context, gdcm::Reader& reader,
                       const std::string& filename) {
    reader.SetFileName(filename.c_str());
    const std::set<gdcm::Tag> skipped{kPixelData};
    return child_process::inLibrary(context,
                                    [&] { return reader.ReadUpToTag(kPixelData, skipped); });
}

// The parse up to Pixel Data ends at the first element whose tag is not below it. In a damaged
// file that can be a garbled tag halfway through the header, and whatever follows it, the
// Series Instance UID say, would then seem absent.
bool stoppedBeforePixelData(const gdcm::Reader& reader) {
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    return !ds.IsEmpty() && kPixelData < ds.GetDES().rbegin()->GetTag();
}

// The stream of the parse up to Pixel Data stands right after that element's header.
std::optional<uint64_t> valueStartOf(const gdcm::Reader& reader) {
    const size_t position = reader.GetStreamCurrentPosition();
    if (position == static_cast<size_t>(-1))
        return std::nullopt;
    return position;
}

// The library cannot skip a Pixel Data value of more than a few KiB inside a deflated data set:
// the parse up to it fails there, on any real image, and only the whole file's parse reads it.
bool isDeflated(const gdcm::Reader& reader) {
    return reader.GetFile().GetHeader().GetDataSetTransferSyntax() ==
           gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
}

// The parser of the header; the whole file's when the parse up to Pixel Data stopped short or
// could not skip it.
std::unique_ptr<gdcm::Reader> parse(child_process::Context& context, const std::string& filename,
                                    std::optional<uint64_t>* valueStart) {
    auto reader = std::make_unique<gdcm::Reader>();
    const bool readUpTo = readUpToPixelData(context, *reader, filename);
    if (!readUpTo && !isDeflated(*reader))
        return nullptr;
    if (readUpTo && !stoppedBeforePixelData(*reader)) {
        *valueStart = valueStartOf(*reader);
        return reader;
    }
    const bool parsed = child_process::inLibrary(context, [&] {
        reader = std::make_unique<gdcm::Reader>();
        reader->SetFileName(filename.c_str());
        return reader->Read();
    });
    return parsed ? std::move(reader) : nullptr;
}

} // namespace

bool readDicomHeader(child_process::Context& context, const std::string& filename,
                     DicomHeader* header) {
    const std::unique_ptr<gdcm::Reader> reader =
        parse(context, filename, &header->pixelDataValueStart);
    if (reader == nullptr)
        return false;
    const gdcm::File& file = reader->GetFile();
    child_process::inLibrary(context, [&] { return header->mediaStorage.SetFromFile(file); });
    child_process::inLibrary(context, [&] {
        header->floatPixelData = findFloatPixelData(file);
        return true;
    });
    if (header->floatPixelData)
        header->mediaStorage = header->floatPixelData->imageClass;
    header->transferSyntax = file.GetHeader().GetDataSetTransferSyntax();
    header->seriesInstanceUid = textOf(file.GetDataSet(), kSeriesInstanceUid);
    header->seriesDescription = textOf(file.GetDataSet(), kSeriesDescription);
    header->frameOfReferenceUid = textOf(file.GetDataSet(), kFrameOfReferenceUid);
    header->modality = textOf(file.GetDataSet(), kModality);
    return true;
}

std::optional<std::string> textOf(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    if (!ds.FindDataElement(tag))
        return std::nullopt;
    const gdcm::DataElement& element = ds.GetDataElement(tag);
    const gdcm::ByteValue* value = element.GetByteValue();
    if (element.IsEmpty() || value == nullptr || value->GetPointer() == nullptr)
        return std::nullopt;
    const uint32_t length = std::min<uint32_t>(element.GetVL(), value->GetLength());
    if (length == 0)
        return std::nullopt;
    return std::string(value->GetPointer(), length);
}
