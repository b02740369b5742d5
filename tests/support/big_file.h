// Test and benchmark helper: writes the inputs at the edges, files of many
// bytes or many lines, without holding them in memory.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// A file of `size` bytes that starts with head and repeats block after it;
// an empty block leaves the rest a hole (zero bytes that take no room).
// False when the file cannot be made or written.
inline bool WriteBigFile(const std::string& path, const std::string& head, const std::string& block, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, head.data(), head.size()) == (ssize_t)head.size();
    if (ok && !block.empty()) {
        std::string chunk;
        while (chunk.size() < (1u << 20)) chunk += block;
        for (off_t at = (off_t)head.size(); ok && at < size;) {
            size_t n = (size_t)std::min<off_t>((off_t)chunk.size(), size - at);
            ok = write(fd, chunk.data(), n) == (ssize_t)n;
            at += (off_t)n;
        }
    }
    ok = ok && ftruncate(fd, size) == 0;
    return close(fd) == 0 && ok;
}
