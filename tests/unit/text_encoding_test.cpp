/*
 * Checks an in-place decoder that turns text with a leading byte-order mark into plain UTF-8. One
 * parameterized test runs over a table of byte strings, each paired with the exact result
 * expected; where the two are the same, the input must come back whole, including any mark.
 */
#include "base/textEncoding.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EncodingCase {
    const char* name;
    std::string bytes;
    std::string text; // what the readers receive
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeMarkedText : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(DecodeMarkedText, GivesTheReadersUtf8) {
    // A copy, as the parameter is const and the decoder rewrites its argument.
    std::string bytes = GetParam().bytes;
    decodeMarkedText(&bytes);
    EXPECT_EQ(bytes, GetParam().text);
}

const std::string kMatrix = "1 0 0 10\r\n0 1 0 20\r\n0 0 1 30\r\n0 0 0 1\r\n";
// A DICOM file's start: a preamble, here one that begins as a mark would, then "DICM" and
// the first element of its meta header.
const std::string kDicomStart = std::string("\xFF\xFE", 2) + std::string(126, '\0') + "DICM" +
                                std::string("\x02\0\0\0UL\x04\0", 8);

// One fault refuses the whole text: an unpaired 0xD800, an odd trailing byte or a zero character
// each leave the bytes as they were. Literals with embedded zeros are given a length, since they
// would otherwise end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeMarkedText,
    ::testing::Values(
        EncodingCase{"PlainText", kMatrix, kMatrix},
        EncodingCase{"Utf8Mark", "\xEF\xBB\xBF" + kMatrix, kMatrix},
        EncodingCase{"Utf8MarkOfABinaryFile", std::string("\xEF\xBB\xBF\0\x01\x02", 6),
                     std::string("\xEF\xBB\xBF\0\x01\x02", 6)},
        // What Windows PowerShell 5's `>` writes.
        EncodingCase{"Utf16LittleEndian", utf16Text(kMatrix), kMatrix},
        EncodingCase{"Utf16BigEndian", utf16Text(kMatrix, false), kMatrix},
        EncodingCase{"Utf16BeyondAscii", utf16Text(u"# \u00B5m \u65B9 \U0001F600\n1"),
                     "# \xC2\xB5m \xE6\x96\xB9 \xF0\x9F\x98\x80\n1"},
        EncodingCase{"Utf16MarkAlone", "\xFF\xFE", ""},
        EncodingCase{"Utf16LoneSurrogate", utf16Text(u"1 0\xD800 0"), utf16Text(u"1 0\xD800 0")},
        EncodingCase{"Utf16CutInHalf", utf16Text(u"1 0") + "0", utf16Text(u"1 0") + "0"},
        EncodingCase{"Utf16WithAZeroCharacter", utf16Text(std::u16string(u"1\0 2", 4)),
                     utf16Text(std::u16string(u"1\0 2", 4))},
        EncodingCase{"DicomWithAPreambleLikeAMark", kDicomStart, kDicomStart}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) {
        // GoogleTest needs these names to be unique and made of letters, digits and underscores.
        return std::string(info.param.name);
    });

} // namespace
