// An output file that appears whole or not at all: written under a temporary name in the target's
// directory and renamed over the target only by Commit, so that a failed or interrupted write
// never leaves half a file where the user expects the result (and never spoils an older one).
#pragma once
#include <cstdio>
#include <string>

class AtomicFile {
public:
    // Creates the temporary file. Throws std::runtime_error ("PATH: cannot be written (reason)").
    explicit AtomicFile(const std::string& path);
    // Removes the temporary file unless it was committed.
    ~AtomicFile();
    FILE* stream() { return m_file; }
    const std::string& path() const { return m_path; }
    // Flushes, syncs and renames the file into place. Throws std::runtime_error on failure (the
    // temporary file is removed, the target left as it was).
    void Commit();

private:
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    std::string m_path, m_tmp;
    FILE* m_file = nullptr;
    bool m_committed = false;
};

// Writes text to path whole or not at all. Throws std::runtime_error with the reason.
void WriteTextFile(const std::string& path, const std::string& text);
