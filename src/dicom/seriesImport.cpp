/*
 * Imports a folder of DICOM slices as one volume record. importFolder scans the headers, picks one
 * series, drops copied files, checks that the slices agree and sorts them; a step that fails ends
 * the import with 0. The samples are then read in a callback given to runIsolatedOverFiles, which
 * works on its own copy of the record. The sorted slice order carries through all of it: it sets
 * the file index, the sample offset and the rescale of each slice.
 */
#include "dicom/seriesImport.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include <unistd.h>

#include "base/progressLine.h"
#include "dicom/childRecord.h"
#include "dicom/dicomHeader.h"
#include "dicom/fileImport.h"
#include "dicom/folderScan.h"
#include "dicom/imageDescription.h"
#include "dicom/recordValueMap.h"
#include "dicom/seriesConsistency.h"
#include "dicom/seriesGrouping.h"
#include "dicom/sliceCopies.h"
#include "dicom/sliceOrder.h"
#include "dicom/sliceSamples.h"

namespace {

using child_process::Code;
using child_process::Context;
using child_process::Running;

// The rescale values of each slice of a series, as its header gives them.
std::vector<SliceRescale> rescalesOf(const std::vector<SliceHeader>& slices) {
    std::vector<SliceRescale> rescales;
    for (const SliceHeader& slice : slices)
        rescales.push_back({slice.slope, slice.intercept});
    return rescales;
}

// PET series give each slice a rescale of its own: only one map over the whole volume can bring
// their real values into the record's samples.
bool rescalesDiffer(const std::vector<SliceHeader>& slices) {
    // The comparison is exact and against the first slice only: slopes 1, 1, 2 give true at the
    // third. An empty list gives false without touching front().
    return std::any_of(slices.begin(), slices.end(), [&](const SliceHeader& slice) {
        return slice.slope != slices.front().slope || slice.intercept != slices.front().intercept;
    });
}

// The first slice's image, described as a volume of all the slices; layout receives the
// layout of every slice.
bool describeFirstSlice(Context& context, const std::vector<SliceHeader>& slices,
                        double sliceSpacing, VolumeRecord* record, SliceLayout* layout) {
    const std::string& first = slices.front().file;
    DicomHeader header;
    if (!readDicomHeader(context, first, &header)) {
        std::cerr << "Failed to read: " << first << std::endl;
        return false;
    }
    ImageReading reading;
    // Points into header, which therefore has to outlive the read below.
    const std::string* withoutSamples =
        header.floatPixelData ? &header.floatPixelData->imageWithoutSamples : nullptr;
    const SliceStack stack{slices.size(), sliceSpacing};
    if (!reading.read(context, first, withoutSamples) ||
        !describeImage(first, header, reading, &stack, record, &layout->format))
        return false;
    // The size is known only once describeImage has filled the record; with it the layout is
    // complete for the slices that follow.
    layout->columns = record->dims[0];
    layout->rows = record->dims[1];
    return true;
}

// Reads every slice into its place in samples, marking the file reached.
bool readSlices(Context& context, const std::vector<SliceHeader>& slices, const SliceLayout& layout,
                char* samples, int32_t* umin, int32_t* umax) {
    ProgressLine progress(STDERR_FILENO, "Reading the slices", slices.size());
    for (size_t i = 0; i < slices.size(); ++i) {
        enterFile(context, i);
        // Slice i starts i whole slices into the block: at 524288 bytes a slice, slice 3 starts at
        // byte 1572864. One umin and umax pair serves the whole series.
        if (!readSliceSamples(context, slices[i].file, layout, samples + i * layout.bytes(), umin,
                              umax))
            return false;
        progress.advance(i + 1);
    }
    return true;
}

// In the child: the slices in their order, sliceSpacing apart, into the record.
int importSeriesInChild(Context& context, const std::string& folder,
                        const std::vector<SliceHeader>& slices, double sliceSpacing,
                        ChildHandBack& handBack, VolumeRecord* record) {
    const Running own(context, Code::Own);
    enterFile(context, 0);
    SliceLayout layout;
    if (!describeFirstSlice(context, slices, sliceSpacing, record, &layout))
        return 0;
    const bool mapped = needsRealValueMap(layout.format) || rescalesDiffer(slices);
    // Refused before recordSamples is asked for the volume's memory.
    if (mapped && layout.format.nbitsalloc == 8) {
        std::cerr << "Slices of 8 bits with rescale values of their own are not supported in: "
                  << folder << std::endl;
        return 0;
    }
    const size_t length = layout.bytes() * slices.size();
    char* samples = recordSamples(handBack, length);
    if (samples == nullptr) {
        std::cerr << "Could not read image from: " << slices.front().file << std::endl;
        return 0;
    }
    // Stored values that the map brings into samples afterwards leave the record's range alone.
    int32_t storedMin = 0;
    int32_t storedMax = 0;
    if (!readSlices(context, slices, layout, samples, mapped ? &storedMin : &record->umin,
                    mapped ? &storedMax : &record->umax))
        return 0;
    record->length = static_cast<uint32_t>(length);
    record->buffer = samples;
    // Runs only after every slice is in place, since it works on the whole block. rescalesOf keeps
    // the slice order, so entry i belongs to the i-th slice of samples. Widening columns first
    // keeps the product from being computed in 32 bits.
    if (mapped)
        handBack.keepSamples(mapIntoRecord(folder, layout.format, samples,
                                           size_t{layout.columns} * layout.rows, rescalesOf(slices),
                                           record));
    return 1;
}

} // namespace

int importFolder(const ImportIsolation& isolation, const std::string& folder,
                 const std::optional<std::string>& series, VolumeRecord* record) {
    std::cout << "A folder is processed ..." << std::endl;
    std::vector<SliceHeader> images;
    if (!scanFolder(isolation, folder, &images))
        return 0;
    std::optional<std::vector<SliceHeader>> slices = chooseSeries(folder, images, series);
    if (!slices)
        return 0;
    // Has to come before orderSlices, which refuses a series with two slices at one position: a
    // single file saved twice would otherwise stop the import.
    leaveOutSliceCopies(folder, &*slices);
    // A lone slice has no neighbour to measure a step to, and orderSlices would divide by a count
    // of 0, so it goes the way of a single file.
    if (slices->size() == 1)
        return importFile(isolation, slices->front().file, record);
    if (!slicesAgree(folder, *slices))
        return 0;
    // Sorts the slices in place and gives their mean step: positions 0, 2.5 and 5 along the normal
    // give 5 / 2 = 2.5.
    const std::optional<double> spacing = orderSlices(folder, &*slices);
    if (!spacing)
        return 0;
    // Built after the sort, so that the index readSlices passes to enterFile names the same file
    // here.
    std::vector<std::string> files;
    for (const SliceHeader& slice : *slices)
        files.push_back(slice.file);
    ChildRecord child{0, *record, RawSamples()};
    // A buffer the caller's record already holds must not pass for samples of this import.
    child.record.buffer = nullptr;
    child_process::Outcome outcome =
        runIsolatedOverFiles(isolation, files, ImportStep::ReadImage, [&](Context& context) {
            ChildHandBack handBack(context);
            child.result =
                importSeriesInChild(context, folder, *slices, *spacing, handBack, &child.record);
            const Running own(context, Code::Own);
            // Runs after a failed import too, so that a result of 0 is handed back as well.
            handBackRecord(handBack, child);
        });
    if (outcome.ending != child_process::Ending::Finished)
        return 0;
    RawSamples raw;
    return takeChildRecord(folder, &outcome, record, &raw);
}
