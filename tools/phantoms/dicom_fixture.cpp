/*
 * Turns a DicomFixture into a DICOM file with GDCM. writeDicom picks a route by transfer syntax:
 * raw syntaxes are written directly, the others are first written raw into memory, read back and
 * converted. Both routes go through writeFile, which puts the identity, geometry and pixel
 * attributes into the data set and the fixture's own elements last, so that those replace the
 * defaults. The end of the finished file is then cut by cutBytes. writeSeries splits a volume into
 * single-frame fixtures and sends each through writeDicom.
 */
#include "dicom_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <gdcmAttribute.h>
#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmTag.h>
#include <gdcmVR.h>
#include <gdcmWriter.h>

namespace quorlyn_fixture {

const char* const kMrImageStorage = "1.2.840.10008.5.1.4.1.1.4";
const char* const kCtImageStorage = "1.2.840.10008.5.1.4.1.1.2";
const char* const kBasicTextSrStorage = "1.2.840.10008.5.1.4.1.1.88.11";

namespace {

// Ten significant digits keep a value within the 16 characters DICOM allows a DS value:
// -1.234567891e-05 is exactly 16 long.
std::string decimal(double value) {
    std::ostringstream text;
    text.precision(10);
    text << value;
    return text.str();
}

// The backslash is DICOM's separator between the values of one element, so {1, 0, 0} becomes
// 1\0\0.
std::string decimals(const double* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "\\" : "") + decimal(values[i]);
    return text;
}

// Puts the value in as raw bytes, without checking it against the VR. Replace overwrites an
// element with the same tag, so the last call for a tag wins.
void putText(gdcm::DataSet& ds, const Element& e) {
    gdcm::DataElement element(gdcm::Tag(e.group, e.element));
    const gdcm::VR vr(gdcm::VR::GetVRType(e.vr));
    element.SetVR(vr);
    std::string value = e.value;
    if (value.size() % 2 != 0)
        value += vr == gdcm::VR::UI ? '\0' : ' ';
    if (!value.empty())
        element.SetByteValue(value.data(), static_cast<uint32_t>(value.size()));
    ds.Replace(element);
}

void putText(gdcm::DataSet& ds, uint16_t group, uint16_t element, const char* vr,
             const std::string& value) {
    putText(ds, Element{group, element, vr, value});
}

// Group and number are template arguments because gdcm::Attribute takes the value's type from its
// dictionary at compile time.
template <uint16_t Group, uint16_t Number> void putUs(gdcm::DataSet& ds, uint16_t value) {
    gdcm::Attribute<Group, Number> attribute{value};
    ds.Replace(attribute.GetAsDataElement());
}

// The UIDs are the same for every fixture. Files that must count as separate instances or series
// need elements of their own to replace them.
void putIdentity(gdcm::DataSet& ds, const DicomFixture& f) {
    if (!f.sopClassUid.empty())
        putText(ds, 0x0008, 0x0016, "UI", f.sopClassUid);
    putText(ds, 0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7539.1.1");
    if (!f.modality.empty())
        putText(ds, 0x0008, 0x0060, "CS", f.modality);
    putText(ds, 0x0020, 0x000d, "UI", "1.2.826.0.1.3680043.9.7539.1.2");
    if (f.withSeriesInstanceUid)
        putText(ds, 0x0020, 0x000e, "UI", "1.2.826.0.1.3680043.9.7539.1.3");
}

void putGeometry(gdcm::DataSet& ds, const DicomFixture& f) {
    putText(ds, 0x0020, 0x0032, "DS", decimals(f.origin, 3));
    putText(ds, 0x0020, 0x0037, "DS", decimals(f.directions, 6));
    // With spacing {1.8, 2, 3} this writes 2\1.8.
    const double pixelSpacing[2] = {f.spacing[1], f.spacing[0]}; // rows first
    putText(ds, 0x0028, 0x0030, "DS", decimals(pixelSpacing, 2));
    if (f.sliceSpacing == SliceSpacing::SpacingBetweenSlices) {
        putText(ds, 0x0018, 0x0088, "DS", decimal(f.spacing[2]));
    } else if (f.sliceSpacing == SliceSpacing::FrameTime) {
        // An AT value is a tag as two little-endian 16-bit words, here (0018,1063). The length is
        // given because the NUL in the second byte would otherwise end the string there.
        putText(ds, 0x0028, 0x0009, "AT", std::string("\x18\x00\x63\x10", 4));
        putText(ds, 0x0018, 0x1063, "DS", decimal(f.spacing[2]));
    }
}

gdcm::VR pixelDataVr(const DicomFixture& f) {
    if (f.pixelDataElement == 0x0008)
        return gdcm::VR::OF;
    if (f.pixelDataElement == 0x0009)
        return gdcm::VR::OD;
    return f.bitsAllocated > 8 ? gdcm::VR::OW : gdcm::VR::OB;
}

void putPixelModule(gdcm::DataSet& ds, const DicomFixture& f) {
    putUs<0x0028, 0x0002>(ds, f.samplesPerPixel);
    putText(ds, 0x0028, 0x0004, "CS", f.photometric);
    // Planar Configuration applies to images of several samples per pixel; 0 says that the samples
    // are interleaved, pixel by pixel.
    if (f.samplesPerPixel > 1)
        putUs<0x0028, 0x0006>(ds, 0);
    if (f.frames > 0)
        putText(ds, 0x0028, 0x0008, "IS", std::to_string(f.frames));
    putUs<0x0028, 0x0010>(ds, f.rows);
    putUs<0x0028, 0x0011>(ds, f.columns);
    putUs<0x0028, 0x0100>(ds, f.bitsAllocated);
    putUs<0x0028, 0x0101>(ds, f.bitsStored);
    putUs<0x0028, 0x0102>(ds, f.highBit);
    putUs<0x0028, 0x0103>(ds, f.pixelRepresentation);
    // Without pixel data the attributes above still describe an image, but no element holds its
    // samples.
    if (!f.withPixelData)
        return;
    gdcm::DataElement pixels(gdcm::Tag(0x7fe0, f.pixelDataElement));
    pixels.SetVR(pixelDataVr(f));
    // The length comes from pixelBytes alone and is not compared with rows, columns and frames.
    pixels.SetByteValue(reinterpret_cast<const char*>(f.pixelBytes.data()),
                        static_cast<uint32_t>(f.pixelBytes.size()));
    ds.Replace(pixels);
}

// The writer takes shared ownership of the file it writes, so the file lives on the heap.
bool writeFile(gdcm::Writer& writer, const DicomFixture& f, gdcm::TransferSyntax::TSType syntax) {
    gdcm::SmartPointer<gdcm::File> file = new gdcm::File;
    file->GetHeader().SetDataSetTransferSyntax(syntax);
    gdcm::DataSet& ds = file->GetDataSet();
    putIdentity(ds, f);
    putGeometry(ds, f);
    putPixelModule(ds, f);
    // Has to follow the three calls above, or the defaults would replace the fixture's elements.
    for (const Element& e : f.elements)
        putText(ds, e);
    // Without a SOP class the library cannot fill the file header, so none is written.
    writer.SetCheckFileMetaInformation(!f.sopClassUid.empty());
    writer.SetFile(*file);
    return writer.Write();
}

bool writeRaw(const std::string& path, const DicomFixture& f, gdcm::TransferSyntax::TSType syntax) {
    gdcm::Writer writer;
    writer.SetFileName(path.c_str());
    return writeFile(writer, f, syntax);
}

// Encapsulated and big-endian files are converted by the library from a raw image in memory.
bool writeConverted(const std::string& path, const DicomFixture& f) {
    std::stringstream raw;
    {
        // Written as explicit little endian whatever the fixture asks for; the syntax it wants is
        // applied by the conversion below.
        gdcm::Writer writer;
        writer.SetStream(raw);
        if (!writeFile(writer, f, gdcm::TransferSyntax::ExplicitVRLittleEndian))
            return false;
    }
    gdcm::ImageReader reader;
    reader.SetStream(raw);
    if (!reader.Read())
        return false;
    gdcm::ImageChangeTransferSyntax change;
    change.SetTransferSyntax(f.transferSyntax);
    change.SetInput(reader.GetImage());
    if (!change.Change())
        return false;
    gdcm::ImageWriter writer;
    // The attributes come from the file that was read back, the pixels from the converted image.
    writer.SetFileName(path.c_str());
    writer.SetFile(reader.GetFile());
    writer.SetImage(change.GetOutput());
    return writer.Write();
}

bool isWrittenRaw(gdcm::TransferSyntax::TSType syntax) {
    return syntax == gdcm::TransferSyntax::ImplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::ExplicitVRLittleEndian ||
           syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
}

// Cutting 0 bytes leaves the size as it is, and cutting the whole size leaves an empty file;
// asking for more than the file holds fails.
bool cutEnd(const std::string& path, size_t bytes) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size < bytes)
        return false;
    std::filesystem::resize_file(path, size - bytes, error);
    return !error;
}

} // namespace

