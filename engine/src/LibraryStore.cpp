#include "LibraryStore.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Cp1252.h"
#include "LibraryFile.h"
#include "NotingFileSystem.h"
#include "ScanSharing.h"
#include "SharedFolders.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"
#include "support/FileOps.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

namespace {

namespace attr = platform::attr;

// A blank root would put the library file at the top of the drive.
void RequireRoot(const std::string& root, const char* side, const char* property,
                 const char* what) {
    if (support::IsBlank(root)) {
        throw Error(err::kPathNotFound, std::string("Cannot ") + what + ": the folder of " + side +
                                            " is not set (" + property + " is blank)");
    }
}

// The library file is the entry named exactly LibName. The file system
// finds names without regard to letter case, so a file of the user's whose
// name differs from LibName only in case (the scan lists it as the user's)
// would otherwise be read as the library, replaced by a save or removed by a
// reset. Such a file makes the side refuse to keep a library beside it.
enum class LibraryFile { Missing, Present };

LibraryFile FindLibraryFile(platform::FileSystem& fs, const Settings& settings,
                            const std::string& root, const char* side) {
    const std::string folder = support::AddTrailingBackslash(root);
    const platform::Listing listing =
        fs.List(folder + settings.libName,
                attr::kHidden | attr::kSystem | attr::kDirectory | platform::kListKindsOnly);
    const platform::DirEntry* other = nullptr;
    for (const platform::DirEntry& entry : listing.entries) {
        if (entry.name == settings.libName) return LibraryFile::Present;
        if (entry.name != "." && entry.name != "..") other = &entry;
    }
    if (other) {
        throw Error(err::kFileAlreadyExists, std::string("The library of ") + side +
                                                 " cannot be kept: '" + folder + other->name +
                                                 "' differs from the library name '" +
                                                 settings.libName + "' only in letter case");
    }
    return LibraryFile::Missing;
}

std::string LibraryPath(const Settings& settings, const std::string& root) {
    return support::AddTrailingBackslash(root) + settings.libName;
}

int32_t Clamp32(std::size_t n) {
    return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// The text of a library file, read from its start in pieces that are let go
// of once read past: a large history is never held whole. Notes on the way
// what the load needs to know of the whole text: how long it is, whether it
// is UTF-8 and whether it holds more than blanks.
class HistoryText {
  public:
    static constexpr std::size_t kPiece = 256 * 1024;  // read at once

    explicit HistoryText(std::unique_ptr<platform::File> file)
        : file_(std::move(file)), length_(file_->Length()) {}

    // The length of the file when it was opened.
    int64_t Length() const { return length_; }
    // The bytes from offset `from` on, at least `want` of them unless the
    // file ends first. Bytes before `from` are let go of: a later call asks
    // from `from` or further.
    std::string_view From(std::size_t from, std::size_t want) {
        begin_ += from - start_;
        start_ = from;
        while (!ended_ && end_ - begin_ < want) ReadPiece();
        return {buffer_.get() + begin_, end_ - begin_};
    }
    // Whether the bytes From gave, ending at offset `end`, end the file.
    bool EndsAt(std::size_t end) const { return ended_ && end == Size(); }
    // Reads what is left of the file, holding none of it.
    void ReadToEnd() {
        while (!ended_) {
            start_ = Size();
            begin_ = end_ = 0;
            ReadPiece();
        }
    }
    // The bytes read so far (all of them once the file has ended).
    std::size_t Size() const { return start_ + (end_ - begin_); }
    // Of the whole text, once read to its end.
    bool Utf8() const { return utf8_.Valid(); }
    // False once the bytes read so far are no UTF-8 text.
    bool MayBeUtf8() const { return utf8_.StillValid(); }
    // Whether any byte read is other than a blank, a line end, a comma or
    // a byte of the byte-order mark.
    bool HoldsText() const { return holdsText_; }

  private:
    void ReadPiece() {
        const std::size_t held = end_ - begin_;
        if (capacity_ - end_ < kPiece) {
            if (held + kPiece <= capacity_) {
                std::memmove(buffer_.get(), buffer_.get() + begin_, held);
            } else {
                const std::size_t size = std::max(capacity_ * 2, held + kPiece);
                std::unique_ptr<char[]> grown(new char[size]);
                if (held > 0) std::memcpy(grown.get(), buffer_.get() + begin_, held);
                buffer_ = std::move(grown);
                capacity_ = size;
            }
            begin_ = 0;
            end_ = held;
        }
        const std::size_t n = file_->Read(buffer_.get() + end_, kPiece);
        if (n == 0) {
            ended_ = true;
            file_->Close();
            return;
        }
        const std::string_view piece(buffer_.get() + end_, n);
        end_ += n;
        utf8_.Add(piece);
        if (!holdsText_)
            holdsText_ = piece.find_first_not_of(" \t\r\n,\xEF\xBB\xBF") != std::string_view::npos;
    }

    std::unique_ptr<platform::File> file_;
    const int64_t length_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // the bytes held: buffer_[begin_, end_) ...
    std::size_t end_ = 0;
    std::size_t start_ = 0;  // ... from this offset of the file on
    bool ended_ = false;
    Utf8Check utf8_;
    bool holdsText_ = false;
};

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The LF bytes of `text`, found by memchr (a byte-by-byte count takes
// several times as long over a large history).
std::size_t CountLineEnds(std::string_view text) {
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!at) break;
        ++count;
        ++at;
    }
    return count;
}

// TextEquals without copies: trimmed, without regard to case.
bool SameText(std::string_view a, std::string_view b) {
    a = TrimSpaces(a);
    b = TrimSpaces(b);
    if (a.size() != b.size() && IsAscii(a) && IsAscii(b)) return false;
    return platform::EqualsNoCase(a, b);
}

// The folder of a file path with its trailing backslash, as the folder
// index names it: everything up to the last "\" of the trimmed path.
std::string_view FolderOf(std::string_view path) {
    path = TrimSpaces(path);
    if (!path.empty() && path.back() == '\\') return path;
    const std::size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Reads one side's library file into its library and folder index. The
// file is found (or made) and opened, then read piece by piece as it is
// parsed. The parse looks at nothing but the text, so the other side's can
// run on another thread. Its progress is noted and raised once the text is
// read to its end, in the order a load of one side after the other raises
// it: only the whole text tells whether it is UTF-8 (and so how each record
// reads) and whether it can be read at all.
class LibraryLoader {
  public:
    LibraryLoader(const Bindings& host, const Settings& settings, LibItemCollection& library,
                  LibItemCollection& folders, const std::string& root, const char* sideWord,
                  const char* side, bool& created)
        : host_(host),
          settings_(settings),
          side_(side),
          library_(library),
          folders_(folders),
          root_(root),
          message_(std::string("Loading ") + sideWord + " library..."),
          libPath_(LibraryPath(settings, root)),
          created_(created) {}

    void Run() {
        host_.events.RaiseWorkStatus(0, 1, message_);
        std::unique_ptr<platform::File> file = Open();
        std::vector<int32_t> progress;
        int32_t length = 0;
        try {
            Load(std::move(file), Noting() ? &progress : nullptr, length);
        } catch (...) {
            // A file that could not be read raised nothing past the first
            // event; a parse that failed raised its progress up to the failure.
            if (!readFailed_) RaiseProgress(progress, length);
            throw;
        }
        RaiseProgress(progress, length);
    }

    // The library file opened ahead of its turn; null when there is none
    // (it is made in its turn).
    std::unique_ptr<platform::File> OpenExisting() {
        if (FindLibraryFile(host_.fs, settings_, root_, side_) == LibraryFile::Missing)
            return nullptr;
        return host_.fs.Open(libPath_, platform::OpenMode::Read);
    }

    // Reads and parses `file` with no event raised; the progress each
    // record would have raised goes to `progress` instead, the length of
    // the text to `length` (see RaiseNoted). ReadFailed tells a failure to
    // read the file from one of the text.
    void LoadQuietly(std::unique_ptr<platform::File> file, std::vector<int32_t>& progress,
                     int32_t& length) {
        Load(std::move(file), Noting() ? &progress : nullptr, length);
    }
    bool ReadFailed() const { return readFailed_; }

    // The events of a quiet load, in order, from the load's first one
    // (none beyond that for a file that could not be read).
    void RaiseNoted(const std::vector<int32_t>& progress, int32_t length) const {
        host_.events.RaiseWorkStatus(0, 1, message_);
        RaiseProgress(progress, length);
    }

  private:
    // Finds the library file, making an empty hidden one where there is
    // none, and opens it.
    std::unique_ptr<platform::File> Open() {
        if (FindLibraryFile(host_.fs, settings_, root_, side_) == LibraryFile::Missing) {
            try {
                host_.fs.Open(libPath_, platform::OpenMode::CreateNew)->Close();
                created_ = true;
            } catch (const Error& e) {
                // Made by someone else in the meantime: read what is there.
                if (e.Number() != err::kFileAlreadyExists) throw;
            }
            host_.fs.SetAttributes(libPath_, attr::kHidden);
        }
        return host_.fs.Open(libPath_, platform::OpenMode::Read);
    }

    // Progress is noted only for a host that hears it.
    bool Noting() const { return host_.events.Connected(); }

    void RaiseProgress(const std::vector<int32_t>& progress, int32_t length) const {
        for (int32_t position : progress) {
            if (!host_.events.Connected()) return;
            host_.events.RaiseWorkStatus(position, length, message_);
        }
    }

    // One step of the reading of a library text, in the text's order: what
    // the reading met, and the progress raised before it.
    struct Step {
        enum Kind : uint8_t {
            Record,
            Own,
            LeftOut,
            End,
            Failed,      // the text is no valid history here: `failure`
            Unreadable,  // the file could not be read: `failure`
            NotUtf8,     // the text is no UTF-8: it is read again as single-byte
        } kind = End;
        int32_t position = 0;
        LibItemPtr record;           // Record: made, not yet filed
        std::exception_ptr failure;  // Failed, Unreadable: what the reading raised
    };
    static bool IsLast(const Step& step) { return step.kind >= Step::End; }

    static constexpr std::size_t kMaxBatches = 64;  // read ahead at most
    // The text a step is read from at first: a step that runs past it
    // (a path of that length) is read again from twice as much.
    static constexpr std::size_t kStepText = 64 * 1024;

    // Batches of steps from the reading thread to the filing one.
    class StepHandoff {
      public:
        // Waits for room; false once the taker has stopped.
        bool Put(std::vector<Step>& batch) {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [&] { return stopped_ || ready_.size() < kMaxBatches; });
            if (stopped_) return false;
            ready_.push_back(std::move(batch));
            batch.clear();
            filled_.notify_one();
            return true;
        }
        void Finish() {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
            filled_.notify_one();
        }
        // Waits for batches; false when the reading has finished and every
        // batch has been taken.
        bool Take(std::vector<std::vector<Step>>& out) {
            std::unique_lock<std::mutex> lock(mutex_);
            filled_.wait(lock, [&] { return finished_ || !ready_.empty(); });
            out.swap(ready_);
            ready_.clear();
            room_.notify_one();
            return !out.empty();
        }
        void Stop() {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            room_.notify_one();
        }
        // Asks the reading to skip the steps up to the last one.
        void Skip() { skipping_.store(true, std::memory_order_relaxed); }
        bool Skipping() const { return skipping_.load(std::memory_order_relaxed); }

      private:
        std::mutex mutex_;
        std::condition_variable filled_;
        std::condition_variable room_;
        std::vector<std::vector<Step>> ready_;
        bool finished_ = false;
        bool stopped_ = false;
        std::atomic<bool> skipping_{false};
    };

    // Reads the steps of `text` and hands them to `take` in order, ending
    // with the last one (End, Failed, Unreadable or NotUtf8). The text is
    // read to its end before that one is handed over, since what follows
    // may still make the file unreadable or show it to be no UTF-8. When
    // `take` says no more, the steps up to the end are skipped (an End
    // stands for them). Looks at nothing but the text and the load's
    // settings, so it may run on a thread of its own.
    template <typename Take>
    void ReadSteps(HistoryText& text, bool utf8, Take&& take) const {
        std::string field;
        std::string path;
        libfile::FieldKind kind;
        // A history saved over several runs comes back to its folders.
        detail::SharedFolders folders;
        auto unreadable = [] {
            Step step;
            step.kind = Step::Unreadable;
            step.failure = std::current_exception();
            return step;
        };
        std::size_t at = 0;
        Step last;
        try {
            if (utf8 && text.From(0, 3).starts_with("\xEF\xBB\xBF")) at = 3;
            for (;;) {
                Step step;
                try {
                    if (utf8 && !text.MayBeUtf8()) {
                        step.kind = Step::NotUtf8;
                    } else {
                        step = NextStep(text, utf8, at, field, path, kind, folders);
                    }
                } catch (...) {
                    step = unreadable();
                }
                if (IsLast(step)) {
                    last = std::move(step);
                    break;
                }
                if (!take(std::move(step))) break;  // skipped: `last` stays an End
            }
            if (last.kind == Step::End || last.kind == Step::Failed) {
                text.ReadToEnd();
                if (utf8 && !text.Utf8()) {
                    last = Step{};
                    last.kind = Step::NotUtf8;
                }
            }
        } catch (...) {
            last = unreadable();
        }
        take(std::move(last));
    }

    // The step at offset `at` of the text, which moves past it. A reading
    // that ran into the end of the bytes held (but not of the file) is done
    // again on more of them, so a step reads as it would in the whole text.
    // Only a failure to read the file leaves here as an exception.
    Step NextStep(HistoryText& text, bool utf8, std::size_t& at, std::string& field,
                  std::string& path, libfile::FieldKind& kind,
                  detail::SharedFolders& folders) const {
        for (std::size_t want = kStepText;; want *= 2) {
            const std::string_view piece = text.From(at, want);
            libfile::FieldReader reader(piece, text.EndsAt(at + piece.size()), at);
            Step step;
            step.position = Clamp32(at + 1);
            try {
                ReadStep(reader, utf8, field, path, kind, folders, step);
            } catch (...) {
                if (reader.Short()) continue;
                step.kind = Step::Failed;
                step.record.reset();
                step.failure = std::current_exception();
                return step;
            }
            if (reader.Short()) continue;
            at = reader.Position();
            return step;
        }
    }

    void ReadStep(libfile::FieldReader& reader, bool utf8, std::string& field, std::string& path,
                  libfile::FieldKind& kind, detail::SharedFolders& folders, Step& step) const {
        if (reader.AtEnd()) return;  // End
        reader.Read(field, kind);
        if (utf8) {
            path.swap(field);
        } else {
            path.clear();
            AppendCp1252AsUtf8(path, field);
        }
        if (TrimSpaces(path).empty()) return;  // a blank path: the rest is ignored
        if (SameText(path, libPath_)) {
            ReadDateText(reader, field, kind);
            step.kind = Step::Own;
            return;
        }
        if (kind != libfile::FieldKind::Quoted || !support::IsInsideRoot(path, root_)) {
            // Records that name something outside this root (or hold "."
            // / ".." or NUL), and lines that are no record at all, are
            // left out with their dates: nothing may ever act outside
            // the root.
            ReadDateText(reader, field, kind);
            step.kind = Step::LeftOut;
            return;
        }
        // With room for the fingerprint of a scan that may come to hold it.
        auto record = MakeLibItem(path, folders, ScanMayHoldHistory(settings_));
        record->SetModifiedDate(ReadDate(reader, field, kind));
        step.record = std::move(record);
        step.kind = Step::Record;
    }

    // Notes a step's progress and files what it read. Raises the failure of
    // the load at its last step only: until the whole text is read, the file
    // may yet turn out unreadable or to be read again as single-byte text.
    // A record that cannot be filed fails the load there (`failed_`): the
    // steps after it are only read past.
    void FileStep(Step& step, std::vector<int32_t>* noted) {
        switch (step.kind) {
            case Step::Unreadable:
                readFailed_ = true;
                std::rethrow_exception(step.failure);
            case Step::NotUtf8:
                notUtf8_ = true;
                return;
            default:
                break;
        }
        if (failed_) {
            if (IsLast(step)) std::rethrow_exception(failed_);
            return;
        }
        if (noted) noted->push_back(step.position);
        switch (step.kind) {
            case Step::End:
                return;
            case Step::Failed:
                std::rethrow_exception(step.failure);
            case Step::Own:
                ++ownRecords_;
                return;
            case Step::LeftOut:
                ++leftOut_;
                return;
            default:
                break;
        }
        const LibItemPtr& record = step.record;
        filed_.clear();
        record->AppendFile(filed_);
        try {
            try {
                library_.Add(record, filed_);
            } catch (const Error& e) {
                throw Error(e.Number(), e.Description() + " (library file '" + libPath_ +
                                            "': the path '" + filed_ + "' occurs twice)");
            }
            AddToFolder(record, filed_);
        } catch (...) {
            failed_ = std::current_exception();
            return;
        }
        ++kept_;
    }

    // Reads and parses the opened file: as UTF-8 first and, when the text
    // turns out to be none (files written by single-byte Windows programs),
    // from its start again as Windows-1252.
    void Load(std::unique_ptr<platform::File> file, std::vector<int32_t>* noted, int32_t& length) {
        for (bool utf8 = true;; utf8 = false) {
            std::optional<HistoryText> text;
            try {
                if (!file) file = host_.fs.Open(libPath_, platform::OpenMode::Read);
                text.emplace(std::move(file));
                ReserveFor(*text, noted);
            } catch (...) {
                readFailed_ = true;
                throw;
            }
            try {
                Parse(*text, utf8, noted);
            } catch (...) {
                // A file that could not be read leaves nothing of it, as if
                // its reading had failed before the parse; a text that fails
                // has been read to its end, and its progress is of its length.
                if (readFailed_) {
                    Forget(noted);
                } else {
                    length = Clamp32(text->Size());
                }
                throw;
            }
            length = Clamp32(text->Size());
            if (!notUtf8_) {
                RefuseWhatIsNoHistory(text->HoldsText());
                return;
            }
            // Nothing of the reading as UTF-8 stays.
            Forget(noted);
        }
    }

    // Drops what a reading of the text filed and noted.
    void Forget(std::vector<int32_t>* noted) {
        notUtf8_ = false;
        failed_ = nullptr;
        library_.Clear();
        folders_.Clear();
        lastFolder_.reset();
        kept_ = ownRecords_ = leftOut_ = 0;
        if (noted) noted->clear();
    }

    // Room for all records at once, two lines a record: the line ends of
    // the first piece of the text, in proportion for a longer one.
    void ReserveFor(HistoryText& text, std::vector<int32_t>* noted) {
        const std::string_view first = text.From(0, HistoryText::kPiece);
        double lines = static_cast<double>(CountLineEnds(first));
        if (!text.EndsAt(first.size()) && !first.empty() &&
            text.Length() > static_cast<int64_t>(first.size())) {
            // A little more than the proportion: too little grows them all.
            lines *= static_cast<double>(text.Length()) / static_cast<double>(first.size());
            lines += lines / 32;
        }
        const auto records = static_cast<std::size_t>(lines / 2);
        library_.Reserve(static_cast<std::size_t>(library_.Count()) + records);
        if (noted) noted->reserve(records + 1);
    }

    void Parse(HistoryText& text, bool utf8, std::vector<int32_t>* noted) {
        // Reading ahead takes calls of the file system to another thread.
        if (static_cast<uint64_t>(text.Length()) < settings_.readAhead.from ||
            !host_.fs.ListsConcurrently()) {
            ReadSteps(text, utf8, [&](Step&& step) {
                FileStep(step, noted);
                return !failed_;
            });
        } else {
            ParseReadingAhead(text, utf8, noted);
        }
    }

    // The fields of a large text are read, and its records made, on a
    // thread of their own, while this one files them in the text's order:
    // the same steps, events and failures as reading and filing in turn.
    void ParseReadingAhead(HistoryText& text, bool utf8, std::vector<int32_t>* noted) {
        StepHandoff handoff;
        std::exception_ptr readerFailure;
        std::thread reading([&] {
            try {
                std::vector<Step> batch;
                const std::size_t size = std::max<std::size_t>(1, settings_.readAhead.batch);
                batch.reserve(size);
                ReadSteps(text, utf8, [&](Step&& step) {
                    const bool last = IsLast(step);
                    batch.push_back(std::move(step));
                    if (batch.size() < size && !last) return !handoff.Skipping();
                    if (!handoff.Put(batch)) return false;
                    batch.reserve(size);
                    return !handoff.Skipping();
                });
            } catch (...) {
                readerFailure = std::current_exception();
            }
            handoff.Finish();
        });
        bool ended = false;
        try {
            std::vector<std::vector<Step>> batches;
            while (!ended && handoff.Take(batches)) {
                for (std::vector<Step>& batch : batches) {
                    for (Step& step : batch) {
                        FileStep(step, noted);
                        if (IsLast(step)) {
                            ended = true;
                            break;
                        }
                    }
                    if (ended) break;
                }
                if (failed_) handoff.Skip();
                batches.clear();
            }
        } catch (...) {
            handoff.Stop();
            reading.join();
            throw;
        }
        handoff.Stop();
        reading.join();
        if (ended) return;
        if (readerFailure) std::rethrow_exception(readerFailure);
        throw Error(err::kOutOfMemory, "Out of memory");
    }

    // A file that is no history must never pass for an empty or a thin one:
    // the run would take every file the history forgot for new on one side
    // and for deleted on the other. A file holding text but no valid record,
    // or more lines that are no record than records, is refused.
    void RefuseWhatIsNoHistory(bool holdsText) const {
        const std::size_t valid = kept_ + ownRecords_;
        if (!(valid == 0 && holdsText) && leftOut_ <= valid) return;
        const std::size_t total = valid + leftOut_;
        std::string reason;
        if (total == 0) {
            reason = "it holds no record";
        } else {
            reason = std::to_string(leftOut_) + " of its " + std::to_string(total) +
                     (total == 1 ? " record is" : " records are") +
                     " not a quoted path inside this folder";
        }
        throw Error(err::kInvalidFileFormat,
                    std::string("The history of ") + side_ + " is unreadable: '" + libPath_ +
                        "' is not a history file (" + reason +
                        "); was the folder moved, or the file replaced? Reset the history or "
                        "merge the two folders to start again");
    }

    void ReadDateText(libfile::FieldReader& reader, std::string& field,
                      libfile::FieldKind& kind) const {
        if (!reader.Read(field, kind)) {
            throw Error(err::kInputPastEnd, "Input past end of file (library file '" + libPath_ +
                                                "' ends after a path without its date)");
        }
    }

    double ReadDate(libfile::FieldReader& reader, std::string& field,
                    libfile::FieldKind& kind) const {
        ReadDateText(reader, field, kind);
        std::optional<double> date = platform::ParseDateTime(field);
        if (!date) {
            throw Error(err::kTypeMismatch, "Type mismatch (library file '" + libPath_ + "': '" +
                                                field + "' is not a date-time)");
        }
        return *date;
    }

    void AddToFolder(const LibItemPtr& record, const std::string& path) {
        const std::string_view folder = FolderOf(path);
        // Records come grouped by folder: the folder of the previous record
        // is usually the one.
        if (!lastFolder_ || !lastFolder_->FileIs(folder)) {
            const LibItemPtr* known = folders_.TryItem(folder);
            if (known) {
                lastFolder_ = *known;
            } else {
                const std::string folderPath(folder);
                auto entry = MakeLibItem(folderPath);
                entry->SetSubItems(std::make_shared<LibItemCollection>());
                folders_.Add(entry, folderPath);
                lastFolder_ = entry;
            }
        }
        lastFolder_->SubItems()->Add(record);
    }

    const Bindings& host_;
    const Settings& settings_;
    const char* side_;
    LibItemCollection& library_;
    LibItemCollection& folders_;
    const std::string& root_;
    const std::string message_;
    const std::string libPath_;
    bool& created_;
    bool readFailed_ = false;    // the load failed to read the file
    bool notUtf8_ = false;       // the text read last is no UTF-8
    std::exception_ptr failed_;  // the record that could not be filed
    LibItemPtr lastFolder_;
    std::string filed_;           // the path of the record being filed
    std::size_t kept_ = 0;        // records read into the library
    std::size_t ownRecords_ = 0;  // records naming the library file itself
    std::size_t leftOut_ = 0;     // lines and records that are no record of this root
};

// Creates a new file of our own beside the library; never reuses a name.
std::unique_ptr<platform::File> CreateTempFile(platform::FileSystem& fs, const std::string& folder,
                                               const char* kind, std::string& path) {
    for (int attempt = 0;; ++attempt) {
        path = support::ReservedTempPath(folder, kind);
        try {
            return fs.Open(path, platform::OpenMode::CreateNew);
        } catch (const Error& e) {
            if (e.Number() != err::kFileAlreadyExists || attempt >= 16) throw;
        }
    }
}

// Appends the folded form of `text` (as platform::FoldCase gives it, without
// an allocation for plain ASCII).
void AppendFolded(std::string& out, std::string_view text) {
    if (!IsAscii(text)) {
        out.append(platform::FoldCase(text));
        return;
    }
    const std::size_t at = out.size();
    out.append(text);
    for (std::size_t i = at; i < out.size(); ++i)
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
}

// What the last scan of a side listed, and which folders the engine has
// changed since: a folder the scan listed and nothing changed since holds
// exactly the names the scan saw there.
class ScanSight {
  public:
    // Nothing is trusted unless the side's last scan listed this root and
    // every change since was noted.
    ScanSight(const Side& side, const std::string& root, const ChangeNotes* changes)
        : side_(side),
          usable_(changes && changes->SinceScan() && side.files && side.folders &&
                  !side.scannedRoot.empty() &&
                  side.scannedRoot == support::AddTrailingBackslash(root)),
          changes_(changes) {}

