#pragma once

#include <string>

// A DICOM text value without the padding around it: blanks, which pad a value to an even length
// and which the standard lets surround most values, and the NULs that some writers pad with.
std::string trimmedText(const std::string& value);
