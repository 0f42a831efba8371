#pragma once

#include <optional>
#include <string>
#include <utility>

// Why an input was refused: the reason as the console's one line says it, without the line's
// end.  A type of its own, so that a function that may refuse never reads like one that returns
// a text: a check returns std::optional<Refusal> (nothing when it accepts), a step that makes a
// value returns std::optional<Value> and fills a Refusal it is handed when it cannot.
struct Refusal {
    std::string reason;
};

// The refusal of a check that accepted: nothing.
inline std::optional<Refusal> accepted() {
    return std::nullopt;
}

inline std::optional<Refusal> refused(std::string reason) {
    return Refusal{std::move(reason)};
}