    // Whether what `folder` (with its trailing '\') holds is known: what
    // the scan saw there, with the changes the run made to it name by name.
    bool Knows(std::string_view folder) const {
        return usable_ && side_.folders->Contains(folder) && changes_->Followed(folder);
    }
    // Looks paths up in the side's scan, for Saw (only once Knows said yes
    // of a folder: the scan is there).
    LibItemCollection::OrderedFinder Finder() const {
        return LibItemCollection::OrderedFinder(*side_.files);
    }
    // Whether the run noted an entry of `folder` (one it Knows) by name.
    bool Noted(std::string_view folder) const { return changes_->EntriesNoted(folder); }
    // Whether an entry is at `path` (in a folder it Knows): one the run made
    // there, or one the scan saw (a file, a folder, or an entry it left out)
    // that the run did not remove. `noted`: false when Noted said so of the
    // path's folder, which spares asking the notes for each of its entries.
    // `inScan`: a finder of the side's scan (Finder), which the records of
    // a history, saved in the order of the scans, mostly follow.
    bool Saw(std::string_view path, bool noted, LibItemCollection::OrderedFinder& inScan) const {
        const int entry = noted ? changes_->Entry(path) : -1;
        if (entry >= 0) return entry == 1;
        if (inScan.Contains(path)) return true;
        std::string folder(path);
        folder.push_back('\\');
        if (side_.folders->Contains(folder)) return true;
        return !side_.scanOmitted.empty() && side_.scanOmitted.count(platform::FoldCase(path)) != 0;
    }

