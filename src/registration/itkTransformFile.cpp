/*
 * Reads the text form of an ITK transform file into a list of entries, which itkTransformOfFile
 * makes into one transform. After the header, a Transform line opens an entry and the number lines
 * below it fill the entry opened last, so the order of lines matters. The first refusal ends the
 * reading and travels up through the Refusal pointer.
 */
#include "registration/itkTransformFile.h"

#include "base/finiteNumber.h"

#include <sstream>
#include <vector>

namespace {

using Numbers = std::vector<double>;

const char* const kHeader = "#Insight Transform File V1.0";

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const size_t begin = text.find_first_not_of(blanks);
    // Text of blanks alone has no first character to keep; substr would throw if it were given
    // npos as its start.
    if (begin == std::string::npos) {
        return std::string();
    }
    // In "  ab " the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 =
    // 2.
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// All or nothing: one bad token discards the numbers before it and fills in `refusal`. Blank text
// gives an empty list, which is not a failure.
std::optional<Numbers> parseNumbers(const std::string& text, int lineNumber, Refusal* refusal) {
    Numbers numbers;
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        const std::optional<double> value = finiteNumber(token);
        if (!value) {
            *refusal = Refusal{"\"" + token + "\" in line " + std::to_string(lineNumber) +
                               " is not a number"};
            return std::nullopt;
        }
        numbers.push_back(*value);
    }
    return numbers;
}

// The numbers of a "Parameters:" or "FixedParameters:" line, for the entry they follow.
std::optional<Refusal> takeNumbers(const std::string& name, const std::string& value,
                                   int lineNumber, std::vector<ItkTransformEntry>* entries) {
    if (entries->empty()) {
        return refused(name + " in line " + std::to_string(lineNumber) +
                       " comes before any Transform line");
    }
    ItkTransformEntry& entry = entries->back();
    // takeLine passes only the two names, so whatever is not "Parameters" is "FixedParameters"
    // here.
    std::optional<Numbers>& numbers = name == "Parameters" ? entry.parameters : entry.fixed;
    // The optional tells a line not yet seen from one that held no numbers, so a second line is
    // refused even after an empty first one.
    if (numbers) {
        return refused(entry.type + " has two " + name + " lines");
    }
    Refusal refusal;
    numbers = parseNumbers(value, lineNumber, &refusal);
    return numbers ? accepted() : refusal;
}

// One line of the file after the header, taken into `entries`: a comment, a blank line or
// "Name: value".
std::optional<Refusal> takeLine(const std::string& line, int lineNumber,
                                std::vector<ItkTransformEntry>* entries) {
    if (line.empty() || line[0] == '#') {
        return accepted();
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return refused("line " + std::to_string(lineNumber) +
                       " is neither a comment nor a \"Name: value\" line");
    }
    // Split at the first colon, so the value may itself contain colons.
    const std::string name = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    if (name == "Transform") {
        // Checked before the entry is added, so `entries` holds only types that itkTypeRefusal let
        // through.
        if (std::optional<Refusal> refusal = itkTypeRefusal(value)) {
            return refusal;
        }
        entries->push_back(ItkTransformEntry{value, {}, {}});
        return accepted();
    }
    if (name == "Parameters" || name == "FixedParameters") {
        return takeNumbers(name, value, lineNumber, entries);
    }
    if (name == "ComponentTransformFile") {
        return refused("its transforms lie in other files (ComponentTransformFile), which are "
                       "not read");
    }
    // ITK's reader passes over names it does not know; so does this one.
    return accepted();
}

std::optional<std::vector<ItkTransformEntry>> readEntries(std::istream& in, Refusal* refusal) {
    std::string line;
    if (!std::getline(in, line) || trimmed(line) != kHeader) {
        *refusal = Refusal{std::string("its first line is not \"") + kHeader + "\""};
        return std::nullopt;
    }
    std::vector<ItkTransformEntry> entries;
    for (int lineNumber = 2; std::getline(in, line); ++lineNumber) {
        if (std::optional<Refusal> lineRefusal = takeLine(trimmed(line), lineNumber, &entries)) {
            *refusal = *lineRefusal;
            return std::nullopt;
        }
    }
    return entries;
}

} // namespace

bool isItkTransformText(const std::string& text) {
    // Without a newline, find returns npos and substr takes the whole text. Trimming also drops
    // the carriage return of a Windows line ending.
    return trimmed(text.substr(0, text.find('\n'))) == kHeader;
}

std::optional<ItkTransform> readItkTransform(const std::string& text, const char* path) {
    std::istringstream in(text);
    Refusal refusal;
    const std::optional<std::vector<ItkTransformEntry>> entries = readEntries(in, &refusal);
    return itkTransformOfFile(entries, refusal, path);
}
