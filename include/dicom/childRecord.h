#pragma once

#include <cstddef>
#include <string>

#include "dicom/childHandBack.h"
#include "dicom/rawPixelData.h"
#include "platform/childProcess.h"
#include "volume/volumeRecord.h"

// What the child that imports a file or a series leaves for its caller: the record it filled,
// its samples when the child read them, and where the raw samples lie when the caller reads them
// from the file itself.
struct ChildRecord {
    int result = 0; // as Import::DICOMImage
    VolumeRecord record;
    RawSamples rawSamples;
};

// In the child: memory for length bytes of the record's samples, handed back ahead of the
// record; nullptr when none can be had.
char* recordSamples(ChildHandBack& handBack, size_t length);

// In the child: hands back the samples that the record's buffer marks, if any, and the record.
void handBackRecord(ChildHandBack& handBack, const ChildRecord& child);

// In the caller, once the child has finished: the child's record taken into *record, the
// samples it read becoming the record's buffer; raw receives where the raw samples lie. Returns
// the child's result; 0 when nothing came back (reported, naming filename).
int takeChildRecord(const std::string& filename, child_process::Outcome* outcome,
                    VolumeRecord* record, RawSamples* raw);
