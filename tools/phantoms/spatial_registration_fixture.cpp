/*
 * Builds a registration object as nested GDCM data sets and writes it to disk as explicit VR
 * little endian. The nesting is made from the inside out: frameItem turns one registered frame
 * into an item, putSequence wraps finished items into an element, and writeSpatialRegistration
 * puts the frames' sequence beside the identifying elements. A data set is filled before it is put
 * into its sequence. matrixText prepares the text that callers store as a matrix's values.
 */
#include "spatial_registration_fixture.h"

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmWriter.h>

#include <sstream>

namespace quorlyn_fixture {

// Both are initialised at compile time, so the default sopClassUid of a fixture built during
// another file's static initialisation is already valid.
const char* const kSpatialRegistrationStorage = "1.2.840.10008.5.1.4.1.1.66.1";
const char* const kDeformableSpatialRegistrationStorage = "1.2.840.10008.5.1.4.1.1.66.3";

namespace {

void putText(gdcm::DataSet& ds, uint16_t group, uint16_t element, gdcm::VR vr, std::string value) {
    gdcm::DataElement text(gdcm::Tag(group, element));
    text.SetVR(vr);
    // DICOM values have even length: UIDs are padded with a null, other text with a blank, so
    // "REG" is stored as the four bytes "REG ".
    if (value.size() % 2 != 0) {
        value += vr == gdcm::VR::UI ? '\0' : ' ';
    }
    text.SetByteValue(value.data(), static_cast<uint32_t>(value.size()));
    ds.Replace(text);
}

// A sequence of the given items' data sets, of undefined length as most writers make them.
void putSequence(gdcm::DataSet& ds, uint16_t group, uint16_t element,
                 const std::vector<gdcm::DataSet>& items) {
    gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = new gdcm::SequenceOfItems;
    sequence->SetLengthToUndefined();
    for (const gdcm::DataSet& nested : items) {
        gdcm::Item item;
        item.SetVLToUndefined();
        item.SetNestedDataSet(nested);
        sequence->AddItem(item);
    }
    gdcm::DataElement value(gdcm::Tag(group, element));
    value.SetVR(gdcm::VR::SQ);
    value.SetValue(*sequence);
    value.SetVLToUndefined();
    ds.Replace(value);
}

gdcm::DataSet frameItem(const RegisteredFrameFixture& frame) {
    std::vector<gdcm::DataSet> matrices;
    for (const RegistrationMatrix& matrix : frame.matrices) {
        gdcm::DataSet item;
        putText(item, 0x3006, 0x00c6, gdcm::VR::DS, matrix.values);
        putText(item, 0x0070, 0x030c, gdcm::VR::CS, matrix.type);
        matrices.push_back(item);
    }
    gdcm::DataSet registration;
    // A frame without matrices still gets this sequence, with no items in it.
    putSequence(registration, 0x0070, 0x030a, matrices);
    gdcm::DataSet item;
    putText(item, 0x0020, 0x0052, gdcm::VR::UI, frame.frameOfReferenceUid);
    putSequence(item, 0x0070, 0x0309, {registration});
    return item;
}

} // namespace

std::string matrixText(const double rowByRow[16]) {
    std::ostringstream text;
    // Ten significant digits keep a number within the 16 characters DS allows, even with a sign
    // and a two-digit exponent: -1.234567891e-05 is exactly 16 long.
    text.precision(10);
    for (int i = 0; i < 16; ++i) {
        text << (i ? "\\" : "") << rowByRow[i];
    }
    return text.str();
}

bool writeSpatialRegistration(const std::string& path, const SpatialRegistrationFixture& object) {
    gdcm::SmartPointer<gdcm::File> file = new gdcm::File;
    file->GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    gdcm::DataSet& ds = file->GetDataSet();
    putText(ds, 0x0008, 0x0016, gdcm::VR::UI, object.sopClassUid);
    putText(ds, 0x0008, 0x0018, gdcm::VR::UI, "1.2.826.0.1.3680043.9.7539.4.1");
    putText(ds, 0x0008, 0x0060, gdcm::VR::CS, "REG");
    putText(ds, 0x0020, 0x000d, gdcm::VR::UI, "1.2.826.0.1.3680043.9.7539.4.2");
    putText(ds, 0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.9.7539.4.3");
    // An empty UID leaves the element out altogether instead of writing it with no value.
    if (!object.frameOfReferenceUid.empty()) {
        putText(ds, 0x0020, 0x0052, gdcm::VR::UI, object.frameOfReferenceUid);
    }
    std::vector<gdcm::DataSet> frames;
    for (const RegisteredFrameFixture& frame : object.frames) {
        frames.push_back(frameItem(frame));
    }
    // Without frames the sequence is absent, not empty.
    if (!frames.empty()) {
        putSequence(ds, 0x0070, 0x0308, frames);
    }
    gdcm::Writer writer;
    writer.SetFileName(path.c_str());
    writer.SetFile(*file);
    return writer.Write();
}

} // namespace quorlyn_fixture