bool writeDicom(const std::string& path, const DicomFixture& fixture) {
    const bool written = isWrittenRaw(fixture.transferSyntax)
                             ? writeRaw(path, fixture, fixture.transferSyntax)
                             : writeConverted(path, fixture);
    // The cut is tried only on a file that was written, since || stops at the first failure.
    if (!written || !cutEnd(path, fixture.cutBytes)) {
        std::cerr << "dicom_fixture: could not write " << path << std::endl;
        return false;
    }
    return true;
}

namespace {

// Slice k of a multi-frame fixture as a single-frame one, at its position along the normal.
DicomFixture sliceOf(const DicomFixture& volume, size_t k) {
    DicomFixture slice = volume;
    // Leaves Number of Frames out of the slice's file.
    slice.frames = 0;
    const double* d = volume.directions;
    // Row direction cross column direction; {1, 0, 0, 0, 1, 0} gives (0, 0, 1). It is not
    // normalised, so the directions must be perpendicular unit vectors for spacing[2] to stay in
    // millimetres.
    const double normal[3] = {d[1] * d[5] - d[2] * d[4], d[2] * d[3] - d[0] * d[5],
                              d[0] * d[4] - d[1] * d[3]};
    for (int i = 0; i < 3; ++i)
        slice.origin[i] = volume.origin[i] + static_cast<double>(k) * volume.spacing[2] * normal[i];
    // A volume with frames 0 counts as one slice, which also avoids a division by zero. The
    // default 3 x 2 x 2 fixture with 16-bit samples has 24 bytes, so slice 1 starts at byte 12.
    const size_t sliceBytes = volume.pixelBytes.size() / std::max<uint32_t>(volume.frames, 1);
    const auto first = volume.pixelBytes.begin() + static_cast<std::ptrdiff_t>(k * sliceBytes);
    slice.pixelBytes.assign(first, first + static_cast<std::ptrdiff_t>(sliceBytes));
    return slice;
}

} // namespace

