/*
 * Recognises a MATLAB level 4 file of ITK transforms and decodes it from its bytes, without a
 * MATLAB library. RecordReader moves one position through the file, taking a header, a name and
 * the numbers for each record and working out the byte order anew each time. readEntries pairs the
 * records into entries, and itkTransformOfFile composes them or prints the refusal. A refusal ends
 * the reading, since the position may then stand in the middle of a record.
 */
#include "registration/itkMatlabTransformFile.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// type, rows, columns, imaginary flag, name length: five 32-bit words.
const size_t kHeaderBytes = 20;

// The type word is the decimal MOPT: M the number format (0 IEEE little endian, 1 IEEE big
// endian), O reserved (0, though vnl, which ITK writes with, sets 1 for row-major data: the
// same for a vector), P the precision (0 double, 1 float), T the matrix type (0 numeric).
struct MatrixType {
    // Holds for the other header words and the numbers of the same record as well.
    bool bigEndian;
    bool single;
};

// The caller makes sure that four bytes remain from at. The highest byte is taken first: the
// little-endian bytes 0A 00 00 00 are read from the last to the first and give 10. The cast to
// unsigned char keeps a byte of 0x80 or more from being extended with its sign.
uint32_t wordAt(const std::string& bytes, size_t at, bool bigEndian) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : 3 - i)]);
        word = word << 8 | byte;
    }
    return word;
}

// The format digit must agree with the order in which the word was read. For example, 1010 read as
// big endian gives format 1, reserved 0, precision 1 and matrix 0: big-endian floats. Anything
// above the thousands digit stays in format, so 10000 gives 10 and is refused.
std::optional<MatrixType> typeOf(uint32_t word, bool bigEndian) {
    const uint32_t format = word / 1000;
    const uint32_t reserved = word / 100 % 10;
    const uint32_t precision = word / 10 % 10;
    const uint32_t matrix = word % 10;
    if (format != (bigEndian ? 1u : 0u) || reserved > 1 || precision > 1 || matrix != 0) {
        return std::nullopt;
    }
    return MatrixType{bigEndian, precision == 1};
}

std::optional<MatrixType> typeAt(const std::string& bytes, size_t at) {
    // Needs at to be no greater than the size, or the unsigned subtraction would wrap round.
    if (bytes.size() - at < kHeaderBytes) {
        return std::nullopt;
    }
    // No word passes in both orders, so the sequence of the two tries does not matter. A
    // big-endian 1000 read as little endian is 3892510720, whose format part is far from 0; a word
    // of 0 is the same both ways, but big endian demands format 1.
    if (std::optional<MatrixType> little = typeOf(wordAt(bytes, at, false), false)) {
        return little;
    }
    return typeOf(wordAt(bytes, at, true), true);
}

