#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dicom/importDicom.h"

namespace quorlyn_test {

// CRC-32 (the zlib polynomial), so that sample hashes can be checked against other tools.
inline uint32_t crc32(const char* bytes, size_t count) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Number of bytes of samples that the record describes.
inline size_t sampleBytes(const Import::ImgFormat& r) {
    const size_t frames = r.dims[2] == 0 ? 1 : r.dims[2];
    return size_t{r.dims[0]} * r.dims[1] * frames * (r.nbitsalloc / 8);
}

// The decoded record in one comparable line: grid, directions, value range and a hash of
// the samples.
inline std::string fingerprint(const Import::ImgFormat& r) {
    std::string text = "dims " + std::to_string(r.dims[0]) + " " + std::to_string(r.dims[1]) + " " +
                       std::to_string(r.dims[2]) + " space";
    for (double s : r.space)
        text += " " + std::to_string(s);
    text += " dircos";
    for (const auto& row : r.dircos)
        for (double c : row)
            text += " " + std::to_string(c);
    char hash[16];
    snprintf(hash, sizeof hash, "%08x", crc32(r.buffer, sampleBytes(r)));
    return text + " range " + std::to_string(r.umin) + " " + std::to_string(r.umax) + " crc " +
           hash;
}

} // namespace quorlyn_test
