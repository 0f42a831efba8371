// Times the equalization of a generated 512 x 512 x 300 volume of 16-bit samples (histogram,
// cumulation and map; then the remap into texels) against one plain pass that reads every
// sample and writes it to a second buffer, the memory-bound lower limit, in the same run.
// Also reports the peak memory allocated above the volume's own buffer while equalizing.
//
// With an X display (scripts/with-xvfb.sh), it then times the renderer's upload of the same
// volume as a 3D texture, separately from the equalization, and the peak memory of the whole
// volume loader above the volume's buffer, the GL driver's copy of the texture included.

#include "bench_helpers.h"
#include "render/equalize.h"
#include "render_test_access.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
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

using quorlyn_bench::median;
using quorlyn_bench::millisecondsOf;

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
                const int jitter = int(quorlyn_bench::nextNoise(noise) & 63);
                const double dx = (x - kDimX / 2) / (0.45 * kDimX);
                const double dy = (y - kDimY / 2) / (0.35 * kDimY);
                const double dz = (z - kDimZ / 2) / (0.48 * kDimZ);
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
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
    double slabRemap;
};

// The loader's way: the remap writes a few slices at a time into one reused buffer of about
// 4 MiB, which it uploads before the next slab; the buffer stays in the cache.
const size_t kSlabTexels = size_t(2) << 20;

void RemapSlabBySlab(const Equalize::Samples& samples, const unsigned int* map, uint16_t* slab) {
    const Equalize::Remapper<uint16_t> remapper(samples, map);
    const size_t sliceTexels = size_t(samples.dimx) * size_t(samples.dimy);
    const int slabSlices = int(std::max<size_t>(kSlabTexels / sliceTexels, 1));
    for (int z = 0; z < samples.dimz; z += slabSlices) {
        Equalize::Samples part = samples;
        part.dimz = std::min(slabSlices, samples.dimz - z);
        part.buffer = samples.buffer + size_t(z) * sliceTexels * sizeof(uint16_t);
        remapper.Remap(part, slab);
    }
}

Timing RunOnce(const Equalize::Samples& samples, size_t count, Destination& destination) {
    Timing t{};
    const auto* source = reinterpret_cast<const uint16_t*>(samples.buffer);
    t.plainPass = millisecondsOf([&] {
        uint16_t* copy = destination.get();
        for (size_t i = 0; i < count; ++i) {
            copy[i] = source[i];
        }
    });
    Equalize eq;
    unsigned int* map = nullptr;
    t.equalize = millisecondsOf([&] { eq.EqualizeVolume(samples, &map); });
    t.remap = millisecondsOf([&] { eq.RemapVolume(samples, map, destination.get()); });
    std::vector<uint16_t> slab(kSlabTexels);
    t.slabRemap = millisecondsOf([&] { RemapSlabBySlab(samples, map, slab.data()); });
    delete[] map;
    return t;
}

