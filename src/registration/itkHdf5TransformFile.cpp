/*
 * Recognises an HDF5 file by its signature and turns the transforms inside it into one
 * ItkTransform. The library is loaded in the calling process, while the parsing runs in a child
 * process that fills a ParsedFile, a block without pointers. There the bytes are opened as a file
 * in memory and TransformGroupReader walks the group, stopping at the first refusal. The parent
 * turns the block into entries and passes them to itkTransformOfFile, which checks the number
 * counts of each linear type and composes the map. A type's name is checked already in the child,
 * before its numbers are read.
 */
#include "registration/itkHdf5TransformFile.h"

#include "dicom/importIsolation.h"
#include "registration/hdf5Library.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const char kSignature[] = "\x89HDF\r\n\x1a\n";
// The array behind kSignature is one byte longer, for its terminating NUL, so its sizeof would be
// 9.
const size_t kSignatureBytes = 8;

// Bounds that keep the child's answer one fixed block of memory, far above any linear file: a
// composite of a few transforms, twelve parameters and four fixed parameters each.
const int kMostTransforms = 16;
// H5F_ACC_RDONLY without the calls its macro makes into the library, which would link it.
const unsigned kOpenReadOnly = 0x0000u;
const int kMostNumbers = 64;
// Counts the terminating NUL, so a type name has at most 127 characters.
const size_t kTypeBytes = 128;

// Fixed arrays in place of vectors, because a pointer into the child's heap would mean nothing to
// the parent. Entries of value from count on are not part of the list.
struct ParsedNumbers {
    int count;
    double value[kMostNumbers];
};

struct ParsedTransform {
    char type[kTypeBytes];
    bool hasNumbers; // a composite holds only its type
    ParsedNumbers parameters;
    ParsedNumbers fixed;
};

// What the child hands back: the transforms, or why there are none.
struct ParsedFile {
    // An empty text means the file was accepted, so a refusal must have a reason that is not
    // empty.
    char refusal[240];
    // Set before the transforms are read, so after a refusal it may count entries that were not
    // filled.
    int transforms;
    ParsedTransform transform[kMostTransforms];
};

// An identifier of the library, closed when it goes out of scope.
class Handle {
  public:
    // Takes over the identifier, even a negative one, which is how the library reports failure:
    // callers wrap the result first and test valid() afterwards.
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    // A copy would close the same identifier a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (id_ >= 0) {
            close_(id_);
        }
    }
    bool valid() const { return id_ >= 0; }
    // Lets a Handle stand directly as an argument of a library call; the Handle still owns the
    // identifier.
    operator hid_t() const { return id_; }

  private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// Reads ITK's layout from an open file, every name checked before it is opened.
class TransformGroupReader {
  public:
    // Borrows both arguments: parseBytes keeps the file open until read() has returned.
    TransformGroupReader(const Hdf5Library& h5, hid_t file) : h5_(h5), file_(file) {}

    std::optional<Refusal> read(ParsedFile* parsed) const {
        if (!exists(file_, "TransformGroup")) {
            return refused("it is an HDF5 file without ITK's /TransformGroup");
        }
        const Handle group(h5_.H5Gopen2(file_, "TransformGroup", H5P_DEFAULT), h5_.H5Gclose);
        H5G_info_t info;
        if (!group.valid() || h5_.H5Gget_info(group, &info) < 0) {
            return refused("its /TransformGroup is no group");
        }
        // Compared in the library's unsigned 64-bit type, before the narrowing to int below, where
        // a huge count could turn into a small or negative one. Sixteen links just fill the array.
        if (info.nlinks > hsize_t(kMostTransforms)) {
            return refused("its /TransformGroup holds " + std::to_string(info.nlinks) +
                           " transforms, more than the " + std::to_string(kMostTransforms) +
                           " read");
        }
        // The links must be named by number from 0 without a gap: with three links, "0", "1" and
        // "2" are looked up, and a link of another name among the three shows up as a missing
        // number.
        parsed->transforms = int(info.nlinks);
        for (int i = 0; i < parsed->transforms; ++i) {
            if (std::optional<Refusal> refusal = readTransform(group, i, &parsed->transform[i])) {
                return refusal;
            }
        }
        return accepted();
    }

