#pragma once

#include <string>

// Text taken from a file, made fit for one line of the console: each character that is not
// printable, a line break among them, becomes '?'.
std::string printableText(std::string text);