  private:
    const Side& side_;
    const bool usable_;
    const ChangeNotes* changes_;
};

// The records a save keeps, in order: a library's own slots when it keeps
// every one of them (as after most runs: a list of a pointer a record
// would double what the save holds), or a list of its own.
class SaveRecords {
  public:
    SaveRecords() = default;
    explicit SaveRecords(std::vector<const CSyncLibItem*> list) : list_(std::move(list)) {}
    SaveRecords(const LibItemPtr* slots, std::size_t count) : slots_(slots), count_(count) {}

    std::size_t size() const { return slots_ ? count_ : list_.size(); }
    const CSyncLibItem* operator[](std::size_t i) const {
        return slots_ ? slots_[i].get() : list_[i];
    }
    // The records as a list of their own, to be changed.
    std::vector<const CSyncLibItem*> List() && {
        if (!slots_) return std::move(list_);
        std::vector<const CSyncLibItem*> list;
        list.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i) list.push_back(slots_[i].get());
        return list;
    }

  private:
    const LibItemPtr* slots_ = nullptr;  // not null: the library's, count_ of them
    std::size_t count_ = 0;
    std::vector<const CSyncLibItem*> list_;
};

// The records of a folder: those that come one after another from its
// first (nearly all of them, a history being saved folder by folder) by
// their number alone, then any that come later, in order.
struct FolderGroup {
    std::string_view folder;  // with its trailing backslash
    uint32_t first = 0;
    uint32_t run = 0;
    std::vector<uint32_t> later;

