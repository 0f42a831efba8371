/*
 * Reads one elastix transform parameter file, in its text or its TOML form, into an ItkTransform
 * and the name of the initial transform file it starts from. Both forms become the same map from
 * entry name to words, so the checks that follow need not know the form. They go from the
 * transform's type over its parameters and centre to the initial file, and the first refusal ends
 * the reading. The initial file is only named here, not opened; a flag says whether its map is to
 * be added rather than composed.
 */
#include "registration/elastixParameterFile.h"

#include "base/finiteNumber.h"
#include "registration/elastixTomlFile.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace {

using Entries = ElastixEntries;

const char* const kNoInitialTransform = "NoInitialTransform";

// elastix 5 writes the first spelling and reads both; earlier versions wrote the second.
const char* const kInitialFileEntries[] = {"InitialTransformParameterFileName",
                                           "InitialTransformParametersFileName"};

// elastix's linear transforms and the ITK types whose parameters they share.
struct LinearName {
    const char* elastix;
    const char* itk;
    // The count that checkCount demands: three turns and three shifts make the 6 of the Euler
    // transform, a scale more the 7 of the similarity, nine matrix elements and three shifts the
    // 12 of the affine one.
    size_t parameters;
    // Whether the file must give a CenterOfRotationPoint; takeCentre asks for none otherwise.
    bool centred;
};

// The ITK names are all for three dimensions, which holds only because checkDimensions refuses a
// file that states another number.
const LinearName kLinearNames[] = {
    {"EulerTransform", "Euler3DTransform_double_3_3", 6, true},
    {"SimilarityTransform", "Similarity3DTransform_double_3_3", 7, true},
    {"AffineTransform", "AffineTransform_double_3_3", 12, true},
    {"TranslationTransform", "TranslationTransform_double_3_3", 3, false},
};

// Listed only for a clearer refusal. A type missing from both tables is refused too, as unknown.
const char* const kNonLinearNames[] = {
    "BSplineTransform",      "RecursiveBSplineTransform", "BSplineStackTransform",
    "SplineKernelTransform", "DeformationFieldTransform", "MultiBSplineTransformWithNormal"};

// Where the next word or entry begins at or after `at`, past blanks and "//" comments; the
// size of the text at its end.  Counts the line breaks passed in *line.
size_t pastBlanksAndComments(const std::string& text, size_t at, int* line) {
    while (at < text.size()) {
        // With a single character left, compare looks at that one alone and finds it unequal, so
        // this does not run past the end.
        if (text.compare(at, 2, "//") == 0) {
            // A comment in the last line has no line break after it; min turns the npos of find
            // into the size. Otherwise the break is left for the next round, which counts it.
            at = std::min(text.find('\n', at), text.size());
        } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
            *line += text[at++] == '\n' ? 1 : 0;
        } else {
            break;
        }
    }
    return at;
}

// Reads the text entry by entry, keeping track of the line for the refusals.
class EntryReader {
  public:
    // Keeps a reference, so the text must outlive the reader.
    explicit EntryReader(const std::string& text) : text_(text) {}

    std::optional<Entries> read(Refusal* refusal) {
        Entries entries;
        while (skipBlanksAndComments()) {
            // Between entries only blanks and comments may stand; even a surplus ')' is refused
            // here.
            std::optional<Refusal> entryRefusal =
                text_[at_] != '('
                    ? refused("line " + std::to_string(line_) + " holds text outside an entry")
                    : takeEntry(&entries);
            if (entryRefusal) {
                *refusal = *entryRefusal;
                return std::nullopt;
            }
        }
        return entries;
    }

  private:
    // False at the end of the text.
    bool skipBlanksAndComments() {
        at_ = pastBlanksAndComments(text_, at_, &line_);
        return at_ < text_.size();
    }