bool writeSeries(const std::string& folder, const DicomFixture& volume,
                 const std::function<std::vector<Element>(size_t slice)>& sliceElements) {
    // Stops at the first slice that fails and leaves the files already written. The folder must
    // exist beforehand.
    for (size_t k = 0; k < std::max<uint32_t>(volume.frames, 1); ++k) {
        DicomFixture slice = sliceOf(volume, k);
        if (sliceElements) {
            const std::vector<Element> extra = sliceElements(k);
            // Appended after the volume's own elements, so for the same tag the slice's value
            // wins.
            slice.elements.insert(slice.elements.end(), extra.begin(), extra.end());
        }
        if (!writeDicom(folder + "/" + seriesFileName(k), slice))
            return false;
    }
    return true;
}

std::string seriesFileName(size_t slice) {
    // Room for the longest 64-bit slice number: 6 characters, 20 digits, 4 characters and the NUL
    // make 31.
    char name[32];
    std::snprintf(name, sizeof name, "slice_%03zu.dcm", slice);
    return name;
}

std::vector<uint8_t> littleEndianWords(const std::vector<uint16_t>& words) {
    return littleEndianBytes(words);
}

std::vector<uint8_t> littleEndianWords(const std::vector<int16_t>& words) {
    return littleEndianBytes(words);
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlyn-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory. When it fails, path_ stays
    // empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // With an error code, a removal that fails is passed over instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

} // namespace quorlyn_fixture