// Medians over the repetitions, the equalization and the remap taken together per run.
Timing MedianTiming(const Equalize::Samples& samples, size_t count, bool freshDestination,
                    double* equalizeAndRemap, double* equalizeAndSlabRemap) {
    Destination destination(count, freshDestination);
    std::vector<double> plain, equalize, remap, slabRemap, total, slabTotal;
    for (int r = 0; r < kRepetitions; ++r) {
        const Timing t = RunOnce(samples, count, destination);
        plain.push_back(t.plainPass);
        equalize.push_back(t.equalize);
        remap.push_back(t.remap);
        slabRemap.push_back(t.slabRemap);
        total.push_back(t.equalize + t.remap);
        slabTotal.push_back(t.equalize + t.slabRemap);
    }
    *equalizeAndRemap = median(total);
    *equalizeAndSlabRemap = median(slabTotal);
    return {median(plain), median(equalize), median(remap), median(slabRemap)};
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

// --- The upload half -------------------------------------------------------------------

using Access = quorRender3DTestAccess;

VolumeRecord RecordOf(const uint16_t* volume, uint16_t dimx, uint16_t dimy, uint16_t dimz,
                      int32_t umin, int32_t umax) {
    VolumeRecord record{};
    record.dims[0] = dimx;
    record.dims[1] = dimy;
    record.dims[2] = dimz;
    record.space[0] = record.space[1] = record.space[2] = 1.0;
    record.nbitsalloc = 16;
    record.length = uint32_t(size_t(dimx) * dimy * dimz * sizeof(uint16_t));
    record.buffer = reinterpret_cast<char*>(const_cast<uint16_t*>(volume));
    record.umin = umin;
    record.umax = umax;
    return record;
}

// The renderer with the phantom as its reference volume and a one-sample floating volume, so
// that the volume loader's time and memory are the phantom's.
struct LoaderSetup {
    VolumeRecord reference;
    uint16_t floatingSample = 0;
    VolumeRecord floating;
    std::optional<quorRender3D> renderer;

    explicit LoaderSetup(const Equalize::Samples& samples)
        : reference(RecordOf(reinterpret_cast<const uint16_t*>(samples.buffer),
                             uint16_t(samples.dimx), uint16_t(samples.dimy), uint16_t(samples.dimz),
                             samples.umin, samples.umax)),
          floating(RecordOf(&floatingSample, 1, 1, 1, 0, 0)) {
        freshRenderer();
    }
    void load() {
        Access::loadVolumetoTexture(*renderer);
        glFinish();
    }
    // A renderer of the two records in place of the last one, which takes the textures of its
    // loads with it.
    void freshRenderer() {
        renderer.emplace();
        renderer->setAcquisition(&reference, &floating);
        glFinish();
    }
};

struct UploadFigures {
    double upload;
    double loader;
    size_t heapPeak;
    size_t residentPeak;
};

// The first load of the process, before any texture memory was given back to the heap:
// its peak resident size then shows the driver's copy of the texture too.
void MeasureLoaderMemory(LoaderSetup& setup, UploadFigures* figures) {
    const size_t liveBefore = g_liveBytes.load();
    g_peakBytes = liveBefore;
    const long residentBefore = quorlyn_bench::statusKiB("VmRSS");
    quorlyn_bench::resetResidentPeak();
    setup.load();
    figures->residentPeak = size_t(quorlyn_bench::statusKiB("VmHWM") - residentBefore) * 1024;
    figures->heapPeak = g_peakBytes.load() - liveBefore;
    setup.freshRenderer();
}

UploadFigures MeasureUpload(const Equalize::Samples& samples, size_t count) {
    UploadFigures figures{};
    LoaderSetup setup(samples);
    MeasureLoaderMemory(setup, &figures);

    std::unique_ptr<uint16_t[]> texels(new uint16_t[count]);
    Equalize eq;
    unsigned int* map = nullptr;
    eq.EqualizeVolume(samples, &map);
    eq.RemapVolume(samples, map, texels.get());
    delete[] map;
    std::vector<double> upload, loader;
    for (int r = 0; r < kRepetitions; ++r) {
        // The upload alone: the loader's glTexImage3D of the texels.
        upload.push_back(quorlyn_bench::uploadMilliseconds(samples.dimx, samples.dimy, samples.dimz,
                                                           texels.get()));
        loader.push_back(millisecondsOf([&] { setup.load(); }));
        setup.freshRenderer();
    }
    figures.upload = median(upload);
    figures.loader = median(loader);
    return figures;
}

// The loader equalizes, then remaps and uploads slab by slab; its time less the equalization
// (histogram, cumulation, map) is the remap and the upload together.
void ReportUpload(const Equalize::Samples& samples, size_t count, double equalize) {
    if (!quorlyn_bench::openHiddenGlWindow("QUOR-LYN equalize bench", 64, 64)) {
        std::printf("\nupload: skipped, no OpenGL 3.0 context (run under scripts/with-xvfb.sh)\n");
        return;
    }
    const UploadFigures f = MeasureUpload(samples, count);
    const double mebibytes = double(count * sizeof(uint16_t)) / 1048576.0;
    std::printf("\nUpload as a 16-bit luminance 3D texture on %s, median of %d runs\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), kRepetitions);
    std::printf("%-52s %9s %9s\n", "step", "ms", "MiB/s");
    std::printf("%-52s %9.1f %9.0f\n", "upload alone: one glTexImage3D of ready texels", f.upload,
                mebibytes / (f.upload / 1000.0));
    std::printf("%-52s %9.1f\n", "loadVolumetoTexture (the whole loader)", f.loader);
    std::printf("%-52s %9.1f\n", "  histogram + cumulate + map (above)", equalize);
    std::printf("%-52s %9.1f\n", "  remap + upload, slab by slab (the difference)",
                f.loader - equalize);
    std::printf("peak extra memory of loadVolumetoTexture: heap %.1f MiB, resident %.1f MiB\n",
                double(f.heapPeak) / 1048576.0, double(f.residentPeak) / 1048576.0);
    std::printf("(heap: the loader's own allocations; resident: the process's peak above its\n"
                " size before the load, the driver's %.1f MiB copy of the texture included)\n",
                mebibytes);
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
    double freshSlabTotal = 0;
    double warmSlabTotal = 0;
    const Timing fresh = MedianTiming(samples, count, true, &freshTotal, &freshSlabTotal);
    const Timing warm = MedianTiming(samples, count, false, &warmTotal, &warmSlabTotal);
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
    PrintRow("remap into 4 MiB slabs", fresh.slabRemap, fresh.plainPass, warm.slabRemap,
             warm.plainPass);
    PrintRow("equalization + slab remap", freshSlabTotal, fresh.plainPass, warmSlabTotal,
             warm.plainPass);
    std::printf("target: equalization + remap <= 2.00x plain pass; the loader remaps slab by\n"
                "slab, the last row\n");
    std::printf("peak extra memory: %.1f MiB = texel buffer %.1f MiB + %.1f KiB\n",
                double(peakExtra) / 1048576.0, double(texelBytes) / 1048576.0,
                double(peakExtra - texelBytes) / 1024.0);
    ReportUpload(samples, count, warm.equalize);
    return 0;
}
