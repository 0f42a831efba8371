#pragma once

#include <string>

// A registration file's bytes as the text its readers take: UTF-8 without a byte order mark.
// Text editors and shells save text with a mark first: Windows's Notepad a UTF-8 one, and
// Windows PowerShell 5 writes what `>` redirects as UTF-16 (little endian, with its mark).  A
// UTF-8 mark is dropped and a UTF-16 text, in either byte order, is converted to UTF-8.  Every
// byte is kept as it is in a binary file that happens to start with a mark's bytes, one with
// zero bytes near its start, or a zero character in what it would decode to, and in a text
// that is not valid UTF-16; the readers then judge those bytes as they are.
void decodeMarkedText(std::string* bytes);
