#include "registration/hdf5Library.h"

#include <dlfcn.h>

#include <memory>

namespace {

template <typename Symbol> bool resolve(void* handle, const char* name, Symbol* into) {
    *into = reinterpret_cast<Symbol>(dlsym(handle, name));
    return *into != nullptr;
}

// A program that links the library itself (the tests' file writer) may hold a copy of each
// global that the library then writes to: the program's own name for it comes first.
bool resolveGlobal(void* handle, const char* name, hid_t* into) {
    const void* linked = dlsym(RTLD_DEFAULT, name);
    const hid_t* global =
        static_cast<const hid_t*>(linked != nullptr ? linked : dlsym(handle, name));
    if (global == nullptr) {
        return false;
    }
    *into = *global;
    return true;
}

std::unique_ptr<Hdf5Library> load(std::string* whyNot) {
    // Kept loaded for the life of the process: the functions are called until it ends.
    void* handle = dlopen(QUORLYN_HDF5_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *whyNot = dlerror();
        return nullptr;
    }
    auto library = std::make_unique<Hdf5Library>();
#define QUORLYN_HDF5_RESOLVE(name)                                                                 \
    if (!resolve(handle, #name, &library->name)) {                                                 \
        *whyNot = std::string(QUORLYN_HDF5_LIBRARY) + " has no " #name;                            \
        return nullptr;                                                                            \
    }
    QUORLYN_HDF5_FUNCTIONS(QUORLYN_HDF5_RESOLVE)
#undef QUORLYN_HDF5_RESOLVE
    // The predefined identifiers hold their values once the library is started.
    if (library->H5open() < 0) {
        *whyNot = "the HDF5 library does not start";
        return nullptr;
    }
    if (!resolveGlobal(handle, "H5P_CLS_FILE_ACCESS_ID_g", &library->fileAccess) ||
        !resolveGlobal(handle, "H5T_C_S1_g", &library->cString) ||
        !resolveGlobal(handle, "H5T_NATIVE_DOUBLE_g", &library->nativeDouble)) {
        *whyNot = std::string(QUORLYN_HDF5_LIBRARY) + " lacks a predefined identifier";
        return nullptr;
    }
    library->H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return library;
}

} // namespace

const Hdf5Library* hdf5Library(std::string* whyNot) {
    static std::string failure;
    static const std::unique_ptr<Hdf5Library> library = load(&failure);
    if (!library) {
        *whyNot = failure;
    }
    return library.get();
}
