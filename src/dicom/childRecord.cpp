/*
 * Carries a ChildRecord as raw bytes in the message behind the samples. The child may reserve
 * sample memory with recordSamples() and ends with handBackRecord(); the caller then unpacks both
 * with takeChildRecord().
 */
#include "dicom/childRecord.h"

#include <iostream>
#include <optional>

#include "platform/bytePacking.h"

char* recordSamples(ChildHandBack& handBack, size_t length) {
    return handBack.samples(length, sizeof(ChildRecord));
}

void handBackRecord(ChildHandBack& handBack, const ChildRecord& child) {
    ByteWriter message;
    message.value(child);
    handBack.handBack(message.bytes());
}

// The child's buffer address means nothing here: the caller's buffer is kept, unless samples
// came back.
int takeChildRecord(const std::string& filename, child_process::Outcome* outcome,
                    VolumeRecord* record, RawSamples* raw) {
    // This also cuts the message off the mapping, so that what remains is the samples alone.
    const std::optional<std::string> message = takeMessage(&outcome->handedBack);
    ChildRecord child;
    if (!message || !ByteReader(message->data(), message->size()).value(&child)) {
        std::cerr << "Could not read image from: " << filename << std::endl;
        return 0;
    }
    char* const buffer = record->buffer;
    *record = child.record;
    record->buffer = buffer;
    *raw = child.rawSamples;
    // The child's pointer only tells whether samples came back; release() takes the mapping out of
    // the outcome for the record to keep.
    if (child.result == 1 && child.record.buffer != nullptr)
        record->buffer = outcome->handedBack.release();
    return child.result;
}
