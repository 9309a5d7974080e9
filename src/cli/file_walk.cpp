/*
 * Turns command-line operands into one flat list of files. A folder operand gets a Walk of its
 * own, which takes folders off a stack, gathers regular files and unreadable folders in one vector
 * and sorts it by path; other operands pass through untouched. A folder that cannot be read
 * becomes an entry with its problem text set, so the walk carries on past it.
 */
#include "cli/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "base/printable.h"

namespace pelloran::cli {

namespace {

struct Walk {
    std::string root;  // the operand as given
    std::vector<FoundFile> found;
    // Device and inode of each folder entered, which reveal a folder met again under another path.
    std::set<std::pair<dev_t, ino_t>> walked;

    std::string joined(const std::string& folder, const char* name) const {
        if (folder.empty() || folder.back() == '/') return folder + name;
        return folder + '/' + name;
    }

    void report(const std::string& folder, int error) {
        FoundFile problem;
        problem.path = folder;
        // What follows the root and one slash: for a/sub, the roots "a" and "a/" both give "sub".
        // The root itself gets an empty name. root.back() needs a root that is not empty, which
        // find_files ensures.
        problem.relative = folder.size() > root.size() ? folder.substr(root.size() + (root.back() == '/' ? 0 : 1)) : "";
        problem.problem = "cannot read the folder " + printable(folder) + ": " + std::strerror(error);
        found.push_back(std::move(problem));
    }

    // Every folder waits on an explicit stack, so no depth of tree can exhaust the call stack.
    void run() {
        std::vector<std::string> folders{root};
        while (!folders.empty()) {
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder == root ? 0 : O_NOFOLLOW);
            const int fd = ::open(folder.c_str(), flags);
            if (fd < 0) {
                report(folder, errno);
                continue;
            }
            struct stat status {};
            if (::fstat(fd, &status) != 0 || !walked.emplace(status.st_dev, status.st_ino).second) {
                ::close(fd);
                continue;
            }
            // On success the listing owns fd and closedir closes it; on failure fd is still ours
            // to close.
            DIR* listing = ::fdopendir(fd);
            if (!listing) {
                report(folder, errno);
                ::close(fd);
                continue;
            }
            for (;;) {
                // readdir returns null both at the end and on an error, and only errno tells them
                // apart, so it is cleared before each call. Files listed before an error stay in
                // the result.
                errno = 0;
                const dirent* item = ::readdir(listing);
                if (!item) {
                    if (errno != 0) report(folder, errno);
                    break;
                }
                const char* name = item->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                unsigned char type = item->d_type;
                // Some file systems do not fill in the type. The lookup does not follow links, so
                // a link stays DT_UNKNOWN and is passed over.
                if (type == DT_UNKNOWN) {
                    struct stat entry {};
                    if (::fstatat(::dirfd(listing), name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = S_ISDIR(entry.st_mode) ? DT_DIR : S_ISREG(entry.st_mode) ? DT_REG : DT_UNKNOWN;
                }
                if (type == DT_DIR) {
                    folders.push_back(joined(folder, name));
                } else if (type == DT_REG) {
                    FoundFile file;
                    file.path = joined(folder, name);
                    file.relative = file.path.substr(root.size() + (root.back() == '/' ? 0 : 1));
                    file.found = true;
                    found.push_back(std::move(file));
                }
            }
            ::closedir(listing);
        }
        // Whole paths compared as unsigned bytes (std::string does so): one order on every machine.
        std::sort(found.begin(), found.end(),
                  [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
    }
};

// Follows links, so a named link to a folder counts as one; a path that cannot be examined does
// not.
bool is_folder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::vector<FoundFile> find_files(const std::vector<std::string>& operands, bool recursive) {
    std::vector<FoundFile> files;
    for (const std::string& operand : operands) {
        if (!recursive || operand.empty() || !is_folder(operand)) {
            files.push_back({operand, operand, false, {}});
            continue;
        }
        // The record of walked folders is fresh for each operand, so a folder named twice yields
        // its files twice.
        Walk walk{operand, {}, {}};
        walk.run();
        std::move(walk.found.begin(), walk.found.end(), std::back_inserter(files));
    }
    return files;
}

}  // namespace pelloran::cli