    void Add(uint32_t i) {
        if (run == 0) {
            first = i;
            run = 1;
        } else if (later.empty() && first + run == i) {
            ++run;
        } else {
            later.push_back(i);
        }
    }
    std::size_t Size() const { return run + later.size(); }
    template <typename Each>
    void ForEach(Each&& each) const {
        for (uint32_t k = 0; k < run; ++k) each(first + k);
        for (uint32_t i : later) each(i);
    }
    void AppendTo(std::vector<uint32_t>& out) const {
        ForEach([&](uint32_t i) { out.push_back(i); });
    }
};

// The groups of records by folder, and a table of their numbers by folder
// text (open addressing, at most half full) to find a folder met before.
class FolderGroups {
  public:
    std::vector<FolderGroup> groups;

    // The number of the group of `folder`, made when there is none.
    std::size_t Of(std::string_view folder) {
        if ((groups.size() + 1) * 2 > table_.size()) Grow();
        for (std::size_t at = Home(folder);; at = (at + 1) & (table_.size() - 1)) {
            const uint32_t g = table_[at];
            if (g == kNone) {
                table_[at] = static_cast<uint32_t>(groups.size());
                groups.push_back(FolderGroup{folder, 0, 0, {}});
                return groups.size() - 1;
            }
            if (groups[g].folder == folder) return g;
        }
    }

