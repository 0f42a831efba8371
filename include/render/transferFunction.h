#pragma once

#include <cstdint>

// Builds transfer-function tables, which map an equalized sample value to a grey level or a
// colour for the ray-casting program. Each table is allocated here with array new and handed
// over through ptr, its length in bytes through elemSize; the caller owns it and releases it
// with array delete. A request that builds nothing leaves both outputs untouched.
class TransferFunction {
  public:
    TransferFunction() = default;
    ~TransferFunction() = default;

    // Grey-scale curve over the sample values min .. max: tag 0 logarithmic, 1 linear,
    // 2 square, 3 cubic; max - min + 2 entries. Other tags, and a range with max below min,
    // build nothing.
    void GetGrayScaleTF(int tag, int min, int max, int* elemSize, unsigned char** ptr);
    // Tag 4: a 256-entry ramp rising from min to max (sample values of nbitsalloc bits) and
    // zero outside them. Other tags build nothing.
    void GetGrayScaleTF(int tag, int min, int max, int* elemSize, unsigned char** ptr,
                        uint16_t nbitsalloc);
    // The fixed 36-entry colour table (red, green, blue bytes) from black through red,
    // yellow, green, cyan, blue and magenta to white; tag, min and max are not used.
    void GetRGBTF(int tag, int min, int max, int* elemSize, unsigned char** ptr);

  private:
    void GetGrayScaleTFE(int min, int max, int* elemSize, unsigned char** ptr);
    void GetGrayScaleTFL(int min, int max, int* elemSize, unsigned char** ptr);
    void GetGrayScaleTFS(int min, int max, int* elemSize, unsigned char** ptr);
    void GetGrayScaleTFC(int min, int max, int* elemSize, unsigned char** ptr);
    void GetGrayScaleTFD(int min, int max, int* elemSize, unsigned char** ptr, uint16_t nbitsalloc);
};
