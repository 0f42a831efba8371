/*
 * Finds pixel data stored as floats or doubles and prepares the file so that the library can still
 * describe its image. findFloatPixelData() keeps the float element as it stands, while
 * withoutSamples() writes a changed copy of the file to memory. In that copy an empty Pixel Data
 * element and an integer pixel format stand in for the floats, and a parametric map takes on
 * another SOP class.
 */
#include "dicom/floatPixelData.h"

#include <sstream>

#include <gdcmAttribute.h>
#include <gdcmByteValue.h>
#include <gdcmDataSet.h>
#include <gdcmTag.h>
#include <gdcmTransferSyntax.h>
#include <gdcmUIDs.h>
#include <gdcmWriter.h>

#include "dicom/dicomText.h"
#include "dicom/pixelDataTag.h"

namespace {

const gdcm::Tag kFloatPixelData(0x7fe0, 0x0008);
const gdcm::Tag kDoubleFloatPixelData(0x7fe0, 0x0009);
const gdcm::Tag kSopClassUid(0x0008, 0x0016);
const gdcm::Tag kMediaStorageSopClassUid(0x0002, 0x0002);

const char* const kParametricMapStorage = "1.2.840.10008.5.1.4.1.1.30";
const char* const kEnhancedMrImageStorage = "1.2.840.10008.5.1.4.1.1.4.1";

bool isLittleEndian(const gdcm::TransferSyntax& syntax) {
    return syntax == gdcm::TransferSyntax::ImplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::ExplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
}

// A UID value as DICOM pads it, to an even length with a NUL.
void putUid(gdcm::DataSet& ds, const gdcm::Tag& tag, std::string uid) {
    // The Enhanced MR UID has 27 characters, so it is stored as 28 bytes.
    if (uid.size() % 2 != 0)
        uid += '\0';
    gdcm::DataElement element(tag);
    element.SetVR(gdcm::VR::UI);
    element.SetByteValue(uid.data(), static_cast<uint32_t>(uid.size()));
    ds.Replace(element);
}

bool isParametricMap(const gdcm::DataSet& ds) {
    if (!ds.FindDataElement(kSopClassUid))
        return false;
    const gdcm::ByteValue* value = ds.GetDataElement(kSopClassUid).GetByteValue();
    if (value == nullptr || value->GetPointer() == nullptr)
        return false;
    // A stored UID may carry padding, which would make it differ from the bare constant.
    return trimmedText(std::string(value->GetPointer(), value->GetLength())) ==
           kParametricMapStorage;
}

// The library reads 32 bits allocated and stored, unsigned, as a valid pixel format, whatever
// the floats' width: their samples never pass through it.
void putLibraryPixelFormat(gdcm::DataSet& ds) {
    // With 32 bits stored, the high bit is 32 - 1 = 31.
    ds.Replace(gdcm::Attribute<0x0028, 0x0100>{32}.GetAsDataElement());
    ds.Replace(gdcm::Attribute<0x0028, 0x0101>{32}.GetAsDataElement());
    ds.Replace(gdcm::Attribute<0x0028, 0x0102>{31}.GetAsDataElement());
    ds.Replace(gdcm::Attribute<0x0028, 0x0103>{0}.GetAsDataElement());
}

// The writer takes shared ownership of the file it writes, so the copy lives on the heap.
std::string withoutSamples(const gdcm::File& file, const gdcm::Tag& floatTag,
                           gdcm::MediaStorage* imageClass) {
    gdcm::SmartPointer<gdcm::File> image = new gdcm::File(file);
    gdcm::DataSet& ds = image->GetDataSet();
    ds.Remove(floatTag);
    gdcm::DataElement empty(kPixelData);
    empty.SetVR(gdcm::VR::OW);
    empty.SetByteValue("", 0);
    ds.Replace(empty);
    putLibraryPixelFormat(ds);
    // The class stands in both the data set and the file's meta header; both change so that they
    // agree.
    if (isParametricMap(ds)) {
        putUid(ds, kSopClassUid, kEnhancedMrImageStorage);
        putUid(image->GetHeader(), kMediaStorageSopClassUid, kEnhancedMrImageStorage);
    }
    // Read after the class change, so a parametric map reports the Enhanced MR class here.
    imageClass->SetFromFile(*image);
    std::ostringstream bytes;
    gdcm::Writer writer;
    writer.SetStream(bytes);
    writer.SetFile(*image);
    // A failed write gives an empty string, which findFloatPixelData() treats as nothing found.
    return writer.Write() ? bytes.str() : std::string();
}

} // namespace

std::optional<FloatPixelData> findFloatPixelData(const gdcm::File& file) {
    const gdcm::DataSet& ds = file.GetDataSet();
    // A file with ordinary Pixel Data is not handled here, and neither is a big-endian one, since
    // the samples are kept in their stored byte order.
    if (ds.FindDataElement(kPixelData) ||
        !isLittleEndian(file.GetHeader().GetDataSetTransferSyntax()))
        return std::nullopt;
    FloatPixelData found;
    // The 32-bit element is tried first; stype is set only for doubles and otherwise keeps the
    // default of FloatPixelData.
    gdcm::Tag tag = kFloatPixelData;
    if (!ds.FindDataElement(tag)) {
        tag = kDoubleFloatPixelData;
        found.stype = gdcm::PixelFormat::FLOAT64;
        if (!ds.FindDataElement(tag))
            return std::nullopt;
    }
    found.samples = ds.GetDataElement(tag);
    found.imageWithoutSamples = withoutSamples(file, tag, &found.imageClass);
    if (found.imageWithoutSamples.empty())
        return std::nullopt;
    return found;
}

uint16_t floatBits(gdcm::PixelFormat::ScalarType stype) {
    // Any type other than FLOAT64 counts as 32 bits.
    return stype == gdcm::PixelFormat::FLOAT64 ? 64 : 32;
}
