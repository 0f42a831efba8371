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
    if (begin == std::string::npos) {
        return std::string();
    }
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// A failure of the read: why, for the one line that names the file.
using Refusal = std::optional<std::string>;

Refusal parseNumbers(const std::string& text, int lineNumber, Numbers* numbers) {
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        const std::optional<double> value = finiteNumber(token);
        if (!value) {
            return Refusal{"\"" + token + "\" in line " + std::to_string(lineNumber) +
                           " is not a number"};
        }
        numbers->push_back(*value);
    }
    return std::nullopt;
}

// The numbers of a "Parameters:" or "FixedParameters:" line, for the entry they follow.
Refusal takeNumbers(const std::string& name, const std::string& value, int lineNumber,
                    std::vector<ItkTransformEntry>* entries) {
    if (entries->empty()) {
        return Refusal{name + " in line " + std::to_string(lineNumber) +
                       " comes before any Transform line"};
    }
    ItkTransformEntry& entry = entries->back();
    std::optional<Numbers>& numbers = name == "Parameters" ? entry.parameters : entry.fixed;
    if (numbers) {
        return Refusal{entry.type + " has two " + name + " lines"};
    }
    numbers.emplace();
    return parseNumbers(value, lineNumber, &*numbers);
}

// One line of the file after the header: a comment, a blank line or "Name: value".
Refusal readLine(const std::string& line, int lineNumber, std::vector<ItkTransformEntry>* entries) {
    if (line.empty() || line[0] == '#') {
        return std::nullopt;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return Refusal{"line " + std::to_string(lineNumber) +
                       " is neither a comment nor a \"Name: value\" line"};
    }
    const std::string name = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    if (name == "Transform") {
        if (Refusal refusal = itkTypeRefusal(value)) {
            return refusal;
        }
        entries->push_back(ItkTransformEntry{value, {}, {}});
        return std::nullopt;
    }
    if (name == "Parameters" || name == "FixedParameters") {
        return takeNumbers(name, value, lineNumber, entries);
    }
    if (name == "ComponentTransformFile") {
        return Refusal{"its transforms lie in other files (ComponentTransformFile), which "
                       "are not read"};
    }
    // ITK's reader passes over names it does not know; so does this one.
    return std::nullopt;
}

Refusal readEntries(std::istream& in, std::vector<ItkTransformEntry>* entries) {
    std::string line;
    if (!std::getline(in, line) || trimmed(line) != kHeader) {
        return Refusal{std::string("its first line is not \"") + kHeader + "\""};
    }
    for (int lineNumber = 2; std::getline(in, line); ++lineNumber) {
        if (Refusal refusal = readLine(trimmed(line), lineNumber, entries)) {
            return refusal;
        }
    }
    return std::nullopt;
}

} // namespace

bool isItkTransformText(const std::string& text) {
    return trimmed(text.substr(0, text.find('\n'))) == kHeader;
}

std::optional<ItkTransform> readItkTransform(const std::string& text, const char* path) {
    std::istringstream in(text);
    std::vector<ItkTransformEntry> entries;
    const Refusal refusal = readEntries(in, &entries);
    return itkTransformOfFile(entries, refusal, path);
}