  private:
    bool exists(hid_t location, const std::string& name) const {
        // The answer is positive for a link that exists, 0 for none and negative on failure, so a
        // failed lookup counts as absent. A link can exist and lead nowhere, which is why each
        // open is still checked.
        return h5_.H5Lexists(location, name.c_str(), H5P_DEFAULT) > 0;
    }

    std::optional<Refusal> readTransform(hid_t transforms, int index,
                                         ParsedTransform* parsed) const {
        const std::string name = std::to_string(index);
        const std::string where = "/TransformGroup/" + name;
        if (!exists(transforms, name)) {
            return refused(where + " is missing");
        }
        const Handle group(h5_.H5Gopen2(transforms, name.c_str(), H5P_DEFAULT), h5_.H5Gclose);
        if (!group.valid()) {
            return refused(where + " is no group");
        }
        if (!exists(group, "TransformType")) {
            return refused(where + " has no TransformType");
        }
        Refusal typeRefusal;
        const std::optional<std::string> type =
            readType(group, where + "/TransformType", &typeRefusal);
        if (!type) {
            return typeRefusal;
        }
        // Checked before the numbers, so that a deformable or unknown type is refused by its name
        // and not by the size of its lists.
        if (std::optional<Refusal> refusal = itkTypeRefusal(*type)) {
            return refusal;
        }
        std::snprintf(parsed->type, sizeof parsed->type, "%s", type->c_str());
        // The type check above has let through just known bases, so this finds the composite and
        // no linear type. For a composite both lists stay zeroed and entriesOf leaves them out.
        parsed->hasNumbers = type->find("CompositeTransform") == std::string::npos;
        if (!parsed->hasNumbers) {
            return accepted();
        }
        if (std::optional<Refusal> refusal =
                readList(group, where, "FixedParameters", &parsed->fixed)) {
            return refusal;
        }
        return readList(group, where, "Parameters", &parsed->parameters);
    }

    std::optional<std::string> readType(hid_t group, const std::string& where,
                                        Refusal* refusal) const {
        const Handle dataset(h5_.H5Dopen2(group, "TransformType", H5P_DEFAULT), h5_.H5Dclose);
        if (!dataset.valid()) {
            return refuse(where + " is no dataset", refusal);
        }
        const Handle fileType(h5_.H5Dget_type(dataset), h5_.H5Tclose);
        const Handle space(h5_.H5Dget_space(dataset), h5_.H5Sclose);
        // An invalid fileType or space needs no test of its own: the library then answers with a
        // negative class or count, which fails here too.
        if (h5_.H5Tget_class(fileType) != H5T_STRING ||
            h5_.H5Sget_simple_extent_npoints(space) != 1) {
            return refuse(where + " is not one string", refusal);
        }
        const bool variable = h5_.H5Tis_variable_str(fileType) > 0;
        // The length of a variable string is unknown until it is read, so 0 passes the first
        // length check and the check after the read decides.
        const size_t size = variable ? 0 : h5_.H5Tget_size(fileType);
        const std::string tooLong =
            where + " is longer than " + std::to_string(kTypeBytes - 1) + " characters";
        if (size >= kTypeBytes) {
            return refuse(tooLong, refusal);
        }
        // The predefined type cannot be altered, so a copy gets the size. One byte more than in
        // the file leaves room for the NUL when the text fills its whole field: 26 characters are
        // read into 27 bytes.
        const Handle memoryType(h5_.H5Tcopy(h5_.cString), h5_.H5Tclose);
        h5_.H5Tset_size(memoryType, variable ? H5T_VARIABLE : size + 1);
        std::string type;
        const bool read = variable ? readVariableString(dataset, memoryType, &type)
                                   : readFixedString(dataset, memoryType, size + 1, &type);
        if (!read) {
            return refuse(where + " cannot be read", refusal);
        }
        if (type.size() >= kTypeBytes) {
            return refuse(tooLong, refusal);
        }
        return type;
    }

