// Times the equalization of a generated 512 x 512 x 300 volume of 16-bit samples (histogram,
// cumulation and map; then the remap into texels) against one plain pass that reads every
// sample and writes it to a second buffer, the memory-bound lower limit, in the same run.
// Also reports the peak memory allocated above the volume's own buffer while equalizing.

#include "equalize.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// Live and peak bytes of every allocation through operator new, so that the maps and
// temporaries of the equalization are measured without reading the process's resident size.
std::atomic<size_t> g_liveBytes{0};
std::atomic<size_t> g_peakBytes{0};
constexpr size_t kHeader = alignof(std::max_align_t);

void* TrackedAllocate(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<size_t*>(block) = size;
    const size_t live = g_liveBytes += size;
    size_t peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block + kHeader;
}

void TrackedRelease(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    g_liveBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(size_t size) {
    return TrackedAllocate(size);
}
void* operator new[](size_t size) {
    return TrackedAllocate(size);
}
void operator delete(void* pointer) noexcept {
    TrackedRelease(pointer);
}
void operator delete[](void* pointer) noexcept {
    TrackedRelease(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    TrackedRelease(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    TrackedRelease(pointer);
}

namespace {

constexpr int kDimX = 512;
constexpr int kDimY = 512;
constexpr int kDimZ = 300;
constexpr int kRepetitions = 7;

// A CT-like phantom with 12 bits stored: noisy air around an ellipsoid of soft tissue that
// holds a brighter core, so the histogram has a large background peak and a spread body.
std::unique_ptr<uint16_t[]> GeneratePhantom(size_t count) {
    std::unique_ptr<uint16_t[]> volume(new uint16_t[count]);
    uint32_t noise = 0x9E3779B9u;
    size_t i = 0;
    for (int z = 0; z < kDimZ; ++z) {
        for (int y = 0; y < kDimY; ++y) {
            for (int x = 0; x < kDimX; ++x, ++i) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                const double dx = (x - kDimX / 2) / (0.45 * kDimX);
                const double dy = (y - kDimY / 2) / (0.35 * kDimY);
                const double dz = (z - kDimZ / 2) / (0.48 * kDimZ);
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                const int jitter = int(noise & 63);
                int value = jitter / 4;
                if (r < 1.0) {
                    value = 900 + int(300 * (1.0 - r)) + jitter;
                }
                if (r < 0.3) {
                    value = 2000 + int(2000 * (0.3 - r)) + jitter;
                }
                volume[i] = uint16_t(std::min(value, 4095));
            }
        }
    }
    return volume;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

template <typename Step> double Time(Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

// Where a pass writes: a buffer allocated just before it, as the texture loader allocates its
// texel buffer for each volume, so that the pass also pays for touching new pages; or a buffer
// touched before, which leaves only the memory traffic.
class Destination {
  public:
    Destination(size_t count, bool fresh) : m_count(count), m_fresh(fresh) {
        if (!fresh) {
            m_kept.reset(new uint16_t[count]);
            std::fill(m_kept.get(), m_kept.get() + count, uint16_t(1));
        }
    }
    uint16_t* get() {
        if (m_fresh) {
            m_kept.reset(new uint16_t[m_count]);
        }
        return m_kept.get();
    }

  private:
    size_t m_count;
    bool m_fresh;
    std::unique_ptr<uint16_t[]> m_kept;
};

struct Timing {
    double plainPass;
    double equalize;
    double remap;
};

Timing RunOnce(const Equalize::Samples& samples, size_t count, Destination& destination) {
    Timing t{};
    const auto* source = reinterpret_cast<const uint16_t*>(samples.buffer);
    t.plainPass = Time([&] {
        uint16_t* copy = destination.get();
        for (size_t i = 0; i < count; ++i) {
            copy[i] = source[i];
        }
    });
    Equalize eq;
    unsigned int* map = nullptr;
    t.equalize = Time([&] { eq.EqualizeVolume(samples, &map); });
    t.remap = Time([&] { eq.RemapVolume(samples, map, destination.get()); });
    delete[] map;
    return t;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians over the repetitions, the equalization and the remap taken together per run.
Timing MedianTiming(const Equalize::Samples& samples, size_t count, bool freshDestination,
                    double* equalizeAndRemap) {
    Destination destination(count, freshDestination);
    std::vector<double> plain, equalize, remap, total;
    for (int r = 0; r < kRepetitions; ++r) {
        const Timing t = RunOnce(samples, count, destination);
        plain.push_back(t.plainPass);
        equalize.push_back(t.equalize);
        remap.push_back(t.remap);
        total.push_back(t.equalize + t.remap);
    }
    *equalizeAndRemap = Median(total);
    return {Median(plain), Median(equalize), Median(remap)};
}

// Bytes allocated at the peak of one equalization and remap into a new texel buffer, above
// what was allocated before (the volume itself).
size_t PeakExtraBytes(const Equalize::Samples& samples, size_t count) {
    const size_t baseline = g_liveBytes.load();
    g_peakBytes = baseline;
    {
        Equalize eq;
        unsigned int* map = nullptr;
        eq.EqualizeVolume(samples, &map);
        std::unique_ptr<uint16_t[]> texels(new uint16_t[count]);
        eq.RemapVolume(samples, map, texels.get());
        delete[] map;
    }
    return g_peakBytes.load() - baseline;
}

void PrintRow(const char* step, double fresh, double freshPlain, double warm, double warmPlain) {
    std::printf("%-28s %9.1f %7.2fx %9.1f %7.2fx\n", step, fresh, fresh / freshPlain, warm,
                warm / warmPlain);
}

} // namespace

int main() {
    const size_t count = size_t(kDimX) * kDimY * kDimZ;
    const std::unique_ptr<uint16_t[]> volume = GeneratePhantom(count);
    const auto [lowest, highest] = std::minmax_element(volume.get(), volume.get() + count);
    const Equalize::Samples samples{
        kDimX, kDimY, kDimZ, reinterpret_cast<const char*>(volume.get()), 16, *lowest, *highest};

    double freshTotal = 0;
    double warmTotal = 0;
    const Timing fresh = MedianTiming(samples, count, true, &freshTotal);
    const Timing warm = MedianTiming(samples, count, false, &warmTotal);
    const size_t peakExtra = PeakExtraBytes(samples, count);
    const size_t texelBytes = count * sizeof(uint16_t);

    std::printf("Equalization of %d x %d x %d UINT16 samples (values %u..%u), median of %d runs\n",
                kDimX, kDimY, kDimZ, unsigned(*lowest), unsigned(*highest), kRepetitions);
    std::printf("%-28s %18s %18s\n", "", "new destination", "reused destination");
    std::printf("%-28s %9s %8s %9s %8s\n", "step", "ms", "x plain", "ms", "x plain");
    PrintRow("plain pass (read + write)", fresh.plainPass, fresh.plainPass, warm.plainPass,
             warm.plainPass);
    PrintRow("histogram + cumulate + map", fresh.equalize, fresh.plainPass, warm.equalize,
             warm.plainPass);
    PrintRow("remap", fresh.remap, fresh.plainPass, warm.remap, warm.plainPass);
    PrintRow("equalization + remap", freshTotal, fresh.plainPass, warmTotal, warm.plainPass);
    std::printf("target: equalization + remap <= 2.00x plain pass\n");
    std::printf("peak extra memory: %.1f MiB = texel buffer %.1f MiB + %.1f KiB\n",
                double(peakExtra) / 1048576.0, double(texelBytes) / 1048576.0,
                double(peakExtra - texelBytes) / 1024.0);
    return 0;
}
