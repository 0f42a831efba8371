#pragma once

#include <string>
#include <vector>

// HDF5 files as ITK's transform writer lays them out, built in memory, and the pieces to build
// files that no writer makes.

namespace quorlyn_fixture {

enum class Hdf5Numbers { Double, Float, Integer };

// One file under construction; paths are absolute ("/TransformGroup/0/TransformType") and every
// group on the way must have been added first.
class Hdf5FileBuilder {
  public:
    Hdf5FileBuilder();
    ~Hdf5FileBuilder();
    Hdf5FileBuilder(const Hdf5FileBuilder&) = delete;
    Hdf5FileBuilder& operator=(const Hdf5FileBuilder&) = delete;

    void addGroup(const std::string& path);
    // A list of one variable-length string, as ITK writes it; or a fixed-length one.
    void addString(const std::string& path, const std::string& text, bool fixedLength = false);
    // `values` as a list of `dimensions` equal sides (a list when 1).
    void addNumbers(const std::string& path, const std::vector<double>& values,
                    Hdf5Numbers type = Hdf5Numbers::Double, int dimensions = 1);
    // The file's bytes; the builder is spent.
    std::string bytes();

  private:
    long long file_;
};

struct ItkHdf5Entry {
    std::string type;
    std::vector<double> parameters;
    std::vector<double> fixed;
};

struct ItkHdf5Layout {
    Hdf5Numbers parameters = Hdf5Numbers::Double;
    // ITK writes "TranformParameters"; it reads "TransformParameters" too.
    bool correctSpelling = false;
    bool fixedLengthType = false;
};

// The bytes of ITK's HDF5 transform file of `entries`; a CompositeTransform is written with its
// type alone.
std::string itkHdf5Transform(const std::vector<ItkHdf5Entry>& entries,
                             const ItkHdf5Layout& layout = ItkHdf5Layout());

} // namespace quorlyn_fixture
