#include "dicom/volumePair.h"

#include "dicom/childHandBack.h"
#include "platform/bytePacking.h"
#include "platform/childProcess.h"
#include "platform/fileDescriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// A file in memory only that one stream of the child's console goes to, read back once the
// child's import is done.
class CapturedStream {
  public:
    explicit CapturedStream(int stream) : stream_(stream), file_(memoryFile("captured-console")) {}

    // The stream goes into the file from now on.
    bool capture() const { return file_ && dup2(file_.get(), stream_) == stream_; }

    std::string text() const {
        std::string text;
        char chunk[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = pread(file_.get(), chunk, sizeof chunk, at)) > 0; at += got)
            text.append(chunk, static_cast<size_t>(got));
        return text;
    }

  private:
    int stream_;
    FileDescriptor file_;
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

// Room for the record and the console report that follow the samples back.
const size_t kReportBytes = size_t(1) << 20;

// What the floating volume's child hands back after the samples: whether the import was
// imported, its record, and what it wrote to each console stream.
struct FloatingReport {
    bool imported = false;
    Import::ImgFormat record{};
    std::string out;
    std::string err;
};

std::string packed(const FloatingReport& report) {
    ByteWriter bytes;
    bytes.value(report.imported);
    bytes.value(report.record);
    bytes.text(report.out);
    bytes.text(report.err);
    return bytes.bytes();
}

bool unpack(const std::string& message, FloatingReport* report) {
    ByteReader bytes(message.data(), message.size());
    return bytes.value(&report->imported) && bytes.value(&report->record) &&
           bytes.text(&report->out) && bytes.text(&report->err) && bytes.done();
}

// In the child: the import, its console captured. Hands back nothing when the console cannot
// be captured: the import then runs again in the caller.
void importInChild(child_process::Context& context, const std::string& path,
                   Import::ImgFormat record) {
    const CapturedStream out(STDOUT_FILENO);
    const CapturedStream err(STDERR_FILENO);
    if (!out.capture() || !err.capture())
        return;
    FloatingReport report;
    Import load;
    report.imported = imported(load, path, &record);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    report.record = record;
    report.out = out.text();
    report.err = err.text();
    // The child's own copy of the samples goes with the child; its address only tells the
    // caller that samples came.
    const bool withSamples = report.imported && record.buffer != nullptr;
    ChildHandBack(context).handBack(withSamples ? record.buffer : nullptr,
                                    withSamples ? record.length : 0, packed(report));
}

// The floating volume is imported in a child process of its own while this process imports
// the reference, one on each core.  The child's console report waits in memory until the
// reference's is out, so that the console reads, byte for byte, as if the two had been
// imported one after the other.  The samples come back streamed into this process's private
// memory: a volume in the 4 KiB pages of memory shared with the child would take far longer to
// draw from (child_process::Transport).
class FloatingImport {
  public:
    FloatingImport(const std::string& path, const Import::ImgFormat& record) {
        child_process::Options options;
        options.transport = child_process::Transport::Streamed;
        options.expectedBytes = expectedSampleBytes(path) + kReportBytes;
        child_ = child_process::start(
            [path, record](child_process::Context& context) {
                importInChild(context, path, record);
            },
            options);
    }

    // Once the reference is in: the child's report on the console and its record in
    // `record`; the import runs again here, and reports here, when the child could not
    // finish it.
    bool finish(const std::string& path, Import::ImgFormat* record) {
        child_process::Outcome outcome = child_process::finish(std::move(child_));
        FloatingReport report;
        if (!handedBack(&outcome, &report)) {
            Import load;
            return imported(load, path, record);
        }
        std::cout << report.out;
        std::cout.flush();
        std::cerr << report.err;
        std::cerr.flush();
        if (!report.imported) {
            return false;
        }
        *record = report.record;
        record->buffer = report.record.buffer != nullptr ? outcome.handedBack.release() : nullptr;
        return true;
    }

  private:
    static bool handedBack(child_process::Outcome* outcome, FloatingReport* report) {
        if (outcome->ending != child_process::Ending::Finished)
            return false;
        const std::optional<std::string> message = takeMessage(&outcome->handedBack);
        if (!message || !unpack(*message, report))
            return false;
        return report->record.buffer == nullptr ||
               outcome->handedBack.length() == report->record.length;
    }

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
