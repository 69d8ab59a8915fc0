/*
 * Turns the fixed-width records into structs and back. Decoding cuts each field out by one table
 * of offsets; encoding starts from a blank record and puts the fields back by the same table, so
 * bytes no field covers come out blank. IndexRecordView reads single fields straight from the
 * bytes, which spares a scan the strings of a full decode.
 */
#include "common/board_records.h"

#include "common/text.h"

namespace station {
namespace {

struct Field {
    std::size_t offset, width;
};
// Each offset is the one before plus its width, as 29 + 40 = 69 for kSizeText. The view's
// accessors in the header spell out the same offsets, so a change here must be made there too.
constexpr Field kFileNumber{0, 8}, kPostDate{8, 10}, kPostTime{18, 5}, kFromCall{23, 6},
    kTitle{29, 40}, kSizeText{69, 7}, kMessageState{76, 2}, kToCall{78, 6}, kReserved1{84, 6},
    kReserved2{90, 1}, kReserved3{91, 12}, kReserved4{103, 5}, kReadCount{108, 3};
constexpr Field kLastFileNumber{0, 8};

}  // namespace

long IndexRecordView::fileNumber() const {
    return fieldNumber(bytes_, kFileNumber.offset, kFileNumber.width);
}

bool IndexRecordView::toAll() const {
    std::string_view to = toCall();
    const std::size_t start = to.find_first_not_of(' ');
    // A blank field has no start, and remove_prefix with npos would be undefined.
    if (start == std::string_view::npos) return false;
    to.remove_prefix(start);
    return to.substr(0, to.find_last_not_of(' ') + 1) == "ALL";
}

long long IndexRecordView::postStamp() const {
    // The digits of "YYYY-MM-DD" and "HH:MM" in order; the reading stops at
    // the first byte that is not a digit where one belongs.
    char digits[12];
    // The separators, positions 4 and 7 of the date and 2 of the time, are left out: 2026-12-15
    // and 10:00 give 202612151000, too large for 32 bits.
    std::size_t n = 0;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) digits[n++] = postDate()[i];
    for (std::size_t i : {0, 1, 3, 4}) digits[n++] = postTime()[i];
    return readDecimal(std::string_view(digits, n));
}

std::string IndexRecord::fileNumberText() const {
    return leftField(decimalField(fileNumber, kFileNumber.width), kFileNumber.width);
}

std::string IndexRecord::readCountText() const {
    return rightField(decimalField(readCount, kReadCount.width), kReadCount.width);
}

std::string FileNumberRecord::lastFileNumberText() const {
    return leftField(decimalField(lastFileNumber, kLastFileNumber.width), kLastFileNumber.width);
}

void IndexRecord::setSize(long bytes) {
    sizeText = rightField(decimalField(bytes, kSizeText.width), kSizeText.width);
}

void IndexRecord::setStateMark(char mark) {
    // Fitting to two bytes first makes index 1 exist even when messageState is empty or one
    // character long.
    messageState = leftField(messageState, 2);
    messageState[1] = mark;
}

IndexRecord IndexRecord::decode(const RecordBytes& bytes) {
    auto text = [&](Field f) { return fieldText(bytes, f.offset, f.width); };
    IndexRecord r;
    r.fileNumber = fieldNumber(bytes, kFileNumber.offset, kFileNumber.width);
    r.postDate = text(kPostDate);
    r.postTime = text(kPostTime);
    r.fromCall = text(kFromCall);
    r.title = text(kTitle);
    r.sizeText = text(kSizeText);
    r.messageState = text(kMessageState);
    r.toCall = text(kToCall);
    r.reserved1 = text(kReserved1);
    r.reserved2 = text(kReserved2);
    r.reserved3 = text(kReserved3);
    r.reserved4 = text(kReserved4);
    r.readCount = fieldNumber(bytes, kReadCount.offset, kReadCount.width);
    return r;
}

RecordBytes IndexRecord::encode() const {
    RecordBytes bytes = blankRecord();
    auto text = [&](Field f, std::string_view value, Justify justify = Justify::Left) {
        putField(bytes, f.offset, f.width, value, justify);
    };
    text(kFileNumber, decimalField(fileNumber, kFileNumber.width));
    text(kPostDate, postDate);
    text(kPostTime, postTime);
    text(kFromCall, fromCall);
    text(kTitle, title);
    // Put at the left as it stands, since setSize has already justified the number within all
    // seven bytes.
    text(kSizeText, sizeText);
    text(kMessageState, messageState);
    text(kToCall, toCall);
    text(kReserved1, reserved1);
    text(kReserved2, reserved2);
    text(kReserved3, reserved3);
    text(kReserved4, reserved4);
    // Justified here, unlike sizeText, because the struct holds the count as a number.
    text(kReadCount, decimalField(readCount, kReadCount.width), Justify::Right);
    return bytes;
}

FileNumberRecord FileNumberRecord::decode(const RecordBytes& bytes) {
    FileNumberRecord r;
    r.lastFileNumber = fieldNumber(bytes, kLastFileNumber.offset, kLastFileNumber.width);
    return r;
}

RecordBytes FileNumberRecord::encode() const {
    RecordBytes bytes = blankRecord();
    putField(bytes, kLastFileNumber.offset, kLastFileNumber.width,
             decimalField(lastFileNumber, kLastFileNumber.width));
    return bytes;
}

}  // namespace station
