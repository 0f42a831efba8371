#include "dicom/volumePair.h"

#include "platform/childProcess.h"
#include "platform/samplePipe.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool imported(Import& load, std::string path, Import::ImgFormat* record) {
    PresetValueRange(record);
    if (load.DICOMImage(path, record) == 0) {
        std::cout << path << " Cannot be imported!" << std::endl;
        return false;
    }
    return true;
}

// A file in memory only, that one stream of a child's console goes to and that is copied to
// the same stream here once the child has ended.
class CapturedStream {
  public:
    explicit CapturedStream(int stream)
        : stream_(stream), file_(memfd_create("captured-console", MFD_CLOEXEC)) {}
    ~CapturedStream() {
        if (file_ >= 0) {
            close(file_);
        }
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    bool ready() const { return file_ >= 0; }

    // In the child: the stream goes into the file from now on.
    bool capture() const { return dup2(file_, stream_) == stream_; }

    void copyTo(std::ostream& console) const {
        char chunk[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = pread(file_, chunk, sizeof chunk, at)) > 0; at += got) {
            console.write(chunk, got);
        }
        console.flush();
    }

  private:
    int stream_;
    int file_;
};

// The samples of an uncompressed DICOM volume take about the bytes of its file: the memory that
// receives them is made ready for that many while the child imports.  0 for a folder, and for a
// file that does not begin as a DICOM file does, which may be of any size.  A record's samples
// never take more than 4 GiB.
size_t expectedSampleBytes(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return 0;
    }
    char preamble[132] = {};
    std::ifstream(path, std::ios::binary).read(preamble, sizeof preamble);
    const bool dicom = std::memcmp(preamble + 128, "DICM", 4) == 0;
    return dicom ? size_t(std::min<off_t>(file.st_size, UINT32_MAX)) : 0;
}

// What the floating volume's child hands back: its record, whose samples follow through the
// sample pipe.  Not complete when the child could not capture its console or send the samples:
// the import then runs again here.
struct FloatingResult {
    bool complete = false;
    bool imported = false;
    Import::ImgFormat record;
};

// The floating volume is imported in a child process of its own while this process imports
// the reference, one on each core.  The child's console report waits in memory until the
// reference's is out, so that the console reads, byte for byte, as if the two had been
// imported one after the other.
class FloatingImport {
  public:
    FloatingImport(const std::string& path, const Import::ImgFormat& record) {
        result_.record = record;
        if (!out_.ready() || !err_.ready() || !samples_.ready()) {
            return;
        }
        child_ =
            child_process::start([this, path](child_process::Context&) { importInChild(path); },
                                 &result_, sizeof result_, child_process::Options());
        samples_.startReceiving(expectedSampleBytes(path));
    }

    // Once the reference is in: the child's report on the console and its record in
    // `record`; the import runs again here, and reports here, when the child could not
    // finish it.
    bool finish(const std::string& path, Import::ImgFormat* record) {
        const child_process::Outcome outcome = child_process::finish(std::move(child_));
        GuardedMapping samples = samples_.received();
        const bool handedBack = result_.record.buffer == nullptr ||
                                (samples && samples.length() == result_.record.length);
        if (outcome.ending != child_process::Ending::Finished || !result_.complete ||
            (result_.imported && !handedBack)) {
            Import load;
            return imported(load, path, record);
        }
        out_.copyTo(std::cout);
        err_.copyTo(std::cerr);
        if (!result_.imported) {
            return false;
        }
        *record = result_.record;
        record->buffer = samples.release();
        return true;
    }

  private:
    void importInChild(const std::string& path) {
        if (!out_.capture() || !err_.capture()) {
            return;
        }
        Import load;
        result_.imported = imported(load, path, &result_.record);
        Import::ImgFormat& record = result_.record;
        if (!result_.imported || record.buffer == nullptr) {
            result_.complete = true;
            return;
        }
        result_.complete = samples_.send(record.buffer, record.length);
        // The child's own copy goes with the child; its address only tells the parent that
        // samples follow.
    }

    CapturedStream out_{STDOUT_FILENO};
    CapturedStream err_{STDERR_FILENO};
    SamplePipe samples_;
    FloatingResult result_;
    child_process::Started child_;
};

} // namespace

std::optional<std::string> importVolumePair(const std::string& referencePath,
                                            const std::string& floatingPath,
                                            Import::ImgFormat* reference,
                                            Import::ImgFormat* floating) {
    FloatingImport floatingImport(floatingPath, *floating);
    Import load;
    if (!imported(load, referencePath, reference)) {
        return referencePath;
    }
    if (!floatingImport.finish(floatingPath, floating)) {
        return floatingPath;
    }
    return std::nullopt;
}
