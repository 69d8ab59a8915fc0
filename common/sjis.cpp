#include "common/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace station {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMalformed = 0xFFFFFFFF;  // a byte of broken UTF-8

// --- PC-98 rows 9-12 -------------------------------------------------------
//
// The PC-98 character generator holds, in JIS rows 9-12 (Shift-JIS
// 0x8540-0x86FC), characters that the Windows code page leaves empty:
//   row 9  (0x8540-0x859E): the printable ASCII set drawn half-width, cell c
//                           being the character 0x20 + c;
//   row 10 (0x859F-0x85FC): the half-width katakana, cells 1-63 being the
//                           single bytes 0xA1-0xDF;
//   row 12 (0x869F-0x86FC): the two-column ruled-line pieces, from cell 4 on
//                           in the same order as Unicode's box-drawing block
//                           (thin and heavy lines, dashes, corners, tees,
//                           crosses), so cell c is U+2500 + c - 4.
// Row 11 and the remaining cells have no agreed Unicode form; they read as
// no character.

struct JisCell {
    int row = 0;
    int cell = 0;
};

// Row and cell of a two-byte Shift-JIS code, or row 0 when it is none.
JisCell jisCellOf(unsigned char lead, unsigned char trail) {
    int leadIndex;
    if (lead >= 0x81 && lead <= 0x9F) {
        leadIndex = lead - 0x81;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        leadIndex = lead - 0xC1;
    } else {
        return {};
    }
    if (trail >= 0x40 && trail <= 0x7E) return {2 * leadIndex + 1, trail - 0x3F};
    if (trail >= 0x80 && trail <= 0x9E) return {2 * leadIndex + 1, trail - 0x40};
    if (trail >= 0x9F && trail <= 0xFC) return {2 * leadIndex + 2, trail - 0x9E};
    return {};
}

constexpr int kBoxFirstCell = 4;
constexpr char32_t kBoxFirst = 0x2500;
constexpr char32_t kBoxLast = 0x254B;  // the last piece the row holds (cell 79)

char32_t pc98ToUnicode(unsigned char lead, unsigned char trail) {
    JisCell jis = jisCellOf(lead, trail);
    switch (jis.row) {
        case 9:
            return static_cast<char32_t>(0x20 + jis.cell);
        case 10:
            return jis.cell <= 63 ? static_cast<char32_t>(0xFF61 + jis.cell - 1) : 0;
        case 12: {
            char32_t cp = kBoxFirst + static_cast<char32_t>(jis.cell - kBoxFirstCell);
            return jis.cell >= kBoxFirstCell && cp <= kBoxLast ? cp : 0;
        }
        default:
            return 0;
    }
}

bool isPc98Row(unsigned char lead) {
    return lead == 0x85 || lead == 0x86;
}

// The row 12 piece for a box-drawing character. The system's own ruled
// lines are written there, as the PC showed them: two columns wide, joining
// up with the half-width rows beside them. (The code page's row 8 holds some
// of the pieces too; text read from files may use either and reads the same.)
std::string unicodeToPc98(char32_t cp) {
    if (cp < kBoxFirst || cp > kBoxLast) return {};
    int cell = static_cast<int>(cp - kBoxFirst) + kBoxFirstCell;
    return {'\x86', static_cast<char>(0x9E + cell)};
}

// --- UTF-8 ---------------------------------------------------------------

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at `pos` and advances past it. A malformed
// sequence gives kMalformed and advances one byte, so each bad byte becomes one "?".
char32_t nextUtf8(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(pos);
    int length;
    char32_t cp;
    if (first < 0x80) {
        ++pos;
        return first;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        cp = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        cp = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        cp = first & 0x07;
    } else {
        ++pos;
        return kMalformed;
    }
    if (pos + static_cast<std::size_t>(length) > text.size()) {
        ++pos;
        return kMalformed;
    }
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(pos + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kMalformed;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++pos;
        return kMalformed;
    }
    pos += static_cast<std::size_t>(length);
    return cp;
}

