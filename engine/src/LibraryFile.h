#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// The text form of a library file: two lines per record, the path between
// double quotes and the modification time between number signs, each line
// ending in CR LF. Reading accepts LF or CR alone as a line end, commas as
// field separators, and the date alone or the time alone.
namespace kelvo::engine::libfile {

enum class FieldKind { Plain, Quoted, Dated };

// Reads the fields of a library file held in memory, one after another,
// or of a piece of one: `data` then holds the file's bytes from offset
// `base` on, and `complete` says whether they reach the end of the file.
// A reading that looked at the end of a piece that does not reach the
// file's end may have read less than the whole file gives there: Short()
// then says so, and that reading is to be done again on a longer piece.
class FieldReader {
  public:
    explicit FieldReader(std::string_view data, bool complete = true, std::size_t base = 0)
        : data_(data), base_(base), complete_(complete) {}

    // True when every byte has been read.
    bool AtEnd() { return !Has(pos_); }
    // Offset of the next byte to read, from 0 at the start of the file.
    std::size_t Position() const { return base_ + pos_; }
    // Passes over `count` bytes (a byte-order mark).
    void Skip(std::size_t count) { pos_ = std::min(data_.size(), pos_ + count); }
    // True when a reading looked past the bytes held (see above).
    bool Short() const { return short_; }

    // Reads the next field into `text` (quotes or number signs removed).
    // Returns false, reading nothing, when the data ends before the field.
    // A line end where a field is expected gives an empty plain field.
    bool Read(std::string& text, FieldKind& kind);

  private:
    // Whether byte `at` is held; noting, when it is not, that the reading
    // met the end of a piece.
    bool Has(std::size_t at) {
        if (at < data_.size()) return true;
        if (!complete_) short_ = true;
        return false;
    }
    void SkipSpaces();
    // Consumes what follows a field up to and including its separator.
    void EndField();

    std::string_view data_;
    std::size_t pos_ = 0;
    std::size_t base_ = 0;
    bool complete_ = true;
    bool short_ = false;
};

// Appends one record: "\"<path>\"\r\n#<date>#\r\n". A double quote inside
// the path (possible in a POSIX name) is doubled, which readers of the
// original form never meet because such paths cannot exist there.
void AppendRecord(std::string& out, std::string_view path, double date);

// The date text between the number signs: "yyyy-mm-dd hh:nn:ss", the date
// alone at midnight, the time alone on 1899-12-30.
void AppendDateText(std::string& out, double date);

}  // namespace kelvo::engine::libfile
