// Files of fixed 128-byte records (USER.DAT, INDEX.DAT, FILENO.DAT).
//
// Records are numbered from 1; record n lies at byte 128 * (n - 1) and is
// written in place (pwrite), so a crash loses at most the one record being
// written. Reads go through a window of records read in one call, placed
// ahead of the reader in the direction it moves, so a scan of the whole file
// (newest first, as most are) makes one system call per window, not one per
// record. The window belongs to one open file; the station keeps a file open
// only for one command step, so it never serves a record older than the file. A record read beyond
// the end of the file, or the missing part of a short last record, is zero bytes: its numbers read
// 0 and its texts equal no callsign. Opening a file that does not exist creates it empty, as the
// DOS random-access open did.
//
// Fields inside a record are text: left-justified (blank-padded or cut on the
// right), right-justified (blank-padded on the left, a longer value keeps its
// first bytes), or decimal text (the number-to-text form with its leading
// blank, then justified). Reading a number takes leading blanks, then digits
// up to the first non-digit; anything else reads as 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace station {

inline constexpr std::size_t kRecordSize = 128;
using RecordBytes = std::array<char, kRecordSize>;

// A record of zero bytes: what lies beyond the end of a file.
RecordBytes zeroRecord();
// A record of blanks: the start of every newly made record.
RecordBytes blankRecord();
// The record from the first 128 bytes of `bytes`, zero-padded when shorter.
RecordBytes recordFrom(std::string_view bytes);

// --- fields ------------------------------------------------------------------

enum class Justify { Left, Right };

// The `width` bytes at `offset`.
std::string fieldText(const RecordBytes& record, std::size_t offset, std::size_t width);
// Writes `text` into the field, justified and padded with blanks or cut.
void putField(RecordBytes& record, std::size_t offset, std::size_t width, std::string_view text,
              Justify justify = Justify::Left);
// `value` as decimal text for a field of `width` bytes: the number-to-text
// form (" 5") when it fits; else without its leading blank ("1000" in four
// bytes); a value too long even then keeps the largest count that fits
// ("9999"), so a count never appears to shrink.
std::string decimalField(long value, std::size_t width);
// The number a field holds by the reading rule.
long fieldNumber(const RecordBytes& record, std::size_t offset, std::size_t width);

// --- files -------------------------------------------------------------------

class RecordFile {
  public:
    // Opens (creating when missing) the file at `path`, a path on this
    // machine; `name` is the station's name for it in errors.
    RecordFile(const std::string& path, std::string name);
    ~RecordFile();
    RecordFile(RecordFile&& other) noexcept;
    RecordFile& operator=(RecordFile&& other) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Record `number` (from 1). A number below 1 is a StationError, as on DOS.
    RecordBytes read(int number) const;
    void write(int number, const RecordBytes& record);
    // Records in the file, a short last one included.
    int recordCount() const;
    // Cuts the file back to its first `records` records (a record made just
    // now and taken back); shortening a file needs no room on the disk.
    void truncate(int records);
    const std::string& name() const { return name_; }
    void close();

  private:
    void fillWindow(int number) const;

    int fd_ = -1;
    std::string name_;
    // Records windowStart_ .. windowStart_ + window_.size() / kRecordSize - 1,
    // as the file held them (a short last record zero-padded).
    mutable std::string window_;
    mutable int windowStart_ = 0;
    mutable int lastRead_ = 0;
    mutable std::uint64_t windowGeneration_ = 0;
};

// A record file bound to its layout: `Record` has `static Record
// decode(const RecordBytes&)` and `RecordBytes encode() const`.
template <typename Record>
class RecordFileOf {
  public:
    explicit RecordFileOf(RecordFile file) : file_(std::move(file)) {}

    Record read(int number) const { return Record::decode(file_.read(number)); }
    // The record's bytes undecoded, for scans that test a field or two.
    RecordBytes readBytes(int number) const { return file_.read(number); }
    void write(int number, const Record& record) { file_.write(number, record.encode()); }
    int recordCount() const { return file_.recordCount(); }
    const RecordFile& raw() const { return file_; }
    RecordFile& raw() { return file_; }
    void close() { file_.close(); }

  private:
    RecordFile file_;
};

}  // namespace station
