/*
 * Writes output files under a temporary name beside the target and renames them into place. The
 * constructor checks the path, creates the temporary with mkstemp and opens a stream on it. Writes
 * go through stream(), and Check keeps the first failure's errno. Commit and CommitAll finish
 * every file (flush, fsync, close, chmod) before Publish renames any. The destructor unlinks the
 * temporary unless it was committed.
 */
#include "Files/atomic_file.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// The permissions a newly created document gets under the process's umask (mkstemp makes files
// for their owner only).
mode_t DocumentMode() {
    // umask can only be read by setting it, so it is set to 0 and restored on the next line; a
    // mask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string CannotWrite(const std::string& path, int err) {
    return path + ": cannot be written (" + std::strerror(err ? err : EIO) + ")";
}

void CheckOutputPath(const std::string& path) {
    if (path.empty()) throw std::runtime_error("an output file name is empty");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;  // a new file
    if (S_ISDIR(st.st_mode)) throw std::runtime_error(path + ": cannot be written (it is a directory)");
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(path + ": cannot be written (not a regular file; outputs go to files only)");
}

AtomicFile::AtomicFile(const std::string& path) : m_path(path) {
    CheckOutputPath(path);
    const size_t slash = path.rfind('/');
    // The target's directory: "a.txt" gives ".", "/a.txt" gives "/", "out/a.txt" gives "out".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    m_tmp = dir + "/.corvane-XXXXXX";
    // mkstemp fills in the XXXXXX in place, so m_tmp afterwards holds the real name that the
    // destructor and Publish use.
    const int fd = mkstemp(&m_tmp[0]);
    if (fd < 0) throw std::runtime_error(CannotWrite(path, errno));
    m_file = fdopen(fd, "w");
    if (!m_file) {
        // errno is saved first because close and unlink may change it.
        const int err = errno;
        ::close(fd);
        ::unlink(m_tmp.c_str());
        throw std::runtime_error(CannotWrite(path, err));
    }
}

AtomicFile::~AtomicFile() {
    if (m_file) std::fclose(m_file);
    if (!m_committed) ::unlink(m_tmp.c_str());
}

bool AtomicFile::Check(bool ok) {
    // Only the first failure is kept; an errno of 0 becomes EIO so that failed() still reports it.
    if (!ok && m_error == 0) m_error = errno ? errno : EIO;
    return ok;
}

std::string AtomicFile::Failure() const { return CannotWrite(m_path, m_error); }

void AtomicFile::Finish() {
    if (!m_file) return;
    bool ok = m_error == 0;
    int err = m_error;
    // Each step runs only while ok, so the first failing step's errno is reported, but fclose
    // always runs so the stream is released.
    if (ok && !(std::fflush(m_file) == 0 && !std::ferror(m_file))) ok = false, err = errno;
    if (ok && ::fsync(fileno(m_file)) != 0) ok = false, err = errno;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (ok && !closed) ok = false, err = errno;
    // mkstemp creates the file for its owner only, so chmod gives it the usual document
    // permissions.
    if (ok && ::chmod(m_tmp.c_str(), DocumentMode()) != 0) ok = false, err = errno;
    if (!ok) {
        m_error = err ? err : EIO;
        throw std::runtime_error(Failure());
    }
}

void AtomicFile::Publish() {
    // The target may have become a directory or a device since the temporary was made.
    CheckOutputPath(m_path);
    if (std::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
        m_error = errno;
        throw std::runtime_error(Failure());
    }
    m_committed = true;
}

void AtomicFile::Commit() { CommitAll({this}); }

void AtomicFile::CommitAll(const std::vector<AtomicFile*>& files) {
    // Every file is finished before any is renamed, so a flush or sync failure throws before any
    // target changes.
    for (AtomicFile* f : files) f->Finish();
    for (AtomicFile* f : files) f->Publish();
}

void WriteTextFile(const std::string& path, const std::string& text) {
    AtomicFile out(path);
    out.Check(std::fwrite(text.data(), 1, text.size(), out.stream()) == text.size());
    out.Commit();
}
