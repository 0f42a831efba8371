#pragma once

#include "render/equalize.h"

#include <cstdint>
#include <vector>

// What the texels of a volume's texture mean, whichever values they hold: the equalized values
// of the default look, or the stored values themselves (less the smallest value of a signed
// volume, so that texels stay unsigned), from which the other looks read real values.  Turns a
// texel into the real value it stands for (real = slope * stored + intercept), so that slices,
// values under the cursor and tables indexed by texel read real values either way.
class TexelValues {
  public:
    // Texels that hold stored value - Equalize::MapBase(samples).
    static TexelValues ofStoredValues(const Equalize::Samples& samples, double slope,
                                      double intercept);
    // Texels that hold the equalized values of `map` (Equalize::EqualizeVolume's map of the
    // same samples).
    static TexelValues ofEqualizedValues(const Equalize::Samples& samples, const unsigned int* map,
                                         double slope, double intercept);

    bool equalized() const { return !storedOfLevel_.empty(); }
    // The largest texel, 255 or 65535: a texture normalizes texels by it.
    uint32_t topTexel() const { return topTexel_; }

    // The stored value a texel stands for.  An equalized texel goes back to the smallest stored
    // value that the map sends to it: exact for every value the map tells apart, and for values
    // so rare that equalization merged them, the smallest of them.
    int32_t storedOfTexel(uint32_t texel) const;
    double realOfTexel(uint32_t texel) const { return slope_ * storedOfTexel(texel) + intercept_; }
    // The real value of a texel value between 0 and 1 as linear filtering reads it: linear
    // between neighbouring texels.
    double realOfNormalized(double t) const;

  private:
    TexelValues(double slope, double intercept, int32_t base, uint32_t topTexel);

    double slope_;
    double intercept_;
    int32_t base_;
    uint32_t topTexel_;
    // For equalized texels: entry e is the stored value of texel e.
    std::vector<int32_t> storedOfLevel_;
};
