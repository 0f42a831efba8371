#include "registration/elastixParameterFile.h"

#include "base/finiteNumber.h"
#include "registration/elastixTomlFile.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

using Refusal = std::optional<std::string>;

using Entries = ElastixEntries;

const char* const kNoInitialTransform = "NoInitialTransform";

// elastix 5 writes the first spelling and reads both; earlier versions wrote the second.
const char* const kInitialFileEntries[] = {"InitialTransformParameterFileName",
                                           "InitialTransformParametersFileName"};

// elastix's linear transforms and the ITK types whose parameters they share.
struct LinearName {
    const char* elastix;
    const char* itk;
    size_t parameters;
    bool centred;
};

const LinearName kLinearNames[] = {
    {"EulerTransform", "Euler3DTransform_double_3_3", 6, true},
    {"SimilarityTransform", "Similarity3DTransform_double_3_3", 7, true},
    {"AffineTransform", "AffineTransform_double_3_3", 12, true},
    {"TranslationTransform", "TranslationTransform_double_3_3", 3, false},
};

const char* const kNonLinearNames[] = {
    "BSplineTransform",      "RecursiveBSplineTransform", "BSplineStackTransform",
    "SplineKernelTransform", "DeformationFieldTransform", "MultiBSplineTransformWithNormal"};

