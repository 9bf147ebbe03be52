/*
 * Implements a File over a descriptor, with one 64 KiB buffer that serves either reading or
 * writing, as fixed when it is made. Reads are served from the buffer and refill it when it is
 * used up; writes gather in it until Flush passes them on. Length, Sync and Close flush first, so
 * that they cover bytes still held. Failed system calls become engine errors naming the file,
 * except in the destructor, which drops them.
 */
#include "PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "PlatformInternal.h"
#include "kelvo/platform/Error.h"

namespace kelvo::platform::detail {

namespace {

class PosixFile : public File {
  public:
    PosixFile(int fd, std::string enginePath, bool writing, int64_t position)
        : fd_(fd), path_(std::move(enginePath)), writing_(writing), position_(position) {}
    // A destructor must not throw, so a failed last write goes unreported here; a caller that
    // needs to know calls Close.
    ~PosixFile() override {
        if (fd_ >= 0) {
            try {
                Flush();
            } catch (...) {
            }
            ::close(fd_);
        }
    }

    std::size_t Read(void* buffer, std::size_t count) override {
        CheckOpen();
        if (writing_) ThrowError(err::kBadFileMode, "The file is open for writing", path_);
        auto* out = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            if (bufPos_ == bufLen_) {
                // Reached with the buffer used up, so bytes read directly still follow those
                // already handed out.
                if (count - done >= kBufferSize) {  // large reads go straight through
                    ssize_t n = ReadSome(out + done, count - done);
                    if (n == 0) break;
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                ssize_t n = ReadSome(buffer_.data(), kBufferSize);
                // End of file ends the loop without an error, and the caller gets a count smaller
                // than asked for, possibly 0.
                if (n == 0) break;
                bufPos_ = 0;
                bufLen_ = static_cast<std::size_t>(n);
            }
            std::size_t take = std::min(count - done, bufLen_ - bufPos_);
            std::memcpy(out + done, buffer_.data() + bufPos_, take);
            bufPos_ += take;
            done += take;
        }
        position_ += static_cast<int64_t>(done);
        return done;
    }

    void Write(const void* data, std::size_t count) override {
        CheckOpen();
        if (!writing_) ThrowError(err::kBadFileMode, "The file is open for reading", path_);
        const auto* in = static_cast<const char*>(data);
        // With 65,000 bytes held, 1,000 more would pass 65,536: the old bytes are flushed first,
        // which keeps the order, and the new ones start the buffer. An exactly full buffer waits
        // for the next call.
        if (bufLen_ + count > kBufferSize) {
            Flush();
            if (count >= kBufferSize) {
                WriteAll(in, count);
                position_ += static_cast<int64_t>(count);
                return;
            }
        }
        std::memcpy(buffer_.data() + bufLen_, in, count);
        bufLen_ += count;
        position_ += static_cast<int64_t>(count);
    }

    // Counts what the caller has read or written, not the descriptor's offset: after a first read
    // of 10 bytes the descriptor may already be 65,536 further on.
    int64_t Position() const override { return position_; }

    int64_t Length() override {
        CheckOpen();
        // fstat does not see bytes still in the buffer.
        if (writing_) Flush();
        struct stat st {};
        if (fstat(fd_, &st) != 0) ThrowErrno(errno, path_);
        return static_cast<int64_t>(st.st_size);
    }

    // The data is written and waited for. Where the journal keeps the
    // later rename in order after it (JournalKeepsOrder), that is all a
    // file renamed into place needs; waiting for the journal
    // itself (what fsync does) waits there for every file other programs,
    // or our own copies, have written meanwhile: seconds after a large
    // copy. Elsewhere the file and its metadata are flushed whole.
    void Sync() override {
        CheckOpen();
        if (writing_) Flush();
        if (JournalKeepsOrder(fd_)) {
            if (sync_file_range(fd_, 0, 0,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                    SYNC_FILE_RANGE_WAIT_AFTER) == 0)
                return;
            // These errors mean the call is not available for this file, so fsync below takes
            // over; others are real write failures.
            if (errno != EINVAL && errno != ENOSYS && errno != ESPIPE && errno != EOPNOTSUPP)
                ThrowErrno(errno, path_);
        }
        if (fsync(fd_) != 0) ThrowErrno(errno, path_);
    }

    void Close() override {
        if (fd_ < 0) return;
        int error = 0;
        try {
            Flush();
        } catch (...) {
            ::close(fd_);
            // Marks the file closed before rethrowing, so the destructor does not close a number
            // that may by then belong to another file.
            fd_ = -1;
            throw;
        }
        // Linux has released the descriptor even when close reports EINTR, so it is neither an
        // error nor retried.
        if (::close(fd_) != 0 && errno != EINTR) error = errno;
        fd_ = -1;
        if (error) ThrowErrno(error, path_);
    }

  private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    void CheckOpen() const {
        if (fd_ < 0) ThrowError(err::kBadFileName, "The file is closed", path_);
    }
    ssize_t ReadSome(char* out, std::size_t count) {
        for (;;) {
            ssize_t n = ::read(fd_, out, count);
            if (n >= 0) return n;
            if (errno != EINTR) ThrowErrno(errno, path_);
        }
    }
    void WriteAll(const char* data, std::size_t count) {
        while (count > 0) {
            ssize_t n = ::write(fd_, data, count);
            if (n < 0) {
                if (errno == EINTR) continue;
                ThrowErrno(errno, path_);
            }
            // write may take fewer bytes than given; the loop goes on with the rest.
            data += n;
            count -= static_cast<std::size_t>(n);
        }
    }
    void Flush() {
        // When reading, bufLen_ counts bytes that came from the file, which must not be written
        // back.
        if (!writing_ || bufLen_ == 0) return;
        std::size_t len = bufLen_;
        // Cleared before writing: if WriteAll throws after part has gone out, a later Flush, such
        // as the destructor's, does not write the same bytes again.
        bufLen_ = 0;
        WriteAll(buffer_.data(), len);
    }

    int fd_;
    std::string path_;
    bool writing_;
    int64_t position_;
    std::vector<char> buffer_ = std::vector<char>(kBufferSize);
    // Next unread byte when reading; unused when writing, where bufLen_ alone marks the end of the
    // held bytes.
    std::size_t bufPos_ = 0;
    std::size_t bufLen_ = 0;
};

}  // namespace

std::unique_ptr<File> MakePosixFile(int fd, std::string enginePath, bool writing,
                                    int64_t position) {
    return std::make_unique<PosixFile>(fd, std::move(enginePath), writing, position);
}

}  // namespace kelvo::platform::detail
