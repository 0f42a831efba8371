#include "viewer/viewerArguments.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// The viewer's own arguments: its name and three files.
const int kFileArguments = 4;
const char kOption[] = "--float-colors";

bool reportBadName(const std::string& name) {
    std::cerr << kOption << ": " << unknownColourMap(name) << std::endl;
    return false;
}

// How many arguments the option at argv[i] takes up (1 or 2), its name in *name; 0 when
// argv[i] is no such option.
int optionAt(int argc, char** argv, int i, std::string* name, bool* missing) {
    const size_t length = std::strlen(kOption);
    if (std::strncmp(argv[i], kOption, length) != 0) {
        return 0;
    }
    if (argv[i][length] == '=') {
        *name = argv[i] + length + 1;
        return 1;
    }
    if (argv[i][length] != '\0') {
        return 0;
    }
    *missing = i + 1 >= argc;
    *name = *missing ? "" : argv[i + 1];
    return *missing ? 1 : 2;
}

} // namespace

bool takeFloatColoursOption(int* argc, char** argv, std::optional<ColourMap>* floatColours) {
    int i = kFileArguments;
    while (i < *argc) {
        std::string name;
        bool missing = false;
        const int taken = optionAt(*argc, argv, i, &name, &missing);
        if (taken == 0) {
            ++i;
            continue;
        }
        if (missing) {
            std::cerr << kOption << " needs a colour map (one of " << colourMapNames() << ")"
                      << std::endl;
            return false;
        }
        const std::optional<ColourMap> map = colourMapNamed(name);
        if (!map) {
            return reportBadName(name);
        }
        *floatColours = map;
        // argv[argc] is the null pointer, which moves forward with the rest.
        std::copy(argv + i + taken, argv + *argc + 1, argv + i);
        *argc -= taken;
    }
    return true;
}