// Where the next word or entry begins at or after `at`, past blanks and "//" comments; the
// size of the text at its end.  Counts the line breaks passed in *line.
size_t pastBlanksAndComments(const std::string& text, size_t at, int* line) {
    while (at < text.size()) {
        if (text.compare(at, 2, "//") == 0) {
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
    explicit EntryReader(const std::string& text) : text_(text) {}

    Refusal read(Entries* entries) {
        while (skipBlanksAndComments()) {
            if (text_[at_] != '(') {
                return "line " + std::to_string(line_) + " holds text outside an entry";
            }
            ++at_;
            if (Refusal refusal = readEntry(entries)) {
                return refusal;
            }
        }
        return std::nullopt;
    }

  private:
    // False at the end of the text.
    bool skipBlanksAndComments() {
        at_ = pastBlanksAndComments(text_, at_, &line_);
        return at_ < text_.size();
    }

    // A name, then words up to ')'; a quoted word runs to its closing quote on the same line.
    Refusal readEntry(Entries* entries) {
        const int opened = line_;
        std::vector<std::string> words;
        while (skipBlanksAndComments() && text_[at_] != ')') {
            const size_t start = at_;
            if (text_[at_] == '"') {
                const size_t close = text_.find('"', at_ + 1);
                if (close == std::string::npos || text_.find('\n', at_) < close) {
                    return "line " + std::to_string(line_) + " holds a quote that is not closed";
                }
                at_ = close + 1;
            } else {
                while (at_ < text_.size() && text_[at_] != ')' && text_[at_] != '(' &&
                       !std::isspace(static_cast<unsigned char>(text_[at_]))) {
                    ++at_;
                }
                if (at_ < text_.size() && text_[at_] == '(') {
                    break;
                }
            }
            words.push_back(text_.substr(start, at_ - start));
        }
        if (at_ >= text_.size() || text_[at_] != ')') {
            return "the entry that opens in line " + std::to_string(opened) + " is not closed";
        }
        ++at_;
        if (words.empty()) {
            return "the entry in line " + std::to_string(opened) + " has no name";
        }
        const std::string name = words.front();
        words.erase(words.begin());
        if (!entries->emplace(name, words).second) {
            return name + " is given twice";
        }
        return std::nullopt;
    }

    const std::string& text_;
    size_t at_ = 0;
    int line_ = 1;
};

std::string unquoted(const std::string& word) {
    return word.size() >= 2 && word.front() == '"' && word.back() == '"'
               ? word.substr(1, word.size() - 2)
               : word;
}

// The one word of an entry, unquoted; empty when the entry is absent.
std::string wordOf(const Entries& entries, const std::string& name) {
    const auto found = entries.find(name);
    return found == entries.end() || found->second.size() != 1 ? std::string()
                                                               : unquoted(found->second[0]);
}

Refusal numbersOf(const Entries& entries, const std::string& name,
                  std::optional<std::vector<double>>* numbers) {
    const auto found = entries.find(name);
    if (found == entries.end()) {
        return std::nullopt;
    }
    numbers->emplace();
    for (const std::string& word : found->second) {
        const std::optional<double> value = finiteNumber(word);
        if (!value) {
            return "\"" + word + "\" in " + name + " is not a number";
        }
        (*numbers)->push_back(*value);
    }
    return std::nullopt;
}

Refusal checkDimensions(const Entries& entries, const std::string& type) {
    for (const char* name : {"FixedImageDimension", "MovingImageDimension"}) {
        const std::string dimension = wordOf(entries, name);
        if (entries.count(name) != 0 && dimension != "3") {
            return type + " is not a 3-D transform (" + name + " " + dimension + ")";
        }
    }
    return std::nullopt;
}

// What elastix may have written that leaves the numbers of this file not the whole transform:
// parameters in another file, or points that are not the patient's.
Refusal checkReadable(const Entries& entries) {
    if (wordOf(entries, "UseBinaryFormatForTransformationParameters") == "true") {
        return std::string("its parameters lie in a binary file of their own, which is not read");
    }
    if (wordOf(entries, "UseDirectionCosines") == "false") {
        return std::string("it was computed without the images' direction cosines "
                           "(UseDirectionCosines \"false\"), so it does not map patient points");
    }
    return std::nullopt;
}

bool isIndex(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The file name of the initial transform, under either of elastix's spellings; empty for
// "NoInitialTransform".
Refusal initialFileOf(const Entries& entries, std::string* file) {
    std::optional<std::string> named;
    for (const char* name : kInitialFileEntries) {
        const auto found = entries.find(name);
        if (found == entries.end()) {
            continue;
        }
        if (found->second.size() != 1) {
            return std::string(name) + " does not hold one file name";
        }
        if (unquoted(found->second[0]).empty()) {
            // What a program that ran the stages in memory writes: the link is lost.
            return std::string(name) + " is empty, so the stage this file starts from is unknown";
        }
        if (named && *named != unquoted(found->second[0])) {
            return std::string("InitialTransformParameterFileName and "
                               "InitialTransformParametersFileName name different files");
        }
        named = unquoted(found->second[0]);
    }
    *file = named && *named != kNoInitialTransform ? *named : std::string();
    if (isIndex(*file)) {
        return "its initial transform is number " + *file +
               " of a list that the program which wrote it held in memory, not a file";
    }
    return std::nullopt;
}

// elastix composes by default; "Add" takes T0(x) + T1(x) - x.
Refusal combinationOf(const Entries& entries, bool* adds) {
    const std::string how = wordOf(entries, "HowToCombineTransforms");
    if (!how.empty() && how != "Compose" && how != "Add") {
        return "HowToCombineTransforms \"" + how + "\" is neither \"Compose\" nor \"Add\"";
    }
    *adds = how == "Add";
    return std::nullopt;
}

// The counts elastix writes and the type takes.
Refusal checkCount(const Entries& entries, const LinearName& name,
                   const std::vector<double>& parameters) {
    const std::string given = std::to_string(parameters.size());
    if (entries.count("NumberOfParameters") != 0 &&
        wordOf(entries, "NumberOfParameters") != given) {
        return "NumberOfParameters says " + wordOf(entries, "NumberOfParameters") +
               ", TransformParameters holds " + given;
    }
    if (parameters.size() != name.parameters) {
        return std::string(name.elastix) + " takes " + std::to_string(name.parameters) +
               " TransformParameters, the file gives " + given;
    }
    return std::nullopt;
}

const LinearName* linearName(const std::string& type) {
    for (const LinearName& name : kLinearNames) {
        if (type == name.elastix) {
            return &name;
        }
    }
    return nullptr;
}

Refusal checkType(const std::string& type) {
    if (type.empty()) {
        return std::string("it names no Transform");
    }
    for (const char* name : kNonLinearNames) {
        if (type == name) {
            return type + " is not a linear transform, which is all the viewer draws";
        }
    }
    if (linearName(type) == nullptr) {
        return "unknown transform type " + type;
    }
    return std::nullopt;
}

// The entry of the ITK transform that does what the elastix transform does.
Refusal entryOf(const Entries& entries, ItkTransformEntry* entry) {
    const std::string type = wordOf(entries, "Transform");
    if (Refusal refusal = checkType(type)) {
        return refusal;
    }
    if (Refusal refusal = checkDimensions(entries, type)) {
        return refusal;
    }
    if (Refusal refusal = checkReadable(entries)) {
        return refusal;
    }
    const LinearName& name = *linearName(type);
    entry->type = name.itk;
    if (Refusal refusal = numbersOf(entries, "TransformParameters", &entry->parameters)) {
        return refusal;
    }
    if (!entry->parameters) {
        return type + " has no TransformParameters";
    }
    if (Refusal refusal = checkCount(entries, name, *entry->parameters)) {
        return refusal;
    }
    if (!name.centred) {
        entry->fixed.emplace();
        return std::nullopt;
    }
    if (entries.count("CenterOfRotation") != 0 && entries.count("CenterOfRotationPoint") == 0) {
        return "its centre is an index (CenterOfRotation, before elastix 3.402), which is not "
               "read";
    }
    if (Refusal refusal = numbersOf(entries, "CenterOfRotationPoint", &entry->fixed)) {
        return refusal;
    }
    if (!entry->fixed || entry->fixed->size() != 3) {
        return type + " needs the three numbers of its CenterOfRotationPoint";
    }
    if (type == "EulerTransform") {
        // ITK's fourth fixed parameter chooses the order of the turns as ComputeZYX does.
        entry->fixed->push_back(wordOf(entries, "ComputeZYX") == "true" ? 1.0 : 0.0);
    }
    return std::nullopt;
}

} // namespace

bool isElastixParameterText(const std::string& text) {
    int line = 1;
    const size_t first = pastBlanksAndComments(text, 0, &line);
    return first < text.size() && text[first] == '(';
}

bool isElastixTransformText(const std::string& text) {
    return isElastixParameterText(text) || isElastixTomlText(text);
}

std::optional<std::string> readElastixFile(const std::string& text, ElastixFile* file) {
    Entries entries;
    ItkTransformEntry entry;
    ElastixFile read;
    Refusal refusal = isElastixTomlText(text) ? readElastixTomlEntries(text, &entries)
                                              : EntryReader(text).read(&entries);
    if (!refusal) {
        refusal = entryOf(entries, &entry);
    }
    if (!refusal) {
        refusal = initialFileOf(entries, &read.initialFile);
    }
    if (!refusal && !read.initialFile.empty()) {
        refusal = combinationOf(entries, &read.addsInitial);
    }
    if (!refusal) {
        refusal = composeItkTransforms({entry}, &read.transform);
    }
    if (refusal) {
        return refusal;
    }
    read.transform.type = wordOf(entries, "Transform");
    *file = read;
    return std::nullopt;
}