double valueAt(const std::string& bytes, size_t at, const MatrixType& type) {
    if (type.single) {
        const uint32_t word = wordAt(bytes, at, type.bigEndian);
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }
    // A double is two words, the high one first in big endian and second in little endian. Joined
    // into 64 bits, they are copied bit for bit, as a cast would convert the integer's value
    // instead.
    const uint64_t high = wordAt(bytes, at + (type.bigEndian ? 0 : 4), type.bigEndian);
    const uint64_t low = wordAt(bytes, at + (type.bigEndian ? 4 : 0), type.bigEndian);
    const uint64_t word = high << 32 | low;
    double value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// One named vector of the file.
struct Record {
    std::string name;
    std::vector<double> values;
};

// Reads the records of a file one after the other.
class RecordReader {
  public:
    explicit RecordReader(const std::string& bytes) : bytes_(bytes) {}

    bool atEnd() const { return at_ == bytes_.size(); }

    std::optional<Record> read(Refusal* refusal) {
        // Raised before anything can be refused, so messages count records from 1.
        ++number_;
        const std::optional<MatrixType> type = typeAt(bytes_, at_);
        if (!type) {
            return refuse(bytes_.size() - at_ < kHeaderBytes
                              ? "it ends inside the header of record " + std::to_string(number_)
                              : "record " + std::to_string(number_) +
                                    " is not a MATLAB level 4 matrix of doubles or floats",
                          refusal);
        }
        // The words are read before at_ moves, because word() counts from the start of the header.
        // Rows and columns are widened to 64 bits so that their product cannot overflow.
        const uint64_t rows = word(1, *type);
        const uint64_t columns = word(2, *type);
        const uint32_t imaginary = word(3, *type);
        const uint64_t nameLength = word(4, *type);
        at_ += kHeaderBytes;
        // Compared with the bytes that remain, which also bounds the step over the name below.
        if (nameLength > bytes_.size() - at_) {
            return refuse("it ends inside the name of record " + std::to_string(number_), refusal);
        }
        // Up to its NUL.
        Record record{bytes_.substr(at_, nameLength).c_str(), {}};
        // Steps over the full stated length, even where the name ended earlier at a NUL; the
        // numbers begin after it.
        at_ += nameLength;
        if (imaginary != 0) {
            return refuse(named(record) + " holds complex numbers", refusal);
        }
        // 12 x 1 and 1 x 12 both pass, while 3 x 4 is refused. A size of 0 either way passes as an
        // empty vector, as for the fixed parameters of a translation.
        if (rows != 1 && columns != 1 && rows * columns != 0) {
            return refuse(named(record) + " is a " + std::to_string(rows) + " x " +
                              std::to_string(columns) + " matrix, not a vector",
                          refusal);
        }
        std::optional<std::vector<double>> values =
            readValues(rows * columns, *type, record, refusal);
        if (!values) {
            return std::nullopt;
        }
        record.values = std::move(*values);
        return record;
    }

  private:
    uint32_t word(size_t index, const MatrixType& type) const {
        return wordAt(bytes_, at_ + 4 * index, type.bigEndian);
    }

    std::string named(const Record& record) const {
        return "record " + std::to_string(number_) + " (" + record.name + ")";
    }

    static std::optional<Record> refuse(std::string reason, Refusal* refusal) {
        *refusal = Refusal{std::move(reason)};
        return std::nullopt;
    }

    std::optional<std::vector<double>> readValues(uint64_t count, const MatrixType& type,
                                                  const Record& record, Refusal* refusal) {
        const size_t size = type.single ? 4 : 8;
        // Divides the remaining bytes rather than multiplying count, which could overflow: with
        // 100 bytes left, at most 12 doubles fit. A header that claims too many numbers is thus
        // refused before any are stored.
        if (count > (bytes_.size() - at_) / size) {
            *refusal = Refusal{"it ends inside the numbers of " + named(record)};
            return std::nullopt;
        }
        std::vector<double> values;
        // at_ moves along with the values, so after the last one it stands at the next header or
        // at the end.
        for (uint64_t i = 0; i < count; ++i, at_ += size) {
            values.push_back(valueAt(bytes_, at_, type));
            if (!std::isfinite(values.back())) {
                *refusal = Refusal{named(record) + " holds a number that is not finite"};
                return std::nullopt;
            }
        }
        return values;
    }

    // Held by reference, so the bytes must outlive the reader.
    const std::string& bytes_;
    // Stays within the size of bytes_, as each advance follows a check of what remains; the
    // subtractions from the size rely on this.
    size_t at_ = 0;
    int number_ = 0;
};

// The parameters record of a transform, named after its type.
std::optional<Record> readParameters(RecordReader& reader, Refusal* refusal) {
    std::optional<Record> parameters = reader.read(refusal);
    if (!parameters) {
        return std::nullopt;
    }
    // The name must pass as a transform type before the second record is read, so a file of other
    // variables is refused by the name it gives.
    std::optional<Refusal> parametersRefusal = itkTypeRefusal(parameters->name);
    // Without this test the next read would report a cut-off header instead of the missing record.
    if (!parametersRefusal && reader.atEnd()) {
        parametersRefusal = refused(parameters->name + " has no record of fixed parameters");
    }
    if (parametersRefusal) {
        *refusal = *parametersRefusal;
        return std::nullopt;
    }
    return parameters;
}

// Each transform is two records: its parameters, then its fixed parameters, whatever their name.
std::optional<std::vector<ItkTransformEntry>> readEntries(const std::string& bytes,
                                                          Refusal* refusal) {
    RecordReader reader(bytes);
    std::vector<ItkTransformEntry> entries;
    // A file of zero bytes gives an empty list here, which composeItkTransforms then refuses.
    while (!reader.atEnd()) {
        const std::optional<Record> parameters = readParameters(reader, refusal);
        if (!parameters) {
            return std::nullopt;
        }
        const std::optional<Record> fixed = reader.read(refusal);
        if (!fixed) {
            return std::nullopt;
        }
        // Both lists are present here, if perhaps empty, so a wrong count is reported as a count
        // and not as a missing line.
        entries.push_back(ItkTransformEntry{parameters->name, parameters->values, fixed->values});
    }
    return entries;
}

} // namespace

// A variable's name begins with a letter: a file of zero bytes, whose first twenty would pass
// for the header of an empty matrix, is no MATLAB file.
bool isItkMatlabTransform(const std::string& bytes) {
    // The size is tested before the byte after the header is read: a file of exactly 20 bytes has
    // none.
    return typeAt(bytes, 0) && bytes.size() > kHeaderBytes &&
           std::isalpha(static_cast<unsigned char>(bytes[kHeaderBytes]));
}

std::optional<ItkTransform> readItkMatlabTransform(const std::string& bytes, const char* path) {
    Refusal refusal;
    // On failure entries is empty and refusal holds the reason; otherwise refusal is still blank
    // for the composing step to fill.
    const std::optional<std::vector<ItkTransformEntry>> entries = readEntries(bytes, &refusal);
    return itkTransformOfFile(entries, refusal, path);
}
