/*
 * Writes a file by filling a temporary file, made with mkstemp beside the target, and renaming it
 * over the target in Commit. The destructor deletes the temporary file unless Commit ran. Every
 * error message names the target path and the strerror reason.
 */
#include "Controller/atomic_file.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

std::string Failure(const std::string& path, int err) {
    return path + ": cannot be written (" + std::strerror(err) + ")";
}

// The permissions a newly created document gets under the process's umask (mkstemp makes files
// for their owner only).
mode_t DocumentMode() {
    // umask can only be read by setting it, so it is set to 0 and restored at once. With a mask of
    // 022 the file gets 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

AtomicFile::AtomicFile(const std::string& path) : m_path(path) {
    const size_t slash = path.rfind('/');
    // The temporary file lives in the target's directory so the rename stays within one file
    // system: "a/b.cvn" uses "a", "/b.cvn" uses "/", and "b.cvn" uses ".".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    m_tmp = dir + "/.corvane-XXXXXX";
    const int fd = mkstemp(&m_tmp[0]);
    if (fd < 0) throw std::runtime_error(Failure(path, errno));
    m_file = fdopen(fd, "w");
    // A throwing constructor gets no destructor call, so the descriptor and the temporary file are
    // released here.
    if (!m_file) {
        const int err = errno;
        ::close(fd);
        ::unlink(m_tmp.c_str());
        throw std::runtime_error(Failure(path, err));
    }
}

AtomicFile::~AtomicFile() {
    if (m_file) std::fclose(m_file);
    if (!m_committed) ::unlink(m_tmp.c_str());
}

void AtomicFile::Commit() {
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // err keeps the errno of the first failing step, since later calls may overwrite errno.
    int err = errno;
    // The sync happens before the rename, so the data is on disk before the target's name points
    // to it.
    ok = ok && ::fsync(fileno(m_file)) == 0;
    if (!ok) err = errno;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (ok && !closed) err = errno;
    ok = ok && closed && ::chmod(m_tmp.c_str(), DocumentMode()) == 0 && std::rename(m_tmp.c_str(), m_path.c_str()) == 0;
    if (!ok) {
        if (err == 0) err = errno;
        ::unlink(m_tmp.c_str());
        // Setting m_committed keeps the destructor from unlinking a second time.
        m_committed = true;  // nothing left to remove
        throw std::runtime_error(Failure(m_path, err));
    }
    m_committed = true;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    AtomicFile out(path);
    if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size())
        throw std::runtime_error(Failure(path, errno));
    out.Commit();
}