  private:
    static constexpr uint32_t kNone = UINT32_MAX;
    std::size_t Home(std::string_view folder) const {
        return std::hash<std::string_view>{}(folder) & (table_.size() - 1);
    }
    void Grow() {
        table_.assign(std::max<std::size_t>(64, table_.size() * 2), kNone);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::size_t at = Home(groups[g].folder);
            while (table_[at] != kNone) at = (at + 1) & (table_.size() - 1);
            table_[at] = static_cast<uint32_t>(g);
        }
    }
    std::vector<uint32_t> table_;  // a power of two in size
};

// Which of `records` are still on disk, as PathExists (strip flag clear)
// finds them: present as written or in another letter case. Records are
// taken folder by folder. A folder the scan listed and the run left alone
// is not read again: the scan's names answer. Any other folder holding
// several records is listed once instead of looking each file up on its own
// path. A folder that cannot be listed leaves its records to the look-up one
// by one (a folder that may be passed through but not read still lets its
// files be found).
std::vector<char> StillOnDisk(platform::FileSystem& fs, const ScanSight& sight,
                              const SaveRecords& records, std::size_t splitFrom) {
    constexpr std::size_t kListFrom = 4;  // fewer records: one look-up each
    // Any entry of the name counts, whatever its kind: only names are read.
    constexpr uint32_t kAll =
        attr::kHidden | attr::kSystem | attr::kDirectory | platform::kListNamesOnly;
    std::vector<char> there(records.size(), 0);

    using Group = FolderGroup;
    FolderGroups byFolder;
    std::vector<Group>& groups = byFolder.groups;
    std::vector<uint32_t> single;  // records to look up on their own
    std::size_t last = SIZE_MAX;
    for (uint32_t i = 0; i < records.size(); ++i) {
        // The record's folder part is shared with the other records of its
        // folder and lives as long as they do.
        const std::string_view folder = records[i]->FolderPart();
        const std::string_view name = records[i]->NamePart();
        if (folder.empty() || folder.front() == ' ' || name.empty() || name.back() == '\\') {
            single.push_back(i);
            continue;
        }
        if (last == SIZE_MAX || groups[last].folder != folder) last = byFolder.Of(folder);
        groups[last].Add(i);
    }

    // Answers the groups [from, to): records of folders the sight knows, or
    // that are listed, are settled; the others are left to `alone`.
    auto answer = [&](std::size_t from, std::size_t to, std::vector<uint32_t>& alone) {
        // The folded names of one listing, back to back in one buffer.
        std::string folded;
        std::vector<std::pair<uint32_t, uint32_t>> spans;  // offset, length
        std::vector<std::string_view> names;
        std::string key;
        std::optional<LibItemCollection::OrderedFinder> inScan;
        for (std::size_t g = from; g < to; ++g) {
            const Group& group = groups[g];
            if (sight.Knows(group.folder)) {
                const bool noted = sight.Noted(group.folder);
                if (!inScan) inScan.emplace(sight.Finder());
                group.ForEach([&](uint32_t i) {
                    key.clear();
                    records[i]->AppendFile(key);
                    there[i] = sight.Saw(key, noted, *inScan);
                });
                continue;
            }
            if (group.Size() < kListFrom) {
                group.AppendTo(alone);
                continue;
            }
            platform::Listing listing;
            try {
                listing = fs.List(std::string(group.folder) + "*.*", kAll);
            } catch (const Error&) {
                if (!fs.GetAttributes(
                        std::string(group.folder.substr(0, group.folder.size() - 1)))) {
                    continue;  // the folder is gone, and its files with it
                }
                group.AppendTo(alone);
                continue;
            }
            folded.clear();
            spans.clear();
            for (const platform::DirEntry& entry : listing.entries) {
                if (entry.name == "." || entry.name == "..") continue;
                const std::size_t at = folded.size();
                AppendFolded(folded, entry.name);
                spans.emplace_back(static_cast<uint32_t>(at),
                                   static_cast<uint32_t>(folded.size() - at));
            }
            names.clear();
            for (const auto& [at, length] : spans) names.emplace_back(folded.data() + at, length);
            // A listing comes in this order already; the sort is for one that
            // does not.
            if (!std::is_sorted(names.begin(), names.end())) std::sort(names.begin(), names.end());
            // The records of a folder mostly come in the listing's order too: the
            // name after the one found last is tried first.
            std::size_t next = 0;
            group.ForEach([&](uint32_t i) {
                key.clear();
                AppendFolded(key, records[i]->NamePart());
                if (next < names.size() && names[next] == key) {
                    there[i] = 1;
                    ++next;
                    return;
                }
                const auto at = std::lower_bound(names.begin(), names.end(), key);
                there[i] = at != names.end() && *at == key;
                next = static_cast<std::size_t>(at - names.begin()) + (there[i] ? 1 : 0);
            });
        }
    };
    // Each answer only reads (the collections, the notes, the disk): with a
    // file system that may be called from two threads, the later groups of
    // a library of `splitFrom` records or more are answered on a thread of
    // their own. Every record gets its own answer, so the result is the same
    // either way.
    std::size_t split = groups.size();
    if (records.size() >= splitFrom) {
        std::size_t half = 0;
        for (split = 0; split < groups.size() && half < records.size() / 2; ++split)
            half += groups[split].Size();
    }
    std::vector<uint32_t> later;
    std::exception_ptr laterFailure;
    std::thread second;
    if (split < groups.size()) {
        second = std::thread([&] {
            try {
                answer(split, groups.size(), later);
            } catch (...) {
                laterFailure = std::current_exception();
            }
        });
    }
    try {
        answer(0, split, single);
    } catch (...) {
        if (second.joinable()) second.join();
        throw;
    }
    if (second.joinable()) second.join();
    if (laterFailure) std::rethrow_exception(laterFailure);
    single.insert(single.end(), later.begin(), later.end());
    for (uint32_t i : single) there[i] = support::PathExists(fs, records[i]->File(), false);
    return there;
}