    static std::optional<std::string> refuse(std::string reason, Refusal* refusal) {
        *refusal = Refusal{std::move(reason)};
        return std::nullopt;
    }

    bool readVariableString(hid_t dataset, hid_t memoryType, std::string* text) const {
        // For a variable string the library allocates the text and stores a pointer to it, hence
        // the address of a pointer as the buffer. A null pointer becomes an empty text.
        char* value = nullptr;
        if (h5_.H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0) {
            return false;
        }
        *text = value != nullptr ? value : "";
        // Memory the library allocated goes back through its own function; text already holds a
        // copy.
        h5_.H5free_memory(value);
        return true;
    }

    bool readFixedString(hid_t dataset, hid_t memoryType, size_t bytes, std::string* text) const {
        // The caller passes the file's size plus one, and the text ends at the first NUL in the
        // buffer.
        std::vector<char> value(bytes, '\0');
        if (h5_.H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, value.data()) < 0) {
            return false;
        }
        *text = value.data();
        // A space-padded string keeps its padding.
        text->erase(text->find_last_not_of(' ') + 1);
        return true;
    }

    // ITK's own misspelt name first, as it writes it, then the correct one.
    std::optional<Refusal> readList(hid_t group, const std::string& where, const std::string& what,
                                    ParsedNumbers* numbers) const {
        // For "Parameters" this tries "TranformParameters", then "TransformParameters". The first
        // name that exists decides: if its numbers are refused, the other is not tried.
        for (const std::string& name : {"Tranform" + what, "Transform" + what}) {
            if (exists(group, name)) {
                return readNumbers(group, name, where + "/" + name, numbers);
            }
        }
        return refused(where + " has no Transform" + what);
    }

    std::optional<Refusal> readNumbers(hid_t group, const std::string& name,
                                       const std::string& where, ParsedNumbers* numbers) const {
        const Handle dataset(h5_.H5Dopen2(group, name.c_str(), H5P_DEFAULT), h5_.H5Dclose);
        if (!dataset.valid()) {
            return refused(where + " is no dataset");
        }
        const Handle fileType(h5_.H5Dget_type(dataset), h5_.H5Tclose);
        const Handle space(h5_.H5Dget_space(dataset), h5_.H5Sclose);
        // Takes floats of different widths, since the read below converts to native doubles;
        // integers are refused.
        if (h5_.H5Tget_class(fileType) != H5T_FLOAT) {
            return refused(where + " does not hold floating-point numbers");
        }
        // Twelve numbers stored as a 3 x 4 table have two dimensions and are refused, as is a
        // single scalar.
        if (h5_.H5Sget_simple_extent_ndims(space) != 1) {
            return refused(where + " is not a list of numbers");
        }
        const hssize_t count = h5_.H5Sget_simple_extent_npoints(space);
        // Must come before the read, which writes count doubles into an array of kMostNumbers. A
        // negative count is the library's failure value.
        if (count < 0 || count > kMostNumbers) {
            return refused(where + " holds " + std::to_string(count) +
                           " numbers, more than any linear transform takes");
        }
        numbers->count = int(count);
        // An empty list is accepted without a read, as for the parameters of an identity.
        if (count > 0 && h5_.H5Dread(dataset, h5_.nativeDouble, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                     numbers->value) < 0) {
            return refused(where + " cannot be read");
        }
        for (int i = 0; i < numbers->count; ++i) {
            if (!std::isfinite(numbers->value[i])) {
                return refused(where + " holds a number that is not finite");
            }
        }
        return accepted();
    }

    const Hdf5Library& h5_;
    hid_t file_;
};

