#pragma once

#include "volume/volumeRecord.h"

#include <future>
#include <memory>

// A volume's equalization map (Equalize::EqualizeVolume), released with its holder.
using EqualizationMap = std::unique_ptr<unsigned int[]>;

// What the renderer uploads of its two volumes besides their records' samples.
struct EqualizedVolumes {
    EqualizationMap reference;
    EqualizationMap floating;
    // The samples hold their equalized values, the texels of their textures, in place of
    // their own: they are uploaded as they are, without the maps.
    bool samplesEqualized = false;
};

// The equalization of the renderer's two volumes, each on a core of its own: begun while the
// caller makes its window and context, and taken when the renderer uploads the volumes.
// Makes no GL call.  The records stay the caller's, and must stay until the work ends.
class VolumePreparation {
  public:
    VolumePreparation() = default;
    // Waits for the work that start began.
    ~VolumePreparation();
    VolumePreparation(const VolumePreparation&) = delete;
    VolumePreparation& operator=(const VolumePreparation&) = delete;

    void setVolumes(const VolumeRecord& reference, const VolumeRecord& floating);
    // For records whose samples go once uploaded: not needed as they are afterwards, they take
    // their equalized values in place, and the uploads then only copy.
    void equalizeSamplesInPlace();
    // Begins the work on other threads and returns at once.
    void start();
    // Waits for the work that start began to end; take still finds what it made.
    void await();
    // What the work that start began made, once it has ended; when none waits to be taken,
    // the volumes are equalized now, as start would have.  Each call after that equalizes the
    // records again.
    EqualizedVolumes take();

  private:
    const VolumeRecord* m_reference = nullptr;
    const VolumeRecord* m_floating = nullptr;
    bool m_inPlace = false;
    std::future<EqualizedVolumes> m_work;
};
