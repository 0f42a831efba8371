// The fixture writer itself: what it writes must read back through the library as asked,
// or every test built on it checks the wrong thing.

#include <filesystem>

#include <gtest/gtest.h>

#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include "dicom_fixture.h"

using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using Syntax = gdcm::TransferSyntax;

namespace {

// Sizes, spacings and origin differ from axis to axis, so a writer or reader that swaps two axes
// cannot pass unnoticed.
DicomFixture obliqueVolume() {
    DicomFixture f;
    f.columns = 5;
    f.rows = 3;
    f.frames = 4;
    f.spacing[0] = 0.5;
    f.spacing[1] = 0.75;
    f.spacing[2] = 2.5;
    f.origin[0] = -12.5;
    f.origin[1] = 3;
    f.origin[2] = 40.25;
    // The first three numbers are the direction along a row (+y), the last three the direction
    // down a column (-z): unit vectors at right angles, and not the default axes.
    const double directions[6] = {0, 1, 0, 0, 0, -1};
    std::copy(directions, directions + 6, f.directions);
    // 16 bits stored: with fewer, the library sign-extends signed samples in its buffer.
    f.pixelRepresentation = 1;
    // Each of the 60 samples is two bytes, low byte first: sample 17 is 0x11, 0x01, that is 273.
    // From sample 16 on the two bytes differ, so swapped bytes show.
    for (int i = 0; i < 5 * 3 * 4; ++i) {
        f.pixelBytes.push_back(static_cast<uint8_t>(i));
        f.pixelBytes.push_back(static_cast<uint8_t>(i % 16));
    }
    return f;
}

class FixtureSyntax : public testing::TestWithParam<Syntax::TSType> {};

TEST_P(FixtureSyntax, ReadsBackAsWritten) {
    gdcm::Trace::SetWarning(false);
    DicomFixture f = obliqueVolume();
    f.transferSyntax = GetParam();
    ScratchDirectory dir;
    ASSERT_TRUE(quorlyn_fixture::writeDicom(dir.file("f.dcm"), f));

    gdcm::ImageReader reader;
    reader.SetFileName(dir.file("f.dcm").c_str());
    ASSERT_TRUE(reader.Read());
    const gdcm::Image& image = reader.GetImage();
    // Checked on its own because the samples alone would not tell whether the file was written in
    // another syntax than the one asked for.
    EXPECT_EQ(image.GetTransferSyntax(), GetParam());
    ASSERT_EQ(image.GetNumberOfDimensions(), 3u);
    const unsigned int dims[3] = {5, 3, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(image.GetDimension(i), dims[i]);
        EXPECT_DOUBLE_EQ(image.GetSpacing(i), f.spacing[i]);
        EXPECT_DOUBLE_EQ(image.GetOrigin(i), f.origin[i]);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(image.GetDirectionCosines(i), f.directions[i]);
    EXPECT_EQ(image.GetPixelFormat().GetScalarType(), gdcm::PixelFormat::INT16);
    EXPECT_EQ(image.GetPixelFormat().GetBitsStored(), 16);
    std::vector<char> samples(image.GetBufferLength());
    ASSERT_TRUE(image.GetBuffer(samples.data()));
    // The decoded buffer must hold the very bytes put in, whatever the syntax, big-endian and
    // compressed ones included. The copy to `uint8_t` keeps the bits where `char` is signed.
    EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.end()), f.pixelBytes);
}

// All of these syntaxes are lossless, which the byte-for-byte comparison needs; a lossy one would
// fail it.
INSTANTIATE_TEST_SUITE_P(Syntaxes, FixtureSyntax,
                         testing::Values(Syntax::ExplicitVRLittleEndian,
                                         Syntax::ImplicitVRLittleEndian,
                                         Syntax::DeflatedExplicitVRLittleEndian,
                                         Syntax::ExplicitVRBigEndian, Syntax::RLELossless,
                                         Syntax::JPEGLosslessProcess14_1));

TEST(Fixture, WritesElementsAsAsked) {
    DicomFixture f = obliqueVolume();
    f.withSeriesInstanceUid = false;
    // One value of odd length and one empty value, the two cases where what is stored could differ
    // from what was asked.
    f.elements = {{0x0008, 0x103e, "LO", "ODD"}, {0x0010, 0x0010, "PN", ""}};
    ScratchDirectory dir;
    ASSERT_TRUE(quorlyn_fixture::writeDicom(dir.file("f.dcm"), f));
    gdcm::Reader reader;
    reader.SetFileName(dir.file("f.dcm").c_str());
    ASSERT_TRUE(reader.Read());
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    EXPECT_FALSE(ds.FindDataElement(gdcm::Tag(0x0020, 0x000e)));
    const gdcm::ByteValue* description =
        ds.GetDataElement(gdcm::Tag(0x0008, 0x103e)).GetByteValue();
    ASSERT_NE(description, nullptr);
    // DICOM values have even length, so the three letters come back with a space as padding.
    EXPECT_EQ(std::string(description->GetPointer(), description->GetLength()), "ODD ");
    ASSERT_TRUE(ds.FindDataElement(gdcm::Tag(0x0010, 0x0010)));
    // Present but empty is a different state from absent, hence the `ASSERT_TRUE` on finding the
    // element first.
    EXPECT_TRUE(ds.GetDataElement(gdcm::Tag(0x0010, 0x0010)).IsEmpty());
}

TEST(Fixture, CutsTheEndOffTheFile) {
    DicomFixture f = obliqueVolume();
    ScratchDirectory dir;
    ASSERT_TRUE(quorlyn_fixture::writeDicom(dir.file("whole.dcm"), f));
    f.cutBytes = 30;
    ASSERT_TRUE(quorlyn_fixture::writeDicom(dir.file("cut.dcm"), f));
    // The 30 is added to the cut file's size rather than taken from the whole one's, since the
    // sizes are unsigned and a subtraction could wrap.
    EXPECT_EQ(std::filesystem::file_size(dir.file("cut.dcm")) + 30,
              std::filesystem::file_size(dir.file("whole.dcm")));
}

} // namespace