// --- the code page through iconv -------------------------------------------

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in` whole, or gives false when any of it does not convert.
    bool convert(std::string_view in, std::string& out) {
        if (!ok()) return false;
        std::lock_guard lock(mutex_);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> source(in.begin(), in.end());
        char buffer[16];
        char* inPtr = source.data();
        std::size_t inLeft = source.size();
        out.clear();
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

  private:
    iconv_t cd_;
    std::mutex mutex_;
};

Converter& toCodePage() {
    static Converter converter("CP932", "UTF-8");
    return converter;
}

constexpr bool isSjisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Every Shift-JIS code as a code point, 0 where it is no character: single
// bytes at their own value, pairs at lead * 256 + trail. Built once, so
// showing text never goes through iconv character by character.
const std::vector<char32_t>& decodeTable() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> codes(0x10000, 0);
        Converter codePage("UTF-8", "CP932");
        auto decode = [&](std::string_view bytes) -> char32_t {
            std::string utf8;
            if (!codePage.convert(bytes, utf8) || utf8.empty()) return 0;
            std::size_t pos = 0;
            char32_t cp = nextUtf8(utf8, pos);
            return pos == utf8.size() && cp != kMalformed ? cp : 0;
        };
        for (int c = 0; c < 0x80; ++c)
            codes[static_cast<std::size_t>(c)] = static_cast<char32_t>(c);
        for (int c = 0x80; c <= 0xFF; ++c) {
            const char single[] = {static_cast<char>(c)};
            codes[static_cast<std::size_t>(c)] = decode(std::string_view(single, 1));
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isSjisLead(static_cast<unsigned char>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                auto l = static_cast<unsigned char>(lead);
                auto t = static_cast<unsigned char>(trail);
                if (!isTrailByte(t)) continue;
                const char pair[] = {static_cast<char>(l), static_cast<char>(t)};
                codes[static_cast<std::size_t>(lead * 256 + trail)] =
                    isPc98Row(l) ? pc98ToUnicode(l, t) : decode(std::string_view(pair, 2));
            }
        }
        return codes;
    }();
    return table;
}

std::string utf8Of(char32_t cp) {
    std::string out;
    appendUtf8(out, cp == 0 ? kReplacement : cp);
    return out;
}

// One code point as Shift-JIS, or "?" when it has no form there.
std::string codePointToSjis(char32_t cp) {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    if (std::string pc98 = unicodeToPc98(cp); !pc98.empty()) return pc98;
    std::string utf8;
    appendUtf8(utf8, cp);
    std::string out;
    if (toCodePage().convert(utf8, out) && !out.empty()) return out;
    return "?";
}

}  // namespace

std::string sjisCharToUtf8(unsigned char lead, unsigned char trail) {
    if (trail == 0) {
        if (isControlByte(lead)) return {};
        return utf8Of(decodeTable()[lead]);
    }
    if (!isSjisLead(lead) || !isTrailByte(trail)) return utf8Of(0);
    return utf8Of(decodeTable()[static_cast<std::size_t>(lead) * 256 + trail]);
}

std::string sjisToUtf8(std::string_view sjis) {
    std::string out;
    out.reserve(sjis.size() * 3 / 2);
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        auto c = static_cast<unsigned char>(sjis[i]);
        if (isControlByte(c)) {
            out += static_cast<char>(c);
        } else if (isSjisLead(c) && i + 1 < sjis.size() &&
                   isTrailByte(static_cast<unsigned char>(sjis[i + 1]))) {
            out += sjisCharToUtf8(c, static_cast<unsigned char>(sjis[++i]));
        } else {
            // A lead byte without its second byte stands alone and is no
            // character; the next byte is read afresh.
            out += isSjisLead(c) ? utf8Of(0) : sjisCharToUtf8(c);
        }
    }
    return out;
}

std::string utf8ToSjis(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = nextUtf8(utf8, pos);
        out += cp == kMalformed ? "?" : codePointToSjis(cp);
    }
    return out;
}

const std::string& sjis(std::string_view utf8) {
    static std::mutex mutex;
    // Node-based, so references handed out stay valid as the cache grows.
    static std::unordered_map<std::string, std::string> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(std::string(utf8));
    if (it == cache.end()) it = cache.emplace(std::string(utf8), utf8ToSjis(utf8)).first;
    return it->second;
}

}  // namespace station
