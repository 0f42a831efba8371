/*
 * Turns the bytes of a DICOM Spatial Registration object into the Frames of Reference it
 * registers, with one 4 by 4 matrix for each. The GDCM work runs in a child that fills a
 * ParsedRegistration, a block of fixed size; the caller builds the SpatialRegistration from that
 * block once the child has finished. The parse and check steps return a Refusal or nothing, and
 * the step above puts the place of the fault in front of the reason, so the message reads from the
 * outside in. The reason goes to std::cerr, and the caller gets an empty optional.
 */
#include "registration/dicomRegistrationObject.h"

#include "base/finiteNumber.h"
#include "base/printableText.h"
#include "base/refusal.h"
#include "dicom/dicomHeader.h"
#include "dicom/importIsolation.h"

#include <gdcmDataSet.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

const char* const kSpatialRegistration = "1.2.840.10008.5.1.4.1.1.66.1";
const char* const kDeformableRegistration = "1.2.840.10008.5.1.4.1.1.66.3";

const gdcm::Tag kSopClassUid(0x0008, 0x0016);
const gdcm::Tag kFrameOfReferenceUid(0x0020, 0x0052);
const gdcm::Tag kRegistrationSequence(0x0070, 0x0308);
const gdcm::Tag kMatrixRegistrationSequence(0x0070, 0x0309);
const gdcm::Tag kMatrixSequence(0x0070, 0x030a);
const gdcm::Tag kMatrixType(0x0070, 0x030c);
const gdcm::Tag kTransformationMatrix(0x3006, 0x00c6);

// No registration object relates more frames than a few; the bound keeps the result a fixed
// block of memory that the child hands back.
const int kMostFrames = 8;
// The 64 characters a DICOM UID may have, and the closing NUL.
const size_t kUidBytes = 65;

// Holds plain arrays and no std::string or std::vector: a pointer to memory that the child
// allocated would mean nothing to the process that reads the block.
struct ParsedFrame {
    char frameOfReferenceUid[kUidBytes];
    double matrix[16]; // row by row
    // The longest type let through, RIGID_SCALE, takes 11 characters and a NUL.
    char type[17];
};

// What the child hands back: the frames, or why there are none.
struct ParsedRegistration {
    // An empty string means that the parse succeeded, so the block has to start out zeroed.
    char refusal[240];
    char frameOfReferenceUid[kUidBytes];
    int frames;
    ParsedFrame frame[kMostFrames];
};