// The file is opened from memory: its bytes were read once, and may have come through a pipe.
std::optional<Refusal> parseBytes(const Hdf5Library& h5, const std::string& bytes,
                                  ParsedFile* parsed) {
    const Handle access(h5.H5Pcreate(h5.fileAccess), h5.H5Pclose);
    // The core driver keeps the file in memory, growing in steps of 65536 bytes; false means that
    // nothing is written to disk on closing.
    if (!access.valid() || h5.H5Pset_fapl_core(access, 1 << 16, false) < 0 ||
        h5.H5Pset_file_image(access, const_cast<char*>(bytes.data()), bytes.size()) < 0) {
        return refused("the HDF5 library cannot take it into memory");
    }
    // The name is a label, as the image set above supplies the contents. Being declared after
    // access, file is closed before it.
    const Handle file(h5.H5Fopen("registration.h5", kOpenReadOnly, access), h5.H5Fclose);
    if (!file.valid()) {
        return refused("it is an HDF5 file that the HDF5 library cannot open");
    }
    return TransformGroupReader(h5, file).read(parsed);
}

void parseInChild(child_process::Context& context, const Hdf5Library& h5, const std::string& bytes,
                  ParsedFile* parsed) {
    enterStep(context, ImportStep::Parse);
    std::optional<Refusal> refusal;
    // The callback returns true for a refused file as well; the refusal travels in the captured
    // variable.
    child_process::inLibrary(context, [&] {
        refusal = parseBytes(h5, bytes, parsed);
        return true;
    });
    if (refusal) {
        // The reason lives in the child's own memory, so its text is copied into the block, cut to
        // 239 characters if longer.
        std::snprintf(parsed->refusal, sizeof parsed->refusal, "%s", refusal->reason.c_str());
    }
}

std::vector<double> valuesOf(const ParsedNumbers& numbers) {
    return std::vector<double>(numbers.value, numbers.value + numbers.count);
}

std::vector<ItkTransformEntry> entriesOf(const ParsedFile& parsed) {
    std::vector<ItkTransformEntry> entries;
    for (int i = 0; i < parsed.transforms; ++i) {
        const ParsedTransform& transform = parsed.transform[i];
        // Absent lists differ from empty ones: checkNumbers reports an absent list as a missing
        // line where the type needs it.
        ItkTransformEntry entry{transform.type, std::nullopt, std::nullopt};
        if (transform.hasNumbers) {
            entry.parameters = valuesOf(transform.parameters);
            entry.fixed = valuesOf(transform.fixed);
        }
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

bool isHdf5File(const std::string& bytes) {
    // The signature may follow a user block, so it is sought at 0, 512, 1024, 2048 and so on,
    // doubling. In a file of 600 bytes, offsets 0 and 512 are tried and 1024 ends the search; one
    // shorter than 8 bytes is not searched at all.
    for (size_t at = 0; at + kSignatureBytes <= bytes.size(); at = at == 0 ? 512 : at * 2) {
        if (bytes.compare(at, kSignatureBytes, kSignature, kSignatureBytes) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<ItkTransform> readItkHdf5Transform(const std::string& bytes, const char* path) {
    std::string whyNot;
    // Loaded before the child starts, so that a missing library is reported here as a reason of
    // its own.
    const Hdf5Library* h5 = hdf5Library(&whyNot);
    if (h5 == nullptr) {
        return itkTransformOfFile(
            std::nullopt,
            Refusal{"it is an HDF5 file, and the HDF5 library cannot be loaded: " + whyNot}, path);
    }
    // Zeroed, so that the refusal reads as empty unless the child writes one.
    ParsedFile parsed{};
    const child_process::Outcome outcome = runIsolated(
        ImportIsolation(), path,
        [&](child_process::Context& context) { parseInChild(context, *h5, bytes, &parsed); },
        &parsed);
    // The block is read just after a child that finished; one that ended otherwise may have left
    // it half filled.
    if (outcome.ending != child_process::Ending::Finished) {
        return std::nullopt;
    }
    if (parsed.refusal[0] != '\0') {
        return itkTransformOfFile(std::nullopt, Refusal{parsed.refusal}, path);
    }
    // The empty Refusal is a starting value, which composeItkTransforms fills if it turns the
    // entries down.
    return itkTransformOfFile(entriesOf(parsed), Refusal{}, path);
}
