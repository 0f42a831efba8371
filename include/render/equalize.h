#pragma once

#include <cstdint>
#include <vector>

// Histogram equalization of a volume: builds the map from sample value to equalized value,
// remaps samples through it and turns a threshold sample value into a map index.
//
// Ownership: every map is allocated here with array new and handed to the caller, who
// releases it with array delete.
class Equalize {
  public:
    // A volume's samples as its record (VolumeRecord) holds them. dimx is the
    // fastest-varying count; every count must be at least 1 for the buffer to be read (a
    // single-frame record with 0 slices is passed as 1 slice). The buffer holds
    // dimx * dimy * dimz elements of nbitsalloc / 8 bytes: one byte when nbitsalloc is 8, an
    // unsigned 16-bit element otherwise. umin and umax are the record's value range; a
    // negative umin means a signed volume, whose elements are read as two's-complement
    // numbers of their width.
    struct Samples {
        int dimx;
        int dimy;
        int dimz;
        const char* buffer;
        int nbitsalloc;
        int32_t umin;
        int32_t umax;
    };

    Equalize() = default;
    ~Equalize() = default;

    // The map of an unsigned volume of 16-bit elements: umax + 1 entries, entry v holding
    // the equalized value of sample value v on 0 .. 2^nbitsalloc - 1. Entries below the
    // smallest value present are 0; when every sample holds one value, every entry is 0.
    void EqualizeHistogram(int dimx, int dimy, int dimz, const uint16_t* volume, int nbitsalloc,
                           uint32_t umax, unsigned int** histogram);

    // The map of any volume the import produces, on 0 .. 2^nbitsalloc - 1 (L = 256 for
    // bytes, 65536 for 16-bit elements). Entry k holds the equalized value of sample value
    // MapBase(samples) + k, for MapLength(samples) entries ending at umax. For an unsigned
    // volume (umin >= 0) the base is 0 and the map is the one of EqualizeHistogram; for a
    // signed volume with negative samples the base is umin, which maps to 0.
    void EqualizeVolume(const Samples& samples, unsigned int** histogram);

    // Writes the equalized value of every sample, in the buffer's order (x fastest), to
    // texels: the low 16 bits of its map entry. A sample outside the map's range takes the
    // entry of the nearest end, so no sample reads past the map.
    void RemapVolume(const Samples& samples, const unsigned int* map, uint16_t* texels);
    // The same with the low 8 bits, for volumes of one byte per sample, whose equalized
    // values lie on 0 .. 255.
    void RemapVolume(const Samples& samples, const unsigned int* map, uint8_t* texels);

    // Remaps a volume piece by piece, as RemapVolume remaps it whole: built once from the
    // volume and its map, it remaps any run of the volume's samples (a slab of slices, say).
    // Texel is uint16_t, or uint8_t for volumes of one byte per sample.
    template <typename Texel> class Remapper {
      public:
        Remapper(const Samples& volume, const unsigned int* map);
        // piece describes the run: the volume's pixel format and value range, its own
        // counts and buffer.
        void Remap(const Samples& piece, Texel* texels) const;

      private:
        // One texel per bit pattern of the element type: a sample costs one load and no
        // range check.
        std::vector<Texel> table_;
    };

    // Sample value of entry 0 of the map of EqualizeVolume.
    static int32_t MapBase(const Samples& samples);
    // Number of entries of the map of EqualizeVolume.
    static uint32_t MapLength(const Samples& samples);
    // Index of the map entry of a sample value, clamped to the map: a value below the base
    // gives the first entry, a value above umax the last.
    static uint32_t MapIndex(const Samples& samples, int value);
    // Bits of an equalized value and of a texel: 8 for one byte per sample, else 16. The
    // map of EqualizeVolume runs from 0 to 2^LevelBits - 1.
    static int LevelBits(const Samples& samples);
};
