/*
 * Makes the equalization maps of a reference and a floating volume, in the background after
 * start(), or within take() when nothing was started. setVolumes() has to come before either, and
 * because only pointers to the records are kept, the records must outlive the work. The in-place
 * choice counts only if it is made before the work begins.
 */
#include "render/volumePreparation.h"

#include "render/equalize.h"
#include "render/volumeMeasures.h"

#include <cstdint>

namespace {

EqualizationMap mapOf(const VolumeRecord& record) {
    unsigned int* map = nullptr;
    Equalize().EqualizeVolume(samplesOf(record), &map);
    return EqualizationMap(map);
}

// The record's samples replaced by their equalized values, the texels of its texture.
void equalizeInPlace(const VolumeRecord& record, const unsigned int* map) {
    const Equalize::Samples samples = samplesOf(record);
    Equalize equalize;
    if (Equalize::LevelBits(samples) == 8) {
        equalize.RemapVolume(samples, map, reinterpret_cast<uint8_t*>(record.buffer));
    } else {
        equalize.RemapVolume(samples, map, reinterpret_cast<uint16_t*>(record.buffer));
    }
}

EqualizationMap equalized(const VolumeRecord& record, bool inPlace) {
    // The map is made from the original samples, so it must exist before the next step overwrites
    // them.
    EqualizationMap map = mapOf(record);
    if (inPlace) {
        equalizeInPlace(record, map.get());
    }
    return map;
}

// The floating volume on a thread of its own, the reference on the calling one.
EqualizedVolumes equalizeBoth(const VolumeRecord& reference, const VolumeRecord& floating,
                              bool inPlace) {
    // Should the reference's work throw, the destructor of this future still waits for the thread,
    // so the captured reference to the floating record stays valid while it is used.
    std::future<EqualizationMap> floatingMap = std::async(
        std::launch::async, [&floating, inPlace] { return equalized(floating, inPlace); });
    EqualizedVolumes volumes;
    volumes.reference = equalized(reference, inPlace);
    volumes.floating = floatingMap.get();
    volumes.samplesEqualized = inPlace;
    return volumes;
}

} // namespace

VolumePreparation::~VolumePreparation() {
    await();
}

void VolumePreparation::setVolumes(const VolumeRecord& reference, const VolumeRecord& floating) {
    m_reference = &reference;
    m_floating = &floating;
}

void VolumePreparation::equalizeSamplesInPlace() {
    m_inPlace = true;
}

void VolumePreparation::start() {
    // The pointers and the flag are copied into the task, so later calls to the setters do not
    // reach work already running.
    m_work = std::async(std::launch::async,
                        [reference = m_reference, floating = m_floating, inPlace = m_inPlace] {
                            return equalizeBoth(*reference, *floating, inPlace);
                        });
}

void VolumePreparation::await() {
    // The future is invalid before start() and after take(), and waiting on it then is not
    // allowed. wait() leaves the result in place for take().
    if (m_work.valid()) {
        m_work.wait();
    }
}

EqualizedVolumes VolumePreparation::take() {
    if (m_work.valid()) {
        // get() waits, rethrows whatever the task threw and leaves m_work invalid, so the result
        // can be fetched once.
        return m_work.get();
    }
    return equalizeBoth(*m_reference, *m_floating, m_inPlace);
}
