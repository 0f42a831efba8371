/*
 * Replaces each byte that isprint rejects with '?', leaving the length unchanged.
 */
#include "base/printableText.h"

#include <cctype>

std::string printableText(std::string text) {
    for (char& c : text) {
        if (!std::isprint(static_cast<unsigned char>(c))) {
            c = '?';
        }
    }
    return text;
}
