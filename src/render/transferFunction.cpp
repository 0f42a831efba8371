#include "render/transferFunction.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kRampEntries = 256;

// Black through the hues to white in steps of 51. Entry 34 has blue 244 where the run would
// give 255: it is kept as the table was first published, so that pictures coloured with it
// stay comparable.
constexpr unsigned char kColourTable[36][3] = {
    {0, 0, 0},       {51, 0, 0},     {102, 0, 0},     {153, 0, 0},     {204, 0, 0},
    {255, 0, 0},     {255, 51, 0},   {255, 102, 0},   {255, 153, 0},   {255, 204, 0},
    {255, 255, 0},   {204, 255, 0},  {153, 255, 0},   {102, 255, 0},   {51, 255, 0},
    {0, 255, 0},     {0, 255, 51},   {0, 255, 102},   {0, 255, 153},   {0, 255, 204},
    {0, 255, 255},   {0, 204, 255},  {0, 153, 255},   {0, 102, 255},   {0, 51, 255},
    {0, 0, 255},     {51, 0, 255},   {102, 0, 255},   {153, 0, 255},   {204, 0, 255},
    {255, 0, 255},   {255, 51, 255}, {255, 102, 255}, {255, 153, 255}, {255, 204, 244},
    {255, 255, 255},
};

enum class Curve { Logarithmic, Linear, Square, Cubic };

// t runs over (0, 1], or over (0, 9] for the logarithm so that its argument reaches 10.
double CurveLevel(Curve curve, double t) {
    switch (curve) {
    case Curve::Logarithmic:
        return std::log10(t + 1.0) * 255.0;
    case Curve::Linear:
        return t * 255.0;
    case Curve::Square:
        return (t * t) * 255.0;
    case Curve::Cubic:
        return (t * (t * t)) * 255.0;
    }
    return 0.0;
}

// Entry 0 is 0, entry i is the curve at t = i * step. The step is formed once and t as a
// product, not as i / (n + 1): for some ranges the last entry then falls just short of 255,
// and tables made before depend on exactly these values.
void BuildCurve(Curve curve, int min, int max, int* elemSize, unsigned char** ptr) {
    const int64_t n = int64_t(max) - int64_t(min);
    if (n < 0 || n + 2 > INT_MAX) {
        return;
    }
    const double unit = 1.0 / double(n + 1);
    const double step = curve == Curve::Logarithmic ? unit * 9.0 : unit;
    *elemSize = int(n + 2);
    unsigned char* table = new unsigned char[n + 2];
    table[0] = 0;
    for (int64_t i = 1; i <= n + 1; ++i) {
        table[i] = static_cast<unsigned char>(CurveLevel(curve, double(i) * step));
    }
    *ptr = table;
}

// A sample value scaled onto the 256 ramp entries, truncated toward zero. Wider than the
// 32 bits of the table's own nodes so that no argument overflows the conversion.
int64_t RampNode(int value, double scale) {
    return static_cast<int64_t>(double(value) * scale);
}

unsigned char RampLevel(int64_t i, int64_t node1, int64_t node2) {
    if (i < node1 || i > node2 || node1 == node2) {
        return 0;
    }
    return static_cast<unsigned char>(double(i - node1) / double(node2 - node1) * 255.0);
}

} // namespace

void TransferFunction::GetGrayScaleTF(int tag, int min, int max, int* elemSize,
                                      unsigned char** ptr) {
    switch (tag) {
    case 0:
        GetGrayScaleTFE(min, max, elemSize, ptr);
        break;
    case 1:
        GetGrayScaleTFL(min, max, elemSize, ptr);
        break;
    case 2:
        GetGrayScaleTFS(min, max, elemSize, ptr);
        break;
    case 3:
        GetGrayScaleTFC(min, max, elemSize, ptr);
        break;
    default:
        break;
    }
}

void TransferFunction::GetGrayScaleTF(int tag, int min, int max, int* elemSize, unsigned char** ptr,
                                      uint16_t nbitsalloc) {
    if (tag == 4) {
        GetGrayScaleTFD(min, max, elemSize, ptr, nbitsalloc);
    }
}

void TransferFunction::GetRGBTF(int /*tag*/, int /*min*/, int /*max*/, int* elemSize,
                                unsigned char** ptr) {
    *elemSize = int(sizeof(kColourTable));
    unsigned char* table = new unsigned char[sizeof(kColourTable)];
    std::memcpy(table, kColourTable, sizeof(kColourTable));
    *ptr = table;
}

void TransferFunction::GetGrayScaleTFE(int min, int max, int* elemSize, unsigned char** ptr) {
    BuildCurve(Curve::Logarithmic, min, max, elemSize, ptr);
}

void TransferFunction::GetGrayScaleTFL(int min, int max, int* elemSize, unsigned char** ptr) {
    BuildCurve(Curve::Linear, min, max, elemSize, ptr);
}

void TransferFunction::GetGrayScaleTFS(int min, int max, int* elemSize, unsigned char** ptr) {
    BuildCurve(Curve::Square, min, max, elemSize, ptr);
}

void TransferFunction::GetGrayScaleTFC(int min, int max, int* elemSize, unsigned char** ptr) {
    BuildCurve(Curve::Cubic, min, max, elemSize, ptr);
}

void TransferFunction::GetGrayScaleTFD(int min, int max, int* elemSize, unsigned char** ptr,
                                       uint16_t nbitsalloc) {
    *elemSize = kRampEntries;
    unsigned char* table = new unsigned char[kRampEntries];
    const double scale = double(kRampEntries) / std::pow(2.0, nbitsalloc);
    const int64_t node1 = RampNode(min, scale);
    const int64_t node2 = RampNode(max, scale);
    for (int64_t i = 0; i < kRampEntries; ++i) {
        table[i] = RampLevel(i, node1, node2);
    }
    *ptr = table;
}
