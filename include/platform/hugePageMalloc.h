#pragma once

#include <optional>
#include <string>

// The GL driver keeps its own copy of each volume in memory it allocates through the C library,
// and fills it with zeros first.  In 4 KiB pages, that costs a page fault every 4 KiB, which on
// some machines takes longer than the upload itself; in the 2 MiB pages the kernel grants on
// request it costs next to nothing.  The GNU C library makes that request for its large
// allocations when its tunable glibc.malloc.hugetlb is 1, and it reads its tunables only as a
// program starts: so the program starts once more, the same process with the same arguments,
// with the tunable put before the ones already set.
//
// Made to be an executable's pre-initialisation function (.preinit_array), which runs before
// the shared libraries' initialisers: the DICOM library's dictionaries, which take most of the
// time a start takes, are then built once, after the restart.  Returns when the tunable is set
// already (also when the user has set it, to any value), when the C library is not GNU's, or
// when the program cannot start again; the program then goes on as it is.
void restartWithHugePageMalloc(int argc, char** argv, char** envp);
using PreInitialisation = void (*)(int argc, char** argv, char** envp);

// The value of GLIBC_TUNABLES that puts the huge-page tunable before `tunables` (the
// variable's value, nullptr when it is not set); nothing when `tunables` sets it already.
std::optional<std::string> tunablesWithHugePages(const char* tunables);
