#include "files/file_attributes.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace pelloran {

namespace {

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The names of a file's extended attributes, or none where the file system has none.
std::vector<std::string> attribute_names(int fd) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) return {};
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
        if (got < 0) return {};
        std::vector<std::string> names;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t end = list.find('\0', at);
            if (end == std::string::npos) break;
            names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return names;
    }
    return {};
}

std::optional<std::string> attribute_value(int fd, const std::string& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
    return std::nullopt;
}

// Whether the two files have the same access ACL; only asked when `from` has one beyond its mode.
bool same_acl(int from, int to) {
    const acl_t a = ::acl_get_fd(from);
    const acl_t b = ::acl_get_fd(to);
    const bool same = a && b && ::acl_cmp(a, b) == 0;
    if (a) ::acl_free(a);
    if (b) ::acl_free(b);
    return same;
}

}  // namespace

Result<std::vector<std::string>> copy_attributes(int from, const struct stat& from_status, int to,
                                                 const std::string& label) {
    // Ownership first: changing it may clear set-user-ID bits that the mode then restores.
    // Only root may give a file away; others keep at least the group where they can.
    if (::fchown(to, from_status.st_uid, from_status.st_gid) != 0) (void)::fchown(to, -1, from_status.st_gid);

    // With an ACL the group bits of the mode are its mask: the mode alone, without the ACL,
    // would widen what the group may do.
    // Without one, the mode says it all: perm_copy_fd would only set a list equal to it.
    const bool has_acl = ::acl_extended_fd(from) == 1;
    if (has_acl && ::perm_copy_fd(label.c_str(), from, label.c_str(), to, nullptr) != 0)
        return Error{ErrorCode::AclNotKept, label + " (" + std::strerror(errno) + ")"};
    // Also the set-user-ID, set-group-ID and sticky bits; with the ACL copied this sets its
    // mask to what it already is.
    if (::fchmod(to, from_status.st_mode & 07777) != 0)
        return Error{ErrorCode::WriteFailed, label + " (setting the permissions of its new copy): " + std::strerror(errno)};
    if (has_acl && !same_acl(from, to))
        return Error{ErrorCode::AclNotKept, label + " (the new copy's list differs)"};
    // Copies what the system's xattr.conf does not mark to be skipped or left to perm_copy_fd;
    // what fails shows in the comparison below.
    const std::vector<std::string> names = attribute_names(from);
    if (!names.empty()) (void)::attr_copy_fd(label.c_str(), from, label.c_str(), to, nullptr, nullptr);

    std::vector<std::string> not_kept;
    struct stat now {};
    if (::fstat(to, &now) != 0)
        return Error{ErrorCode::WriteFailed, label + " (reading the status of its new copy): " + std::strerror(errno)};
    if (now.st_uid != from_status.st_uid) not_kept.push_back("its owner (user " + std::to_string(from_status.st_uid) + ")");
    if (now.st_gid != from_status.st_gid) not_kept.push_back("its group (group " + std::to_string(from_status.st_gid) + ")");
    if ((now.st_mode & 07777) != (from_status.st_mode & 07777))
        not_kept.push_back("its permission bits (" + octal(from_status.st_mode) + ", now " + octal(now.st_mode) + ")");
    for (const std::string& name : names) {
        const int action = ::attr_copy_action(name.c_str(), nullptr);
        if (action == ATTR_ACTION_SKIP) continue;
        // The POSIX ACL was compared above; another kind (an NFSv4 ACL) perm_copy_fd does not copy.
        const bool acl = action == ATTR_ACTION_PERMISSIONS;
        if (acl && name.starts_with("system.posix_acl_")) continue;
        const auto value = attribute_value(from, name);
        if (!value || attribute_value(to, name) == value) continue;
        if (acl) return Error{ErrorCode::AclNotKept, label + " (" + name + ")"};
        not_kept.push_back("its extended attribute " + name);
    }
    return not_kept;
}

}  // namespace pelloran
