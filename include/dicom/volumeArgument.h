#pragma once

#include <optional>
#include <string>

// A volume argument names a file or a folder; FOLDER@SERIES names one series of a folder that
// holds several. A path that exists as written is always taken as written, so a folder or a
// file whose name holds an '@' still opens.
struct VolumeArgument {
    std::string path;
    // The Series Number or Series Instance UID after the last '@', when the part before it is
    // a folder and the whole argument names nothing.
    std::optional<std::string> series;
};

VolumeArgument splitVolumeArgument(const std::string& argument);
