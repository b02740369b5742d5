// Test helper: the file descriptors the process has open, to show that a
// job closed every file it opened.
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <set>

// The open descriptors (the one that reads the list is not among them).
inline std::set<int> OpenDescriptors() {
    std::set<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return fds;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = atoi(e->d_name);
        if (fd != own) fds.insert(fd);
    }
    closedir(d);
    return fds;
}

inline int OpenDescriptorCount() { return (int)OpenDescriptors().size(); }
