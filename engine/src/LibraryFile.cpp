/*
 * Converts history records to and from their text form. Reading moves a single offset forward:
 * Read picks the field kind from the first character after blanks, copies the content, and has
 * EndField consume the separator so that the next call starts on the next field. Checks for the
 * end of the data go through Has, which also notes when a piece ran out, so the caller can discard
 * that result and read again from a longer piece. Writing only appends to the caller's string, the
 * date being formatted within the record.
 */
#include "LibraryFile.h"

#include "kelvo/platform/FileTime.h"

namespace kelvo::engine::libfile {

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Writes `value` with at least `width` digits (a '-' before a negative
// one) at `out` and returns the end; at most 11 characters for widths up
// to 4.
char* PutDigits(char* out, int value, int width) {
    char buf[12];
    int n = 0;
    unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
    do {
        // Digits come out lowest first, so buf holds the number reversed until the last loop
        // copies it back to front.
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) buf[n++] = '0';
    // Added after the zero padding so that it comes out first: -5 at width 4 gives "-0005".
    if (value < 0) buf[n++] = '-';
    while (n > 0) *out++ = buf[--n];
    return out;
}

}  // namespace

void FieldReader::SkipSpaces() {
    while (Has(pos_) && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
}

void FieldReader::EndField() {
    // Anything between a closing quote and the separator is dropped.
    while (Has(pos_) && data_[pos_] != ',' && !IsLineEnd(data_[pos_])) ++pos_;
    if (pos_ >= data_.size()) return;
    if (data_[pos_] == ',') {
        ++pos_;
        // A comma at the end of a line ends the line as well.
        SkipSpaces();
        // Without this, the line end after a trailing comma would be read as an extra empty field.
        if (Has(pos_) && IsLineEnd(data_[pos_])) {
            if (data_[pos_] == '\r') ++pos_;
            if (Has(pos_) && data_[pos_] == '\n') ++pos_;
        }
        return;
    }
    if (data_[pos_] == '\r') ++pos_;
    // If a piece ends right after the CR, Has marks the reading short, so a CR LF split between
    // pieces is not taken for two line ends.
    if (Has(pos_) && data_[pos_] == '\n') ++pos_;
}

bool FieldReader::Read(std::string& text, FieldKind& kind) {
    text.clear();
    if (AtEnd()) return false;
    SkipSpaces();
    // Blanks running up to the end still count as one empty field; only data already at its end
    // returns false.
    if (!Has(pos_)) {
        kind = FieldKind::Plain;
        return true;
    }
    const char first = data_[pos_];
    if (first == '"') {
        kind = FieldKind::Quoted;
        ++pos_;
        for (;;) {
            std::size_t close = data_.find('"', pos_);
            if (close == std::string_view::npos) {
                Has(data_.size());  // the quote may close beyond the piece
                text.append(data_.substr(pos_));
                pos_ = data_.size();
                return true;
            }
            text.append(data_.substr(pos_, close - pos_));
            pos_ = close + 1;
            // A quote that is the last byte of a piece also marks the reading short, since its
            // double may follow.
            if (Has(pos_) && data_[pos_] == '"') {  // a doubled quote
                text.push_back('"');
                ++pos_;
                continue;
            }
            break;
        }
        EndField();
        return true;
    }
    if (first == '#') {
        kind = FieldKind::Dated;
        ++pos_;
        std::size_t close = pos_;
        while (Has(close) && data_[close] != '#' && !IsLineEnd(data_[close])) ++close;
        text.append(data_.substr(pos_, close - pos_));
        // With no closing number sign, the field stops at the line end, which is left for
        // EndField.
        pos_ = Has(close) && data_[close] == '#' ? close + 1 : close;
        EndField();
        return true;
    }
    kind = FieldKind::Plain;
    std::size_t end = pos_;
    while (Has(end) && data_[end] != ',' && !IsLineEnd(data_[end])) ++end;
    std::size_t last = end;
    while (last > pos_ && (data_[last - 1] == ' ' || data_[last - 1] == '\t')) --last;
    text.append(data_.substr(pos_, last - pos_));
    pos_ = end;
    EndField();
    return true;
}

void AppendDateText(std::string& out, double date) {
    int year, month, day, hour, minute, second;
    platform::SplitDate(date, year, month, day, hour, minute, second);
    const bool timeOnly = year == 1899 && month == 12 && day == 30;
    // Midnight on 1899-12-30 counts as a time, so it is written "00:00:00" and the text is never
    // empty.
    const bool dateOnly = !timeOnly && hour == 0 && minute == 0 && second == 0;
    // Made in place and appended once: a save formats a date per record.
    char text[80];
    char* end = text;
    if (!timeOnly) {
        end = PutDigits(end, year, 4);
        *end++ = '-';
        end = PutDigits(end, month, 2);
        *end++ = '-';
        end = PutDigits(end, day, 2);
        if (dateOnly) {
            out.append(text, static_cast<std::size_t>(end - text));
            return;
        }
        *end++ = ' ';
    }
    end = PutDigits(end, hour, 2);
    *end++ = ':';
    end = PutDigits(end, minute, 2);
    *end++ = ':';
    end = PutDigits(end, second, 2);
    out.append(text, static_cast<std::size_t>(end - text));
}

void AppendRecord(std::string& out, std::string_view path, double date) {
    out.push_back('"');
    for (std::size_t start = 0;;) {
        std::size_t quote = path.find('"', start);
        if (quote == std::string_view::npos) {
            out.append(path.substr(start));
            break;
        }
        // Copies up to and including the quote, then adds its double: a"b is written as "a""b".
        out.append(path.substr(start, quote + 1 - start));
        out.push_back('"');
        start = quote + 1;
    }
    out.append("\"\r\n#");
    AppendDateText(out, date);
    out.append("#\r\n");
}

}  // namespace kelvo::engine::libfile
