#pragma once

#include "dicom/importDicom.h"

#include <cstdint>
#include <string>
#include <vector>

// The generated volume pairs that the frame benchmarks draw: dense volumes (values everywhere,
// spread evenly over the equalized range) and sphere phantoms in empty volumes, 12 bits stored
// in 16, with the registration of the floating volume as a matrix file.
namespace quorlyn_bench {

struct Dims {
    int x, y, z;
};

// A smooth field of a few waves plus noise, over 12 bits; `seed` makes the two of a pair differ.
std::vector<uint16_t> denseVolume(const Dims& d, uint32_t seed);

// A ball of a quarter of the smallest extent, its values falling from the centre outwards,
// at `centre` (fractions of the extents) in a volume of zeros.
std::vector<uint16_t> sphereVolume(const Dims& d, double cx, double cy, double cz);

// The record of a volume of 1 mm samples whose buffer is `volume`, which must outlive it.
Import::ImgFormat recordOf(std::vector<uint16_t>& volume, const Dims& d);

// A new temporary matrix file: the floating volume turned by 4 degrees about z and moved by a
// few samples, as a matrix file holds it (rows as written).  The caller removes it.
std::string registrationFile();

} // namespace quorlyn_bench
