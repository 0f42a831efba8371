#pragma once

#include "volume/volumeRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quorlyn_test {

// A volume record as the import leaves it, filled in memory: elements of one byte for 8 bits
// allocated, else unsigned 16-bit elements holding the two's-complement pattern of negative
// values; umin and umax are the smallest and largest value.  The buffer holds exactly the
// samples, so that a sanitizer sees any read past them.
class MemoryVolume {
  public:
    // dims[2] may be 0, as for a single-frame image; values then fill one slice.
    MemoryVolume(const uint16_t (&dims)[3], int nbitsalloc, const std::vector<int>& values,
                 const double (&space)[3] = {1.0, 1.0, 1.0})
        : m_bytes(values.size() * (nbitsalloc == 8 ? 1 : 2)), m_buffer(new char[m_bytes]) {
        m_record = VolumeRecord{};
        std::copy(dims, dims + 3, m_record.dims);
        std::copy(space, space + 3, m_record.space);
        m_record.samples = 1;
        m_record.nbitsalloc = uint16_t(nbitsalloc);
        m_record.nbitsstored = uint16_t(nbitsalloc);
        m_record.nhighbit = uint16_t(nbitsalloc - 1);
        m_record.slope = 1.0f;
        m_record.length = uint32_t(m_bytes);
        m_record.buffer = m_buffer.get();
        m_record.umin = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
        m_record.umax = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
        for (size_t i = 0; i < values.size(); ++i) {
            store(i, values[i]);
        }
    }

    VolumeRecord* get() { return &m_record; }
    const VolumeRecord& record() const { return m_record; }

    // A copy of the sample buffer's bytes.
    std::vector<char> bytes() const {
        return std::vector<char>(m_buffer.get(), m_buffer.get() + m_bytes);
    }

  private:
    void store(size_t i, int value) {
        if (m_record.nbitsalloc == 8) {
            m_buffer[i] = char(uint8_t(value));
        } else {
            const uint16_t element = uint16_t(value);
            std::memcpy(m_buffer.get() + 2 * i, &element, sizeof(element));
        }
    }

    size_t m_bytes;
    std::unique_ptr<char[]> m_buffer;
    VolumeRecord m_record;
};

} // namespace quorlyn_test
