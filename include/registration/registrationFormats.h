#pragma once

#include "registration/registration.h"
#include "volume/volumeRecord.h"

#include <optional>
#include <string>
#include <vector>

// The formats of registration file that readRegistration tells apart, each with its reader.

// What a format's reader is handed: the file's bytes, read once, and what readRegistration was
// given.
struct RegistrationSource {
    const std::string& bytes;
    const char* path;
    const VolumeRecord& reference;
    const VolumeRecord& floating;
    const Registration& current;
};

struct RegistrationFormat {
    const char* name;
    // Whether a file's bytes are of this format, from their first bytes alone.
    bool (*detect)(const std::string& bytes);
    // Writes the lines that readRegistration writes.
    std::optional<Registration> (*read)(const RegistrationSource& source);
};

// Every format, in the order they are tried, so that bytes that two formats could take go to the
// earlier one.  The last, the sixteen-number matrix file, takes any bytes: a file of no other
// format is read as numbers.
const std::vector<RegistrationFormat>& registrationFormats();

// The first of registrationFormats that takes `bytes`.
const RegistrationFormat& registrationFormatOf(const std::string& bytes);
