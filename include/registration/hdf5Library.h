#pragma once

#include <hdf5.h>

#include <string>

// The functions of the HDF5 library that reading ITK's HDF5 transform files takes, loaded the
// first time such a file is given.  Linked into the viewer, the library and the dozens of
// libraries it needs (network, encryption) would be loaded and relocated at every start, a cost
// that every user pays for a format that few of them give.

#define QUORLYN_HDF5_FUNCTIONS(X)                                                                  \
    X(H5open)                                                                                      \
    X(H5Eset_auto2)                                                                                \
    X(H5Pcreate)                                                                                   \
    X(H5Pset_fapl_core)                                                                            \
    X(H5Pset_file_image)                                                                           \
    X(H5Pclose)                                                                                    \
    X(H5Fopen)                                                                                     \
    X(H5Fclose)                                                                                    \
    X(H5Lexists)                                                                                   \
    X(H5Gopen2)                                                                                    \
    X(H5Gget_info)                                                                                 \
    X(H5Gclose)                                                                                    \
    X(H5Dopen2)                                                                                    \
    X(H5Dget_type)                                                                                 \
    X(H5Dget_space)                                                                                \
    X(H5Dread)                                                                                     \
    X(H5Dclose)                                                                                    \
    X(H5Tget_class)                                                                                \
    X(H5Tget_size)                                                                                 \
    X(H5Tis_variable_str)                                                                          \
    X(H5Tcopy)                                                                                     \
    X(H5Tset_size)                                                                                 \
    X(H5Tclose)                                                                                    \
    X(H5Sget_simple_extent_ndims)                                                                  \
    X(H5Sget_simple_extent_npoints)                                                                \
    X(H5Sclose)                                                                                    \
    X(H5free_memory)

struct Hdf5Library {
#define QUORLYN_HDF5_MEMBER(name) decltype(&::name) name;
    QUORLYN_HDF5_FUNCTIONS(QUORLYN_HDF5_MEMBER)
#undef QUORLYN_HDF5_MEMBER
    // The library's predefined identifiers, which its own macros read from globals.
    hid_t fileAccess;   // H5P_FILE_ACCESS
    hid_t cString;      // H5T_C_S1
    hid_t nativeDouble; // H5T_NATIVE_DOUBLE
};

// The library, loaded and started once, with its error stack printing turned off: the reader
// says in one line what was wrong.  Nothing, with the reason in *whyNot, when it cannot be loaded.
const Hdf5Library* hdf5Library(std::string* whyNot);
