/*
 * Follows an elastix file to the initial transform it starts from, from there to the next, and
 * folds the chain into one ItkTransform. ChainReader's read and readInitial call each other once
 * for each further file; on the way down they note the files, on the way back they combine the
 * maps, starting with the file at the end of the chain. The notes belong to one chain, so each
 * chain needs a reader of its own. A refusal travels up unchanged from where it was completed and
 * is printed once, at the end.
 */
#include "registration/elastixTransformChain.h"

#include "base/printableText.h"
#include "registration/elastixParameterFile.h"
#include "registration/registrationFile.h"

#include <iostream>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// Device and inode rather than the path, because one file can be reached as "a.txt", as "./a.txt"
// or through a link.
std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity(info.st_dev, info.st_ino);
}

// Only a regular file: a device or a pipe named in a file could block or never end.
bool isRegularFile(const std::string& path) {
    // stat follows links, so a link to a regular file is accepted.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "out/" of "out/TransformParameters.1.txt"; empty for a file of the working directory.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string lastPartOf(const std::string& name) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    return name.substr(name.rfind('/') + 1);
}

std::optional<std::string> locateInitialFile(const std::string& name,
                                             const std::string& namingPath) {
    // Tried in this order. For "old/T.0.txt" named in "out/T.1.txt" that is old/T.0.txt,
    // out/old/T.0.txt and out/T.0.txt; the last finds files that were moved together to another
    // folder.
    std::vector<std::string> candidates = {name};
    // front() needs a name that is not empty; read returns before it gets here with an empty one.
    if (name.front() != '/') {
        candidates.push_back(folderOf(namingPath) + name);
    }
    candidates.push_back(folderOf(namingPath) + lastPartOf(name));
    for (const std::string& candidate : candidates) {
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// For linear maps T0(x) + T1(x) - x is the matrix A0 + A1 - I, element by element. Shifts of 2 and
// 3 give 5, and the bottom right corner stays 1 + 1 - 1 = 1.
vmath::Matrix4<double> sumLessIdentity(const vmath::Matrix4<double>& a,
                                       const vmath::Matrix4<double>& b) {
    const vmath::Matrix4<double> identity;
    vmath::Matrix4<double> sum;
    for (int k = 0; k < 16; ++k) {
        sum.data[k] = a.data[k] + b.data[k] - identity.data[k];
    }
    return sum;
}

std::string aboutInitialFile(const std::string& path) {
    return "initial transform file " + path + ": ";
}

// Reads the files of one chain, remembering each so that a chain that comes back to one of its
// files is refused rather than followed for ever.  A refusal names the file at fault alone.
class ChainReader {
  public:
    // The transform of the file at `path`, whose text in `format` is `text`, after those it
    // starts from.  `initial`: the file is an initial transform, named in its type and refusals.
    std::optional<ItkTransform> read(const std::string& text, ElastixFormat format,
                                     const std::string& path, bool initial, Refusal* refusal) {
        std::optional<ElastixFile> file = readElastixFile(text, format, refusal);
        if (!file) {
            // The path of the first file is left out here, as readElastixTransform prints it in
            // front of the reason.
            if (initial) {
                refusal->reason = aboutInitialFile(path) + refusal->reason;
            }
            return std::nullopt;
        }
        // Must come before readInitial, or a file that names itself as its initial transform would
        // not be recognised.
        remember(path);
        ItkTransform transform = file->transform;
        if (initial) {
            transform.type += " of " + path;
        }
        if (file->initialFile.empty()) {
            return transform;
        }
        const std::optional<ItkTransform> before = readInitial(file->initialFile, path, refusal);
        if (!before) {
            return std::nullopt;
        }
        transform.type += (file->addsInitial ? " added to " : " after ") + before->type;
        // In the product the initial map stands on the right, so it is applied to a point first.
        // The sum would come out the same either way round.
        transform.map = file->addsInitial ? sumLessIdentity(file->transform.map, before->map)
                                          : file->transform.map * before->map;
        return transform;
    }

  private:
    void remember(const std::string& path) {
        // Counted even if the identity cannot be had, so the limit in readInitial ends a chain
        // that seen_ cannot catch.
        ++files_;
        if (const std::optional<FileIdentity> identity = identityOf(path)) {
            seen_.insert(*identity);
        }
    }

    static std::optional<ItkTransform> refuse(std::string reason, Refusal* refusal) {
        *refusal = Refusal{std::move(reason)};
        return std::nullopt;
    }

    std::optional<ItkTransform> readInitial(const std::string& name, const std::string& namingPath,
                                            Refusal* refusal) {
        // files_ includes the first file, so a chain of exactly kLongestElastixChain files is
        // still read. The limit also bounds how deep read and readInitial nest.
        if (files_ >= kLongestElastixChain) {
            return refuse("its chain of initial transforms runs longer than " +
                              std::to_string(kLongestElastixChain) + " files",
                          refusal);
        }
        const std::optional<std::string> found = locateInitialFile(name, namingPath);
        if (!found) {
            return refuse("initial transform file " + name + ", named in " + namingPath +
                              ", is not found, nor next to that file",
                          refusal);
        }
        const std::optional<FileIdentity> identity = identityOf(*found);
        // A file without a known identity is let through here and left to the limit above.
        if (identity && seen_.count(*identity) != 0) {
            return refuse(aboutInitialFile(*found) +
                              "it is a file of the chain already, so the chain would never end",
                          refusal);
        }
        const std::optional<std::string> text = readRegistrationBytes(found->c_str(), refusal);
        if (!text) {
            // The new reason is put together from the old one before refuse overwrites *refusal.
            return refuse(aboutInitialFile(*found) + refusal->reason, refusal);
        }
        // Determined anew for each file, so a text file may start from a TOML one and the other
        // way round.
        const std::optional<ElastixFormat> format = elastixFormatOf(*text);
        if (!format) {
            return refuse(aboutInitialFile(*found) +
                              "it is not an elastix transform parameter file",
                          refusal);
        }
        return read(*text, *format, *found, true, refusal);
    }

    std::set<FileIdentity> seen_;
    size_t files_ = 0;
};

} // namespace

std::optional<ItkTransform> readElastixTransform(const std::string& text, ElastixFormat format,
                                                 const char* path) {
    Refusal refusal;
    std::optional<ItkTransform> transform = ChainReader().read(text, format, path, false, &refusal);
    if (!transform) {
        std::cerr << "Transform file " << path << ": " << printableText(refusal.reason)
                  << std::endl;
        return std::nullopt;
    }
    // The type may hold paths taken from the files of the chain, so it goes through printableText
    // just as a refusal does.
    transform->type = printableText(transform->type);
    return transform;
}
