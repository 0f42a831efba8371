/*
 * Reads the TOML form of an elastix parameter file into the same map of words that the text form
 * gives. Each top-level key becomes an entry, with one word for a single value and one for each
 * element of a list. Strings and booleans become quoted words and numbers bare ones, so the code
 * that uses the entries can treat both forms alike. A value with no counterpart in the text form
 * is refused under its key.
 */
#include "registration/elastixTomlFile.h"

#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include <toml++/toml.h>

namespace {

bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// The shortest text that reads back as the same double.
std::string shortestText(double value) {
    // A double in its shortest form takes at most 24 characters, so to_chars cannot run out of
    // room. It writes no closing NUL, hence the string is built from the end it returns.
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// One value as the text format writes it; nothing for a value that has no word there.
std::optional<std::string> wordOf(const toml::node& value) {
    if (const auto* text = value.as_string()) {
        return "\"" + text->get() + "\"";
    }
    if (const auto* whole = value.as_integer()) {
        return std::to_string(whole->get());
    }
    if (const auto* number = value.as_floating_point()) {
        return shortestText(number->get());
    }
    if (const auto* truth = value.as_boolean()) {
        // Quoted like a string, so that UseDirectionCosines = false matches the "false" of the
        // text form.
        return truth->get() ? std::string("\"true\"") : std::string("\"false\"");
    }
    return std::nullopt;
}

using Words = std::vector<std::string>;

std::optional<Words> refuse(std::string reason, Refusal* refusal) {
    *refusal = Refusal{std::move(reason)};
    return std::nullopt;
}

std::optional<Words> wordsOf(const std::string& name, const toml::node& value, Refusal* refusal) {
    // Has to come before wordOf, which has no word for a table either; the refusal would then
    // speak of a date.
    if (value.is_table()) {
        return refuse(name + " is a table, which elastix does not write", refusal);
    }
    const auto* list = value.as_array();
    if (list == nullptr) {
        const std::optional<std::string> word = wordOf(value);
        if (!word) {
            return refuse(name + " holds a date or a time, which elastix does not write", refusal);
        }
        return Words{*word};
    }
    Words words;
    for (const toml::node& element : *list) {
        const std::optional<std::string> word = wordOf(element);
        if (!word) {
            return refuse(name + " holds a list or a table within its list, which elastix does "
                                 "not write",
                          refusal);
        }
        words.push_back(*word);
    }
    return words;
}

} // namespace

// Recognises a bare key followed by '=', as in Transform = "EulerTransform", after blanks and '#'
// comments. A text that opens with a [table] header or a quoted key is not recognised.
bool isElastixTomlText(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '#') {
            at = std::min(text.find('\n', at), text.size());
        } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        } else {
            break;
        }
    }
    const size_t nameStart = at;
    while (at < text.size() && isNameCharacter(text[at])) {
        ++at;
    }
    if (at == nameStart) {
        return false;
    }
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    return at < text.size() && text[at] == '=';
}

std::optional<ElastixEntries> readElastixTomlEntries(const std::string& text, Refusal* refusal) {
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& error) {
        *refusal =
            Refusal{"it is not valid TOML: line " + std::to_string(error.source().begin.line) +
                    ": " + std::string(error.description())};
        return std::nullopt;
    }
    ElastixEntries entries;
    for (const auto& [key, value] : table) {
        const std::string name(key.str());
        std::optional<Words> words = wordsOf(name, value, refusal);
        if (!words) {
            return std::nullopt;
        }
        // Overwrites nothing: TOML forbids giving a key twice, so parse has refused such a text
        // already.
        entries[name] = std::move(*words);
    }
    return entries;
}