// A text value without the blanks and NULs that pad it to an even length.
std::string trimmedText(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    std::string text = textOf(ds, tag).value_or(std::string());
    // The length 2 is given because a string made from the literal alone would end before its NUL,
    // and only blanks would be trimmed.
    const size_t end = text.find_last_not_of(std::string(" \0", 2));
    text.erase(end == std::string::npos ? 0 : end + 1);
    const size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

// Copies the closing NUL too. A text that does not fit leaves `into` untouched: 64 characters go
// into 65 bytes, 65 do not.
bool copyText(const std::string& text, char* into, size_t size) {
    if (text.size() >= size) {
        return false;
    }
    std::memcpy(into, text.c_str(), text.size() + 1);
    return true;
}

// Gives nullptr for a sequence that is absent, unreadable or empty, so a caller with a result may
// take item 1 without asking. The result belongs to *keep, which must live as long as the result
// is used.
const gdcm::SequenceOfItems* sequenceOf(const gdcm::DataSet& ds, const gdcm::Tag& tag,
                                        gdcm::SmartPointer<gdcm::SequenceOfItems>* keep) {
    if (!ds.FindDataElement(tag)) {
        return nullptr;
    }
    *keep = ds.GetDataElement(tag).GetValueAsSQ();
    return keep->GetPointer() != nullptr && keep->GetPointer()->GetNumberOfItems() > 0
               ? keep->GetPointer()
               : nullptr;
}

// The sixteen decimal strings of the matrix, row by row.
std::optional<Refusal> parseMatrix(const std::string& text, double matrix[16]) {
    std::istringstream values(text);
    // Counts on past 16 so that the refusal can tell how many numbers there are, while the test
    // below keeps the surplus out of the array. An empty text yields no values and is refused as
    // holding 0 numbers.
    int count = 0;
    for (std::string value; std::getline(values, value, '\\'); ++count) {
        const size_t begin = value.find_first_not_of(' ');
        const size_t end = value.find_last_not_of(' ');
        const std::string number =
            begin == std::string::npos ? std::string() : value.substr(begin, end - begin + 1);
        const std::optional<double> parsed = finiteNumber(number);
        if (!parsed) {
            return refused("\"" + number + "\" is not a number");
        }
        if (count < 16) {
            matrix[count] = *parsed;
        }
    }
    if (count != 16) {
        return refused("it holds " + std::to_string(count) + " numbers, not 16");
    }
    // Compared exactly, without a tolerance: a bottom row that holds 1e-17 in place of a 0 is
    // refused.
    if (matrix[12] != 0.0 || matrix[13] != 0.0 || matrix[14] != 0.0 || matrix[15] != 1.0) {
        return refused("its bottom row is not 0 0 0 1");
    }
    return accepted();
}

std::optional<Refusal> parseMatrixItem(const gdcm::DataSet& item, ParsedFrame* frame) {
    const std::string type = trimmedText(item, kMatrixType);
    if (type != "RIGID" && type != "RIGID_SCALE" && type != "AFFINE") {
        return refused("type \"" + type + "\" is none of RIGID, RIGID_SCALE and AFFINE");
    }
    // The result needs no test, as each of the three types let through above fits the array.
    copyText(type, frame->type, sizeof frame->type);
    return parseMatrix(trimmedText(item, kTransformationMatrix), frame->matrix);
}

// One item of the Registration Sequence: the frame it registers and its one matrix.
std::optional<Refusal> parseFrame(const gdcm::DataSet& item, ParsedFrame* frame) {
    const std::string uid = trimmedText(item, kFrameOfReferenceUid);
    if (uid.empty()) {
        return refused("it names no Frame of Reference UID");
    }
    if (!copyText(uid, frame->frameOfReferenceUid, kUidBytes)) {
        return refused("its Frame of Reference UID is longer than 64 characters");
    }
    // Both are declared out here because `matrices` points into what keepMatrices holds and is
    // reached through what keepRegistration holds; they must last until the matrix is parsed.
    gdcm::SmartPointer<gdcm::SequenceOfItems> keepRegistration;
    gdcm::SmartPointer<gdcm::SequenceOfItems> keepMatrices;
    const gdcm::SequenceOfItems* registration =
        sequenceOf(item, kMatrixRegistrationSequence, &keepRegistration);
    // GDCM numbers the items of a sequence from 1, not from 0.
    const gdcm::SequenceOfItems* matrices =
        registration == nullptr ? nullptr
                                : sequenceOf(registration->GetItem(1).GetNestedDataSet(),
                                             kMatrixSequence, &keepMatrices);
    if (matrices == nullptr) {
        return refused("it holds no matrix");
    }
    // ParsedFrame has room for one matrix, so a list of several is refused rather than cut to its
    // first.
    if (matrices->GetNumberOfItems() != 1) {
        return refused("it holds " + std::to_string(matrices->GetNumberOfItems()) +
                       " matrices one after the other, which are not read");
    }
    if (std::optional<Refusal> refusal =
            parseMatrixItem(matrices->GetItem(1).GetNestedDataSet(), frame)) {
        return refused("its matrix: " + refusal->reason);
    }
    return accepted();
}

// The deformable class is tested by itself first, so that its refusal can say more than that the
// class is a different one.
std::optional<Refusal> checkClass(const gdcm::DataSet& ds) {
    const std::string sopClass = trimmedText(ds, kSopClassUid);
    if (sopClass == kDeformableRegistration) {
        return refused("a Deformable Spatial Registration is not linear, which is all the "
                       "viewer draws");
    }
    if (sopClass != kSpatialRegistration) {
        return refused("it is a DICOM file but no Spatial Registration object (SOP Class UID " +
                       (sopClass.empty() ? std::string("none") : sopClass) + ")");
    }
    return accepted();
}

// The class comes first, so that an image, say, is refused for what it is and not for lacking a
// Registration Sequence. An object without a Frame of Reference UID of its own passes with an
// empty one, whereas parseFrame insists on a UID for each item.
std::optional<Refusal> parseRegistration(const gdcm::DataSet& ds, ParsedRegistration* parsed) {
    if (std::optional<Refusal> refusal = checkClass(ds)) {
        return refusal;
    }
    if (!copyText(trimmedText(ds, kFrameOfReferenceUid), parsed->frameOfReferenceUid, kUidBytes)) {
        return refused("its Frame of Reference UID is longer than 64 characters");
    }
    gdcm::SmartPointer<gdcm::SequenceOfItems> keep;
    const gdcm::SequenceOfItems* frames = sequenceOf(ds, kRegistrationSequence, &keep);
    if (frames == nullptr) {
        return refused("it holds no Registration Sequence");
    }
    // Must come before the loop, which writes into parsed->frame without a further check: 8 items
    // fill the array, a ninth would lie beyond it.
    if (frames->GetNumberOfItems() > size_t(kMostFrames)) {
        return refused("it registers " + std::to_string(frames->GetNumberOfItems()) +
                       " Frames of Reference, more than the " + std::to_string(kMostFrames) +
                       " read");
    }
    // Set before the items are parsed, so after a refusal it may count frames that were never
    // filled. Look at `refusal` before using it.
    parsed->frames = int(frames->GetNumberOfItems());
    for (int i = 0; i < parsed->frames; ++i) {
        if (std::optional<Refusal> refusal =
                parseFrame(frames->GetItem(size_t(i) + 1).GetNestedDataSet(), &parsed->frame[i])) {
            return refused("item " + std::to_string(i + 1) +
                           " of its Registration Sequence: " + refusal->reason);
        }
    }
    return accepted();
}

void parseInChild(child_process::Context& context, const std::string& bytes,
                  ParsedRegistration* parsed) {
    enterStep(context, ImportStep::Parse);
    std::istringstream stream(bytes);
    gdcm::Reader reader;
    reader.SetStream(stream);
    std::optional<Refusal> refusal;
    // The result tells only whether GDCM could read the stream; a refusal of the content comes out
    // through the captured `refusal`. The walk through the data set calls GDCM as well, so it
    // stays inside inLibrary.
    const bool read = child_process::inLibrary(context, [&] {
        if (!reader.Read()) {
            return false;
        }
        refusal = parseRegistration(reader.GetFile().GetDataSet(), parsed);
        return true;
    });
    if (!read) {
        refusal = refused("it cannot be parsed as DICOM");
    }
    if (refusal) {
        // Cuts the reason to 239 characters and a NUL, since it may quote a value of any length
        // from the file. The "%s" keeps a percent sign in such a value from being taken as a
        // format.
        std::snprintf(parsed->refusal, sizeof parsed->refusal, "%s", refusal->reason.c_str());
    }
}

SpatialRegistration registrationOf(const ParsedRegistration& parsed) {
    SpatialRegistration registration;
    registration.frameOfReferenceUid = parsed.frameOfReferenceUid;
    for (int i = 0; i < parsed.frames; ++i) {
        const ParsedFrame& frame = parsed.frame[i];
        RegisteredFrame registered{frame.frameOfReferenceUid, {}, frame.type};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // The block runs row by row, while at() is given the column first: element 3, the
                // shift along x, has r = 0 and c = 3 and goes to at(3, 0).
                registered.matrix.at(c, r) = frame.matrix[r * 4 + c];
            }
        }
        registration.frames.push_back(registered);
    }
    return registration;
}

} // namespace

// A DICOM file opens with 128 bytes of preamble and then the four letters, hence at least 132
// bytes.
bool isDicomFile(const std::string& bytes) {
    return bytes.size() >= 132 && bytes.compare(128, 4, "DICM") == 0;
}

std::optional<SpatialRegistration> readSpatialRegistration(const std::string& bytes,
                                                           const char* path) {
    // The braces zero the block. The child writes `refusal` only when there is one, so its first
    // byte must be NUL beforehand.
    ParsedRegistration parsed{};
    const child_process::Outcome outcome = runIsolated(
        ImportIsolation(), path,
        [&](child_process::Context& context) { parseInChild(context, bytes, &parsed); }, &parsed);
    // If the child did not finish, the block may be half filled, so nothing in it is looked at.
    if (outcome.ending != child_process::Ending::Finished) {
        return std::nullopt;
    }
    if (parsed.refusal[0] != '\0') {
        std::cerr << "Registration file " << path << ": " << printableText(parsed.refusal)
                  << std::endl;
        return std::nullopt;
    }
    return registrationOf(parsed);
}
