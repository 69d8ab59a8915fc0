// The record files of a message board, named by appending to the board's
// directory prefix (baseDirectory + boardSubdirectory).
//
// INDEX.DAT: one 128-byte record per message; the record number is the
// message number and the name of its body file. Killed messages keep their
// records, so every number 1..lastFileNumber has one.
//
//   offset width field         encoding
//   0      8     fileNumber    decimal text, left (" 12" for message 12)
//   8      10    postDate      YYYY-MM-DD
//   18     5     postTime      HH:MM
//   23     6     fromCall      text, left
//   29     40    title         text, left, cut at byte 40 (even inside a kanji)
//   69     7     sizeText      " retry" (left) until the body is complete, then
//                              the body's size in bytes, decimal text, right
//   76     2     messageState  first "P" personal mail or blank; second the
//                              state: blank live, "N"/"Y" mail unread/read,
//                              "K" killed (body kept), "*" killed at the console
//   78     6     toCall        text, left; "ALL" for everybody
//   84     6     reserved      blanks
//   90     1     reserved      a blank
//   91     12    reserved      "******" and six blanks
//   103    5     reserved      blanks
//   108    3     readCount     decimal text, right ("  0")
//   111    17    (not used; written as blanks)
// The reserved fields are written as above by whoever makes a record and
// kept unchanged when a record is rewritten.
//
// FILENO.DAT: record 1 only, the board's counter.
//   0      8     lastFileNumber  decimal text, left; highest number in use
//   8      120   (not used; written as blanks)
#pragma once

#include <string>
#include <string_view>

#include "common/record_file.h"

namespace station {

inline constexpr const char* kSizeRetry = " retry";

struct IndexRecord {
    long fileNumber = 0;
    std::string postDate, postTime;
    std::string fromCall;
    std::string title;
    std::string sizeText = kSizeRetry;  // stored bytes; see setSize()
    std::string messageState = "  ";
    std::string toCall;
    std::string reserved1 = std::string(6, ' ');
    std::string reserved2 = " ";
    std::string reserved3 = "******      ";
    std::string reserved4 = std::string(5, ' ');
    long readCount = 0;

    // The numbers as their fields show them, at full width (" 12     ",
    // "  0"), for texts that show a field as stored.
    std::string fileNumberText() const;
    std::string readCountText() const;

    // The body's size as sizeText: decimal text right-justified in 7 bytes.
    void setSize(long bytes);
    // Second state character, the one the kill and count rules test
    // (a blank for a live public message).
    char stateMark() const { return messageState.size() > 1 ? messageState[1] : ' '; }
    // Marks the message killed (second character), keeping the first.
    void setStateMark(char mark);

    // A default-constructed record holds the values of a new message.
    static IndexRecord decode(const RecordBytes& bytes);
    RecordBytes encode() const;

    bool operator==(const IndexRecord&) const = default;
};

// The fields of an index record read in place, for the scans that test a
// few fields of every record of a board (counts, new messages, the beacon)
// without decoding each one. The bytes must outlive the view.
class IndexRecordView {
  public:
    explicit IndexRecordView(const RecordBytes& bytes) : bytes_(bytes) {}
    long fileNumber() const;
    std::string_view postDate() const { return field(8, 10); }
    std::string_view postTime() const { return field(18, 5); }
    std::string_view fromCall() const { return field(23, 6); }
    std::string_view sizeText() const { return field(69, 7); }
    std::string_view messageState() const { return field(76, 2); }
    std::string_view toCall() const { return field(78, 6); }
    char stateMark() const { return bytes_[77]; }
    bool personal() const { return bytes_[76] == 'P'; }
    // toCall is "ALL" (blanks around it aside).
    bool toAll() const;
    // YYYYMMDDHHMM of the posting, by the decimal reading rule.
    long long postStamp() const;

  private:
    std::string_view field(std::size_t offset, std::size_t width) const {
        return std::string_view(bytes_.data() + offset, width);
    }
    const RecordBytes& bytes_;
};

struct FileNumberRecord {
    long lastFileNumber = 0;

    std::string lastFileNumberText() const;  // full width, as stored

    static FileNumberRecord decode(const RecordBytes& bytes);
    RecordBytes encode() const;

    bool operator==(const FileNumberRecord&) const = default;
};

using BoardIndex = RecordFileOf<IndexRecord>;
using BoardCounter = RecordFileOf<FileNumberRecord>;

}  // namespace station
