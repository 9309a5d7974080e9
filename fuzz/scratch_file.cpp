/*
 * Gives the process one private folder, made when a path is first needed, and writes or counts
 * files in it. Setup and write failures abort, so they are not mistaken for a result of the code
 * under test.
 */
#include "scratch_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace pelloran::fuzz {

namespace {

std::string make_folder() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelloran-fuzz-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real path.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

struct Folder {
    std::string path = make_folder();
    ~Folder() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& scratch_folder() {
    static const Folder folder;
    return folder.path;
}

std::string write_scratch(const char* name, const std::uint8_t* bytes, std::size_t size) {
    std::string path = scratch_folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        // write may accept fewer bytes than asked, so the loop resumes at `done`.
        const ssize_t wrote = ::write(fd, bytes + done, size - done);
        if (wrote <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    return path;
}

std::size_t other_entries(const std::string& keep) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_folder()))
        if (entry.path().filename() != keep) ++count;
    return count;
}

}  // namespace pelloran::fuzz