    // After its '(': a name, then words up to ')'; a quoted word runs to its closing quote on the
    // same line.
    std::optional<Refusal> takeEntry(Entries* entries) {
        ++at_;
        // An entry may run over several lines, so line_ may have moved on by the time the missing
        // ')' is noticed.
        const int opened = line_;
        std::vector<std::string> words;
        // Comments are skipped between words, but "//" starts one only where a word could begin:
        // a//b stays one word, and so does a quoted path that starts with two slashes.
        while (skipBlanksAndComments() && text_[at_] != ')') {
            const size_t start = at_;
            if (text_[at_] == '"') {
                const size_t close = text_.find('"', at_ + 1);
                // Without the line limit a forgotten quote would swallow the entries up to the
                // next quote. It also means that a quoted word never holds a line break, so line_
                // needs no counting here.
                if (close == std::string::npos || text_.find('\n', at_) < close) {
                    return refused("line " + std::to_string(line_) +
                                   " holds a quote that is not closed");
                }
                at_ = close + 1;
            } else {
                while (at_ < text_.size() && text_[at_] != ')' && text_[at_] != '(' &&
                       !std::isspace(static_cast<unsigned char>(text_[at_]))) {
                    ++at_;
                }
                // A '(' here means that the entry before it was not closed, as in "(Size 3 4"
                // followed by "(Spacing 1 1 1)". Leaving at_ on it makes the test after the loop
                // refuse the entry by its opening line. Without the break the next word would be
                // empty, at_ would stay put and the loop would not end.
                if (at_ < text_.size() && text_[at_] == '(') {
                    break;
                }
            }
            // The quotes stay part of the word; wordOf takes them off where a plain word is
            // wanted.
            words.push_back(text_.substr(start, at_ - start));
        }
        if (at_ >= text_.size() || text_[at_] != ')') {
            return refused("the entry that opens in line " + std::to_string(opened) +
                           " is not closed");
        }
        ++at_;
        if (words.empty()) {
            return refused("the entry in line " + std::to_string(opened) + " has no name");
        }
        const std::string name = words.front();
        words.erase(words.begin());
        // emplace leaves an existing entry alone and returns false, so a repeated name is refused
        // instead of one of the two values winning unnoticed.
        if (!entries->emplace(name, words).second) {
            return refused(name + " is given twice");
        }
        return accepted();
    }

    const std::string& text_;
    size_t at_ = 0;
    int line_ = 1;
};

// The size test matters for a word that is a single quote mark: it is front and back at once, and
// size() - 2 would wrap around.
std::string unquoted(const std::string& word) {
    return word.size() >= 2 && word.front() == '"' && word.back() == '"'
               ? word.substr(1, word.size() - 2)
               : word;
}

// The one word of an entry, unquoted; empty when the entry is absent.
std::string wordOf(const Entries& entries, const std::string& name) {
    // An entry with no word or with several gives an empty string too. Where that differs from an
    // absent entry, the caller must ask entries.count as well, as checkDimensions does.
    const auto found = entries.find(name);
    return found == entries.end() || found->second.size() != 1 ? std::string()
                                                               : unquoted(found->second[0]);
}

// The numbers of entry `name` into *numbers; *numbers left as it is when there is no such entry.
std::optional<Refusal> takeNumbers(const Entries& entries, const std::string& name,
                                   std::optional<std::vector<double>>* numbers) {
    const auto found = entries.find(name);
    if (found == entries.end()) {
        return accepted();
    }
    // From here on the list exists, even if the entry has no words, so callers can tell an entry
    // without numbers from a missing one. After a refusal it may be partly filled.
    numbers->emplace();
    for (const std::string& word : found->second) {
        const std::optional<double> value = finiteNumber(word);
        if (!value) {
            return refused("\"" + word + "\" in " + name + " is not a number");
        }
        (*numbers)->push_back(*value);
    }
    return accepted();
}

// A file that does not state a dimension passes; one that states it must say 3 and nothing else.
std::optional<Refusal> checkDimensions(const Entries& entries, const std::string& type) {
    for (const char* name : {"FixedImageDimension", "MovingImageDimension"}) {
        const std::string dimension = wordOf(entries, name);
        if (entries.count(name) != 0 && dimension != "3") {
            return refused(type + " is not a 3-D transform (" + name + " " + dimension + ")");
        }
    }
    return accepted();
}

// What elastix may have written that leaves the numbers of this file not the whole transform:
// parameters in another file, or points that are not the patient's.
std::optional<Refusal> checkReadable(const Entries& entries) {
    // Only an outright "true" here, or "false" below, refuses the file; when the entry is absent
    // the file is read.
    if (wordOf(entries, "UseBinaryFormatForTransformationParameters") == "true") {
        return refused("its parameters lie in a binary file of their own, which is not read");
    }
    if (wordOf(entries, "UseDirectionCosines") == "false") {
        return refused("it was computed without the images' direction cosines "
                       "(UseDirectionCosines \"false\"), so it does not map patient points");
    }
    return accepted();
}

