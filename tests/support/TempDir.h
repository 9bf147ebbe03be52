#pragma once

#include <cstdint>
#include <string>

namespace kvtest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes. Native() is the host path, Engine() the engine form.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Native() const { return native_; }
    std::string Engine() const;
    // Host path of a relative path ("a/b.txt") inside the folder.
    std::string Native(const std::string& relative) const { return native_ + "/" + relative; }
    // Engine path of a relative path ("a/b.txt" -> "\tmp\kv-x\a\b.txt").
    std::string Engine(const std::string& relative) const;

    // Writes a file (creating its folders) and optionally sets its mtime
    // (seconds since the Unix epoch).
    void Write(const std::string& relative, const std::string& content, int64_t mtime = -1) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    void MakeDir(const std::string& relative) const;

  private:
    std::string native_;
};

}  // namespace kvtest