// The records of a library a file may keep: every record the run did not
// delete whose name is UTF-8, in collection order.
bool Savable(const CSyncLibItem& record) {
    if (record.StatusComplete() == SyncLibItem_Deleted) return false;
    // A name that is not UTF-8 would turn the whole file into a single-byte
    // one when read back; such a file is simply not recorded (the next run
    // finds it as new, never as deleted). The parts of a path meet at a
    // "\", which no UTF-8 sequence spans.
    return IsValidUtf8(record.FolderPart()) && IsValidUtf8(record.NamePart());
}

SaveRecords SavableRecords(const LibItemCollection& library) {
    // Every record kept, and the library without holes: its own slots.
    if (const LibItemPtr* slots = library.Slots()) {
        const auto count = static_cast<std::size_t>(library.Count());
        std::size_t i = 0;
        while (i < count && slots[i] && Savable(*slots[i])) ++i;
        if (i == count) return SaveRecords(slots, count);
    }
    std::vector<const CSyncLibItem*> kept;
    kept.reserve(static_cast<std::size_t>(library.Count()));
    for (const LibItemPtr& record : library)
        if (Savable(*record)) kept.push_back(record.get());
    return SaveRecords(std::move(kept));
}

// `kept` followed by the records held as they were (HeldRecords.h) that it
// does not hold itself.
SaveRecords WithHeldRecords(SaveRecords savable, const HeldRecords& held) {
    if (held.Empty()) return savable;
    std::vector<const CSyncLibItem*> kept = std::move(savable).List();
    std::unordered_set<std::string> written;
    for (const CSyncLibItem* record : kept) written.insert(platform::FoldCase(record->File()));
    for (const LibItemPtr& record : held.records) {
        if (!IsValidUtf8(record->File())) continue;
        if (written.insert(platform::FoldCase(record->File())).second) kept.push_back(record.get());
    }
    return SaveRecords(std::move(kept));
}

// The records of `savable` that StillOnDisk found (`there`), in order.
SaveRecords OnDisk(SaveRecords records, const std::vector<char>& there) {
    if (std::find(there.begin(), there.end(), 0) == there.end()) return records;
    std::vector<const CSyncLibItem*> savable = std::move(records).List();
    std::size_t n = 0;
    for (std::size_t i = 0; i < savable.size(); ++i)
        if (there[i]) savable[n++] = savable[i];
    savable.resize(n);
    return SaveRecords(std::move(savable));
}

