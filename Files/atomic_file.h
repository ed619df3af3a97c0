// An output file that appears whole or not at all: written under a temporary name in the target's
// directory and renamed over the target only by Commit, so that a failed or interrupted write
// never leaves half a file where the user expects the result (and never spoils an older one).
// Temporaries are named ".corvane-XXXXXX" beside the target and removed when the object goes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

class AtomicFile {
public:
    // Creates the temporary file. Throws std::runtime_error ("PATH: cannot be written (reason)")
    // also when path is empty, names a directory or something other than a regular file (a
    // device or a pipe is never replaced by a file).
    explicit AtomicFile(const std::string& path);
    // Removes the temporary file unless it was committed.
    ~AtomicFile();
    FILE* stream() { return m_file; }
    const std::string& path() const { return m_path; }
    // Records the system's reason of the first failed write (errno at the call); returns ok.
    bool Check(bool ok);
    // Whether a write failed, and the message naming this file and the reason.
    bool failed() const { return m_error != 0; }
    std::string Failure() const;
    // Flushes, syncs and renames the file into place. Throws std::runtime_error on failure (the
    // temporary file is removed, the target left as it was), also when a write had failed.
    void Commit();
    // Commits several files together: every one is flushed and synced before the first is
    // renamed, so that a failure to write any of them leaves all targets as they were.
    static void CommitAll(const std::vector<AtomicFile*>& files);

private:
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Flushes, syncs and closes the temporary file; throws on failure.
    void Finish();
    // Renames the finished temporary file over the target; throws on failure.
    void Publish();
    std::string m_path, m_tmp;
    FILE* m_file = nullptr;
    bool m_committed = false;
    int m_error = 0;
};

// "PATH: cannot be written (reason)" for the system's error number err (EIO when 0).
std::string CannotWrite(const std::string& path, int err);

// Refuses an output path before anything is written: empty, a directory or not a regular file.
// Throws std::runtime_error with the path and the reason.
void CheckOutputPath(const std::string& path);

// Writes text to path whole or not at all. Throws std::runtime_error with the reason.
void WriteTextFile(const std::string& path, const std::string& text);
