/*
 * Builds HDF5 files wholly in memory and hands them back as a string. Hdf5FileBuilder opens the
 * file in its constructor, takes each group before the datasets inside it, and gives up its handle
 * in bytes(), after which nothing more can be added. itkHdf5Transform drives the builder, giving
 * each transform a numbered group under /TransformGroup. Strings and numbers both reach the file
 * through writeDataset, and a failure seen by check or checked becomes a std::runtime_error.
 */
#include "itk_hdf5_file.h"

#include <hdf5.h>

#include <stdexcept>

namespace quorlyn_fixture {

namespace {

void check(herr_t status, const std::string& what) {
    if (status < 0) {
        throw std::runtime_error("HDF5 fixture: " + what);
    }
}

// Compares the id instead of casting it to herr_t, since hid_t can be the wider type and a cast
// could lose the sign.
hid_t checked(hid_t id, const std::string& what) {
    check(id < 0 ? -1 : 0, what);
    return id;
}

// The same type describes the numbers in memory and in the file, so HDF5 stores them without
// conversion.
hid_t memoryTypeOf(Hdf5Numbers type) {
    return type == Hdf5Numbers::Integer ? H5T_NATIVE_INT
           : type == Hdf5Numbers::Float ? H5T_NATIVE_FLOAT
                                        : H5T_NATIVE_DOUBLE;
}

// Without the times of creation and change that HDF5 stores by default, the same content gives
// the same bytes: the bundled sample is written again byte for byte.
hid_t untimed(hid_t propertyClass) {
    // The caller owns the returned property list and has to close it.
    const hid_t properties = H5Pcreate(propertyClass);
    check(H5Pset_obj_track_times(properties, false), "untimed objects");
    return properties;
}

// `data` must match `type`: the characters themselves for a fixed-length string, but the address
// of a char pointer for a variable-length one.
void writeDataset(hid_t file, const std::string& path, hid_t type, hid_t space, const void* data) {
    const hid_t creation = untimed(H5P_DATASET_CREATE);
    const hid_t dataset = checked(
        H5Dcreate2(file, path.c_str(), type, space, H5P_DEFAULT, creation, H5P_DEFAULT), path);
    H5Pclose(creation);
    check(H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), path);
    H5Dclose(dataset);
}

} // namespace

Hdf5FileBuilder::Hdf5FileBuilder() {
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    // The core driver keeps the file in memory and grows it in steps of 4096 bytes. The false
    // turns off the backing store, so "fixture.h5" is only a name and closing writes nothing to
    // disk.
    check(H5Pset_fapl_core(access, 1 << 12, false), "core driver");
    file_ = checked(H5Fcreate("fixture.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access), "create");
    H5Pclose(access);
}

Hdf5FileBuilder::~Hdf5FileBuilder() {
    // bytes() leaves -1 here, which keeps the file from being closed twice.
    if (file_ >= 0) {
        H5Fclose(file_);
    }
}

void Hdf5FileBuilder::addGroup(const std::string& path) {
    const hid_t creation = untimed(H5P_GROUP_CREATE);
    H5Gclose(checked(H5Gcreate2(file_, path.c_str(), H5P_DEFAULT, creation, H5P_DEFAULT), path));
    H5Pclose(creation);
}

void Hdf5FileBuilder::addString(const std::string& path, const std::string& text,
                                bool fixedLength) {
    const hsize_t one = 1;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    const hid_t type = H5Tcopy(H5T_C_S1);
    const char* value = text.c_str();
    if (fixedLength) {
        H5Tset_size(type, text.size());
        writeDataset(file_, path, type, space, value);
    } else {
        H5Tset_size(type, H5T_VARIABLE);
        writeDataset(file_, path, type, space, &value);
    }
    H5Tclose(type);
    H5Sclose(space);
}

void Hdf5FileBuilder::addNumbers(const std::string& path, const std::vector<double>& values,
                                 Hdf5Numbers type, int dimensions) {
    hsize_t sides[3] = {values.size(), 1, 1};
    // Takes the smallest side whose square holds the values: 16 values give 4 x 4. The count has
    // to be a perfect square, because the write reads side * side numbers. A third dimension keeps
    // length 1.
    if (dimensions > 1) {
        hsize_t side = 1;
        while (side * side < values.size()) {
            ++side;
        }
        sides[0] = sides[1] = side;
    }
    const hid_t space = H5Screate_simple(dimensions, sides, nullptr);
    std::vector<float> floats(values.begin(), values.end());
    // Conversion to int cuts off the fraction, so 2.7 is stored as 2.
    std::vector<int> integers(values.begin(), values.end());
    const void* data = type == Hdf5Numbers::Integer ? static_cast<const void*>(integers.data())
                       : type == Hdf5Numbers::Float ? static_cast<const void*>(floats.data())
                                                    : static_cast<const void*>(values.data());
    writeDataset(file_, path, memoryTypeOf(type), space, data);
    H5Sclose(space);
}

std::string Hdf5FileBuilder::bytes() {
    // Pending data must reach the file image before it is measured. The first image call, without
    // a buffer, only returns the size; the second fills the string.
    check(H5Fflush(file_, H5F_SCOPE_GLOBAL), "flush");
    const ssize_t size = H5Fget_file_image(file_, nullptr, 0);
    std::string image(size_t(size > 0 ? size : 0), '\0');
    check(H5Fget_file_image(file_, image.data(), image.size()) < 0 ? -1 : 0, "image");
    H5Fclose(file_);
    file_ = -1;
    return image;
}

std::string itkHdf5Transform(const std::vector<ItkHdf5Entry>& entries,
                             const ItkHdf5Layout& layout) {
    const std::string spelling = layout.correctSpelling ? "/Transform" : "/Tranform";
    Hdf5FileBuilder file;
    file.addString("/ITKVersion", "5.3.0");
    file.addString("/HDFVersion", "1.10.8");
    file.addGroup("/TransformGroup");
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string group = "/TransformGroup/" + std::to_string(i);
        file.addGroup(group);
        file.addString(group + "/TransformType", entries[i].type, layout.fixedLengthType);
        // A composite has no parameters of its own, so its group ends with the type.
        if (entries[i].type.find("CompositeTransform") != std::string::npos) {
            continue;
        }
        // Fixed parameters stay double whatever layout.parameters says; only the parameters change
        // their number type.
        file.addNumbers(group + spelling + "FixedParameters", entries[i].fixed);
        file.addNumbers(group + spelling + "Parameters", entries[i].parameters, layout.parameters);
    }
    return file.bytes();
}

} // namespace quorlyn_fixture
