// capture run inside the test's process with what it writes to its out and err kept in memory, to
// read back its summary, its warnings and the text it prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/capture/capture.h"

namespace testing_support {

struct CaptureRun {
    int code = 0;
    std::string out, err;
};

// A whole memory stream's text, the stream closed and its buffer freed.
class MemoryFile {
  public:
    MemoryFile() : file_(open_memstream(&text_, &size_)) {}
    ~MemoryFile() {
        Close();
        std::free(text_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::FILE* get() const { return file_; }
    std::string Take() {
        Close();
        return std::string(text_, size_);
    }

  private:
    void Close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    char* text_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// Parsed options run as capture's main runs them.
inline CaptureRun RunCaptureInMemory(const host::CaptureOptions& o) {
    MemoryFile out, err;
    CaptureRun r;
    r.code = host::RunCapture(o, out.get(), err.get());
    r.out = out.Take();
    r.err = err.Take();
    return r;
}

// capture as its main runs it: a bad line ends with code 2 and the parser's message in err, before
// the run.
inline CaptureRun CaptureInMemory(const std::vector<std::string>& args) {
    host::CaptureOptions o;
    std::string error;
    if (host::ParseCaptureArgs(args, o, &error) != host::ParseResult::Run) return {2, "", error};
    return RunCaptureInMemory(o);
}

}  // namespace testing_support