// An empty word is no index. initialFileOf relies on this, as it passes an empty name when there
// is no initial transform.
bool isIndex(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

std::optional<std::string> refuse(std::string reason, Refusal* refusal) {
    *refusal = Refusal{std::move(reason)};
    return std::nullopt;
}

// The file name of the initial transform, under either of elastix's spellings; empty for
// "NoInitialTransform".
std::optional<std::string> initialFileOf(const Entries& entries, Refusal* refusal) {
    // Set by the first spelling found and compared with the second. A file may hold both if they
    // agree: "a.txt" twice is accepted, "a.txt" beside "NoInitialTransform" is not.
    std::optional<std::string> named;
    for (const char* name : kInitialFileEntries) {
        const auto found = entries.find(name);
        if (found == entries.end()) {
            continue;
        }
        if (found->second.size() != 1) {
            return refuse(std::string(name) + " does not hold one file name", refusal);
        }
        if (unquoted(found->second[0]).empty()) {
            // What a program that ran the stages in memory writes: the link is lost.
            return refuse(std::string(name) +
                              " is empty, so the stage this file starts from is unknown",
                          refusal);
        }
        if (named && *named != unquoted(found->second[0])) {
            return refuse("InitialTransformParameterFileName and "
                          "InitialTransformParametersFileName name different files",
                          refusal);
        }
        named = unquoted(found->second[0]);
    }
    // A file with neither spelling is treated like one that says "NoInitialTransform".
    const std::string file = named && *named != kNoInitialTransform ? *named : std::string();
    if (isIndex(file)) {
        return refuse("its initial transform is number " + file +
                          " of a list that the program which wrote it held in memory, not a file",
                      refusal);
    }
    return file;
}

// elastix composes by default; "Add" takes T0(x) + T1(x) - x.
std::optional<Refusal> checkCombination(const Entries& entries) {
    const std::string how = wordOf(entries, "HowToCombineTransforms");
    if (!how.empty() && how != "Compose" && how != "Add") {
        return refused("HowToCombineTransforms \"" + how + "\" is neither \"Compose\" nor \"Add\"");
    }
    return accepted();
}

// Tells only "Add" from everything else, so it depends on checkCombination having refused other
// words before.
bool addsInitial(const Entries& entries) {
    return wordOf(entries, "HowToCombineTransforms") == "Add";
}

// The counts elastix writes and the type takes.
std::optional<Refusal> checkCount(const Entries& entries, const LinearName& name,
                                  const std::vector<double>& parameters) {
    // The stated count is compared as text, so "12" matches twelve parameters and "12.0" does not.
    // A file without NumberOfParameters is checked against the type alone.
    const std::string given = std::to_string(parameters.size());
    if (entries.count("NumberOfParameters") != 0 &&
        wordOf(entries, "NumberOfParameters") != given) {
        return refused("NumberOfParameters says " + wordOf(entries, "NumberOfParameters") +
                       ", TransformParameters holds " + given);
    }
    if (parameters.size() != name.parameters) {
        return refused(std::string(name.elastix) + " takes " + std::to_string(name.parameters) +
                       " TransformParameters, the file gives " + given);
    }
    return accepted();
}

// The result points into kLinearNames and so stays valid; it is nullptr for a type not in the
// table.
const LinearName* linearName(const std::string& type) {
    for (const LinearName& name : kLinearNames) {
        if (type == name.elastix) {
            return &name;
        }
    }
    return nullptr;
}

std::optional<Refusal> checkType(const std::string& type) {
    if (type.empty()) {
        return refused("it names no Transform");
    }
    for (const char* name : kNonLinearNames) {
        if (type == name) {
            return refused(type + " is not a linear transform, which is all the viewer draws");
        }
    }
    if (linearName(type) == nullptr) {
        return refused("unknown transform type " + type);
    }
    return accepted();
}

// The type goes first, so that the later refusals speak of a transform that is known to be linear.
std::optional<Refusal> checkTransform(const Entries& entries, const std::string& type) {
    if (std::optional<Refusal> refusal = checkType(type)) {
        return refusal;
    }
    if (std::optional<Refusal> refusal = checkDimensions(entries, type)) {
        return refusal;
    }
    return checkReadable(entries);
}

// The transform's parameters into entry->parameters, for its type `name`.
std::optional<Refusal> takeParameters(const Entries& entries, const LinearName& name,
                                      ItkTransformEntry* entry) {
    if (std::optional<Refusal> refusal =
            takeNumbers(entries, "TransformParameters", &entry->parameters)) {
        return refusal;
    }
    // Reached for a missing entry only. An entry without numbers is an empty list, which
    // checkCount refuses for its count of 0.
    if (!entry->parameters) {
        return refused(std::string(name.elastix) + " has no TransformParameters");
    }
    return checkCount(entries, name, *entry->parameters);
}

// The centre of a centred type into entry->fixed, as ITK takes its fixed parameters.
std::optional<Refusal> takeCentre(const Entries& entries, const LinearName& name,
                                  ItkTransformEntry* entry) {
    if (!name.centred) {
        // Sets an empty list rather than leaving the optional unset: such a transform has no fixed
        // parameters.
        entry->fixed.emplace();
        return accepted();
    }
    // The index is refused only when it stands alone; if the file gives the point as well, the
    // point is used.
    if (entries.count("CenterOfRotation") != 0 && entries.count("CenterOfRotationPoint") == 0) {
        return refused("its centre is an index (CenterOfRotation, before elastix 3.402), which "
                       "is not read");
    }
    if (std::optional<Refusal> refusal =
            takeNumbers(entries, "CenterOfRotationPoint", &entry->fixed)) {
        return refusal;
    }
    if (!entry->fixed || entry->fixed->size() != 3) {
        return refused(std::string(name.elastix) +
                       " needs the three numbers of its CenterOfRotationPoint");
    }
    // Made a std::string because comparing two char pointers would compare addresses. This has to
    // follow the test for three numbers, since it makes the list four long. A ComputeZYX that is
    // absent or not "true" gives 0.
    if (std::string(name.elastix) == "EulerTransform") {
        // ITK's fourth fixed parameter chooses the order of the turns as ComputeZYX does.
        entry->fixed->push_back(wordOf(entries, "ComputeZYX") == "true" ? 1.0 : 0.0);
    }
    return accepted();
}

// The entry of the ITK transform that does what the elastix transform does.
std::optional<ItkTransformEntry> entryOf(const Entries& entries, Refusal* refusal) {
    const std::string type = wordOf(entries, "Transform");
    std::optional<Refusal> entryRefusal = checkTransform(entries, type);
    ItkTransformEntry entry;
    if (!entryRefusal) {
        // Dereferenced without a test: checkTransform has refused every type that linearName does
        // not find.
        const LinearName& name = *linearName(type);
        entry.type = name.itk;
        entryRefusal = takeParameters(entries, name, &entry);
        if (!entryRefusal) {
            entryRefusal = takeCentre(entries, name, &entry);
        }
    }
    if (entryRefusal) {
        *refusal = *entryRefusal;
        return std::nullopt;
    }
    return entry;
}

// The reader and its reference to `text` last only for this expression; the entries returned are
// copies of the words.
std::optional<Entries> entriesOf(const std::string& text, ElastixFormat format, Refusal* refusal) {
    return format == ElastixFormat::Toml ? readElastixTomlEntries(text, refusal)
                                         : EntryReader(text).read(refusal);
}

// The transform of the file's own entries, and how it starts from an initial file.
std::optional<ElastixFile> fileOf(const Entries& entries, Refusal* refusal) {
    // Comes before the look at the initial file, so a file with faults in both is refused for its
    // own transform.
    const std::optional<ItkTransformEntry> entry = entryOf(entries, refusal);
    if (!entry) {
        return std::nullopt;
    }
    const std::optional<std::string> initialFile = initialFileOf(entries, refusal);
    if (!initialFile) {
        return std::nullopt;
    }
    // How to combine matters only if there is something to combine with, so an odd
    // HowToCombineTransforms does no harm in a file that stands alone.
    if (!initialFile->empty()) {
        if (std::optional<Refusal> combinationRefusal = checkCombination(entries)) {
            *refusal = *combinationRefusal;
            return std::nullopt;
        }
    }
    // A list of one: the entry's parameters and centre become the map, which ElastixFile carries
    // on.
    std::optional<ItkTransform> transform = composeItkTransforms({*entry}, refusal);
    if (!transform) {
        return std::nullopt;
    }
    // The type shown is the name the file itself uses, such as EulerTransform, not the ITK name
    // that went into the entry.
    transform->type = wordOf(entries, "Transform");
    return ElastixFile{*transform, *initialFile, !initialFile->empty() && addsInitial(entries)};
}

} // namespace

// Looks at the first character that counts and no further; whether the entries are well formed
// shows only in EntryReader. The line count is needed for the call and then dropped.
bool isElastixParameterText(const std::string& text) {
    int line = 1;
    const size_t first = pastBlanksAndComments(text, 0, &line);
    return first < text.size() && text[first] == '(';
}

// At most one of the two tests can hold, as the first wants a '(' where the second wants a name,
// so their order does not matter.
std::optional<ElastixFormat> elastixFormatOf(const std::string& text) {
    if (isElastixParameterText(text)) {
        return ElastixFormat::Text;
    }
    if (isElastixTomlText(text)) {
        return ElastixFormat::Toml;
    }
    return std::nullopt;
}

std::optional<ElastixFile> readElastixFile(const std::string& text, ElastixFormat format,
                                           Refusal* refusal) {
    const std::optional<Entries> entries = entriesOf(text, format, refusal);
    if (!entries) {
        return std::nullopt;
    }
    return fileOf(*entries, refusal);
}