// Hands the text of a library holding `records` to `sink`, in pieces of
// about 64 KB: the file is written (or compared) as it is made, never held
// whole.
template <typename Sink>
void MakeText(const SaveRecords& records, Sink&& sink) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string piece;
    piece.reserve(kPiece + 1024);
    std::string path;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CSyncLibItem* record = records[i];
        path.clear();
        record->AppendFile(path);
        libfile::AppendRecord(piece, path, record->ModifiedDate());
        if (piece.size() >= kPiece) {
            sink(std::string_view(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) sink(std::string_view(piece));
}

// Whether the file at `path` holds exactly the text a library of `records`
// is written as. False when it cannot be read.
bool HoldsText(platform::FileSystem& fs, const std::string& path, const SaveRecords& records) {
    std::unique_ptr<platform::File> in;
    try {
        in = fs.Open(path, platform::OpenMode::Read);
    } catch (const Error&) {
        return false;
    }
    bool same = true;
    std::string held;
    try {
        MakeText(records, [&](std::string_view piece) {
            if (!same) return;
            held.resize(piece.size());
            std::size_t have = 0;
            while (have < piece.size()) {
                const std::size_t n = in->Read(held.data() + have, piece.size() - have);
                if (n == 0) break;
                have += n;
            }
            same = have == piece.size() && piece == std::string_view(held.data(), have);
        });
        char more = 0;
        if (same) same = in->Read(&more, 1) == 0;
    } catch (const Error&) {
        same = false;
    }
    return same;
}

// What a save of one side writes, worked out before anything is written:
// the records kept (every record that is still there and was not deleted
// by the run, in collection order, then the records held as they were that
// the library does not keep itself), and whether the library file holds
// them already.
struct SaveWork {
    bool existed = false;
    bool unchanged = false;
    SaveRecords records;
};

// Reads only: may run while the other side is saved. With `overlap` (a file
// system that may be called from two threads) the file is compared, on a
// thread of its own, with the text of every savable record while the
// still-on-disk check runs: when that check keeps them all, as it does
// after most runs, the comparison is the one of the records kept.
SaveWork PrepareSave(platform::FileSystem& fs, const Settings& settings,
                     const LibItemCollection& library, const ScanSight& sight,
                     const HeldRecords& held, const std::string& root, const char* side,
                     bool overlap) {
    SaveWork work;
    work.existed = FindLibraryFile(fs, settings, root, side) == LibraryFile::Present;
    const std::string libPath = support::AddTrailingBackslash(root) + settings.libName;
    SaveRecords savable = SavableRecords(library);
    if (work.existed && overlap) {
        // Without records held as they were, every savable record is all
        // there is: no copy of them.
        SaveRecords withHeld;
        if (!held.Empty()) withHeld = WithHeldRecords(savable, held);
        const SaveRecords& all = held.Empty() ? savable : withHeld;
        bool same = false;
        bool compared = false;
        std::thread comparing([&] {
            try {
                same = HoldsText(fs, libPath, all);
                compared = true;
            } catch (...) {
                // Worked out again below, where a failure is raised.
            }
        });
        std::vector<char> there;
        try {
            there = StillOnDisk(fs, sight, savable, settings.readAhead.saveSplitFrom);
        } catch (...) {
            comparing.join();
            throw;
        }
        comparing.join();
        if (compared && std::find(there.begin(), there.end(), 0) == there.end()) {
            work.records = held.Empty() ? std::move(savable) : std::move(withHeld);
            work.unchanged = same;
            return work;
        }
        work.records = WithHeldRecords(OnDisk(std::move(savable), there), held);
    } else {
        const std::vector<char> there =
            StillOnDisk(fs, sight, savable, overlap ? settings.readAhead.saveSplitFrom : SIZE_MAX);
        work.records = WithHeldRecords(OnDisk(std::move(savable), there), held);
    }
    work.unchanged = work.existed && HoldsText(fs, libPath, work.records);
    return work;
}

// Writes the new library text of one side to a file of our own beside its
// library and flushes it to disk; returns that file's path, or nothing when
// the library already holds the text. With recycling, a copy of the previous
// library goes to the trash here, the library itself staying in place. On
// failure our file is removed and the library is left as it was.
std::optional<std::string> StageSide(platform::FileSystem& fs, const Settings& settings,
                                     const SaveWork& work, const std::string& root) {
    // Nothing changed: no new file, no flush, no previous copy for the trash.
    if (work.unchanged) return std::nullopt;
    const std::string folder = support::AddTrailingBackslash(root);
    const std::string libPath = folder + settings.libName;

    std::string tempPath;
    std::unique_ptr<platform::File> out = CreateTempFile(fs, folder, "lib", tempPath);
    try {
        MakeText(work.records,
                 [&](std::string_view piece) { out->Write(piece.data(), piece.size()); });
        out->Sync();
        out->Close();
        out.reset();
        fs.SetAttributes(tempPath, attr::kHidden);
        if (settings.recycle && work.existed) {
            // The previous library goes to the trash as a copy; the original
            // stays in place until the new one replaces it.
            std::string copyPath = support::ReservedTempPath(folder, "prev");
            try {
                fs.CopyFile(libPath, copyPath);
                // In the trash under the library's own name.
                fs.RecycleAs(copyPath, settings.libName);
            } catch (const std::exception&) {
            }
            if (fs.GetAttributes(copyPath)) support::RemoveOwnFile(fs, copyPath);
        }
    } catch (...) {
        out.reset();
        support::RemoveOwnFile(fs, tempPath);
        throw;
    }
    return tempPath;
}

// Puts a staged library file in place of the side's library in one step
// (the side is never without one). On failure the old library stays and the
// staged file is removed.
void CommitSide(platform::FileSystem& fs, const Settings& settings, const std::string& root,
                const std::string& tempPath) {
    try {
        fs.Rename(tempPath, support::AddTrailingBackslash(root) + settings.libName, true);
    } catch (...) {
        support::RemoveOwnFile(fs, tempPath);
        throw;
    }
}

}  // namespace

void ResetLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2) {
    if (dir1.scanHolds) GiveOwnRecords(dir1);
    if (dir2.scanHolds) GiveOwnRecords(dir2);
    RequireRoot(dir1.root, dir1.word, dir1.property, "reset the libraries");
    RequireRoot(dir2.root, dir2.word, dir2.property, "reset the libraries");
    // A library that cannot be removed stays; nothing is reported.
    for (Side* side : {&dir1, &dir2}) {
        side->createdLibrary = false;
        try {
            if (FindLibraryFile(host.fs, settings, side->root, side->word) != LibraryFile::Present)
                continue;
        } catch (const Error&) {
            continue;
        }
        std::string lib = LibraryPath(settings, side->root);
        bool recycle = settings.recycle;
        support::DeleteFiles(host.fs, lib, recycle);
    }
}

void LoadLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
              const std::function<void()>& confined) {
    // The histories are replaced: the last scan's listings hold none of
    // their records.
    if (dir1.scanHolds) GiveOwnRecords(dir1);
    if (dir2.scanHolds) GiveOwnRecords(dir2);
    RequireRoot(dir1.root, dir1.word, dir1.property, "load the libraries");
    RequireRoot(dir2.root, dir2.word, dir2.property, "load the libraries");
    // A run starts here: the roots are opened, and everything below them is
    // reached beneath their descriptors from now on.
    host.fs.ConfineTo({dir1.root, dir2.root});
    if (confined) confined();
    dir1.library = std::make_shared<LibItemCollection>();
    dir2.library = std::make_shared<LibItemCollection>();
    dir1.libraryFolders = std::make_shared<LibItemCollection>();
    dir2.libraryFolders = std::make_shared<LibItemCollection>();
    dir1.held->Clear();
    dir2.held->Clear();
    LibraryLoader first(host, settings, *dir1.library, *dir1.libraryFolders, dir1.root, "source",
                        dir1.word, dir1.createdLibrary);
    // The second side's collections are its own only once the first side
    // has loaded: a first library that fails to load leaves the second empty.
    auto library2 = std::make_shared<LibItemCollection>();
    auto folders2 = std::make_shared<LibItemCollection>();
    LibraryLoader second(host, settings, *library2, *folders2, dir2.root, "dest", dir2.word,
                         dir2.createdLibrary);
    if (!host.fs.ListsConcurrently()) {
        first.Run();
        dir2.library = library2;
        dir2.libraryFolders = folders2;
        second.Run();
        return;
    }
    // The second library is read and parsed on a thread of its own while
    // the first is loaded here; its events follow the first's, as they
    // would. Only an existing file is opened ahead (a missing one is made in
    // its turn, after the first library has loaded), and a failure to open
    // or read it is raised in its turn too.
    std::unique_ptr<platform::File> file2;
    std::exception_ptr openFailure;
    try {
        file2 = second.OpenExisting();
    } catch (...) {
        openFailure = std::current_exception();
    }
    std::vector<int32_t> progress2;
    int32_t length2 = 0;
    std::exception_ptr loadFailure;
    std::thread loading;
    const bool opened2 = file2 != nullptr;
    if (opened2) {
        loading = std::thread([&] {
            try {
                second.LoadQuietly(std::move(file2), progress2, length2);
            } catch (...) {
                loadFailure = std::current_exception();
            }
        });
    }
    try {
        first.Run();
    } catch (...) {
        if (loading.joinable()) loading.join();
        throw;
    }
    if (loading.joinable()) loading.join();
    dir2.library = library2;
    dir2.libraryFolders = folders2;
    if (openFailure || (loadFailure && second.ReadFailed())) {
        second.RaiseNoted({}, 0);
        std::rethrow_exception(openFailure ? openFailure : loadFailure);
    }
    if (!opened2) {
        second.Run();
        return;
    }
    second.RaiseNoted(progress2, length2);
    if (loadFailure) std::rethrow_exception(loadFailure);
}

void SaveLibs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2) {
    RequireRoot(dir1.root, dir1.word, dir1.property, "save the libraries");
    RequireRoot(dir2.root, dir2.word, dir2.property, "save the libraries");
    const std::string message = "Saving library information...";
    host.events.RaiseWorkStatus(2, 4, message);
    const ScanSight sight1(dir1, dir1.root, host.changes);
    const ScanSight sight2(dir2, dir2.root, host.changes);
    auto prepare2 = [&] {
        return PrepareSave(host.fs, settings, Require(dir2.library, "colLib2"), sight2, *dir2.held,
                           dir2.root, dir2.word, host.fs.ListsConcurrently());
    };
    // The second side's records and its comparison with its file only read
    // what the first side's save leaves alone (the roots lie apart): they
    // are worked out on a thread of their own while the first side is
    // saved, and written in their turn.
    const std::string folded1 = platform::FoldCase(support::AddTrailingBackslash(dir1.root));
    const std::string folded2 = platform::FoldCase(support::AddTrailingBackslash(dir2.root));
    const bool apart = folded1.compare(0, folded2.size(), folded2) != 0 &&
                       folded2.compare(0, folded1.size(), folded1) != 0;
    std::optional<SaveWork> work2;
    std::exception_ptr failure2;
    std::thread second;
    if (host.fs.ListsConcurrently() && apart && dir1.library && dir2.library) {
        second = std::thread([&] {
            try {
                work2 = prepare2();
            } catch (...) {
                failure2 = std::current_exception();
            }
        });
    }
    // Both new files are written and flushed before either replaces its
    // library, and then put in place one right after the other: a run
    // killed while saving leaves both histories of the same run (both old,
    // or, but for the moment between two renames, both new), never one
    // side's new history beside the other side's missing one, which the
    // next run would take for a vanished side. A side that cannot be saved
    // fails the save after the other side's history is in place, as a save
    // of one side after the other does.
    std::optional<std::string> staged1;
    try {
        staged1 =
            StageSide(host.fs, settings,
                      PrepareSave(host.fs, settings, Require(dir1.library, "colLib1"), sight1,
                                  *dir1.held, dir1.root, dir1.word, host.fs.ListsConcurrently()),
                      dir1.root);
    } catch (...) {
        if (second.joinable()) second.join();
        throw;
    }
    if (second.joinable()) second.join();
    std::optional<std::string> staged2;
    std::exception_ptr stageFailure2;
    try {
        if (failure2) std::rethrow_exception(failure2);
        if (!work2) work2 = prepare2();
        staged2 = StageSide(host.fs, settings, *work2, dir2.root);
    } catch (...) {
        stageFailure2 = std::current_exception();
    }
    try {
        if (staged1) CommitSide(host.fs, settings, dir1.root, *staged1);
    } catch (...) {
        if (staged2) support::RemoveOwnFile(host.fs, *staged2);
        throw;
    }
    dir1.createdLibrary = false;
    host.events.RaiseWorkStatus(3, 4, message);
    if (stageFailure2) std::rethrow_exception(stageFailure2);
    if (staged2) CommitSide(host.fs, settings, dir2.root, *staged2);
    dir2.createdLibrary = false;
    host.events.RaiseWorkStatus(4, 4, message);
}

void DiscardCreatedLibraries(platform::FileSystem& fs, const Settings& settings, Side& dir1,
                             Side& dir2) {
    for (Side* side : {&dir1, &dir2}) {
        if (!side->createdLibrary) continue;
        side->createdLibrary = false;
        // Only the empty file made at load goes; one with content is not
        // ours to remove.
        try {
            const std::string path = LibraryPath(settings, side->root);
            if (fs.Open(path, platform::OpenMode::Read)->Length() == 0) fs.DeleteFile(path);
        } catch (...) {
        }
    }
}

}  // namespace kelvo::engine
