/*
 * Packs KISS frames into wire bytes and takes them back out of a byte stream. The encode helpers
 * build a Frame and leave the escaping to encode. Decoder::feed strips the escapes into pending_,
 * and finish turns that into a Frame at the closing FEND. The decoder's state outlives a call, so
 * a frame or an escape pair may be split between two feeds.
 */
#include "platform/ax25/kiss.h"

namespace station::kiss {

namespace {

void appendEscaped(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        if (c == kFend) {
            out += kFesc;
            out += kTfend;
        } else if (c == kFesc) {
            out += kFesc;
            out += kTfesc;
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string encode(const Frame& frame) {
    std::string out(1, kFend);
    const auto command = static_cast<uint8_t>(frame.command);
    const char first = frame.command == Command::kReturn
                           ? '\xFF'
                           : static_cast<char>(((frame.port & 0x0F) << 4) | (command & 0x0F));
    // The command byte is escaped too: data on port 12 gives 0xC0, which is FEND itself.
    appendEscaped(out, std::string_view(&first, 1));
    appendEscaped(out, frame.contents);
    out += kFend;
    return out;
}

std::string encodeData(uint8_t port, std::string_view ax25Frame) {
    return encode({port, Command::kData, std::string(ax25Frame)});
}

std::string encodeParameter(uint8_t port, Command command, uint8_t value) {
    return encode({port, command, std::string(1, static_cast<char>(value))});
}

std::string encodeReturn() {
    return encode({0, Command::kReturn, {}});
}

void Decoder::finish(std::vector<Frame>& frames) {
    if (tooLong_) {
        ++oversized_;
    } else if (!pending_.empty()) {
        const auto first = static_cast<uint8_t>(pending_[0]);
        Frame frame;
        // Tested before the nibbles are split, as 0xFF would otherwise read as port 15, command
        // 15.
        if (first == 0xFF) {
            frame.command = Command::kReturn;
        } else {
            frame.port = static_cast<uint8_t>(first >> 4);
            frame.command = static_cast<Command>(first & 0x0F);
        }
        frame.contents = pending_.substr(1);
        frames.push_back(std::move(frame));
    }
    pending_.clear();
    escaped_ = tooLong_ = false;
}

void Decoder::feed(std::string_view bytes, std::vector<Frame>& frames) {
    for (char c : bytes) {
        if (c == kFend) {
            // A FEND closes one frame and opens the next; between doubled FENDs pending_ is empty
            // and finish adds nothing.
            if (inFrame_) finish(frames);
            inFrame_ = true;
            continue;
        }
        if (!inFrame_ || tooLong_) continue;
        if (escaped_) {
            escaped_ = false;
            // A FESC before anything but TFEND or TFESC is an error of the
            // sender's: the byte is taken as it stands.
            if (c == kTfend)
                c = kFend;
            else if (c == kTfesc)
                c = kFesc;
        } else if (c == kFesc) {
            escaped_ = true;
            continue;
        }
        // The command byte and the contents.
        if (pending_.size() >= maxContents_ + 1) {
            // The limit leaves one byte for the command: with 8, the tenth unescaped byte drops
            // the frame, and finish counts it once.
            tooLong_ = true;
            pending_.clear();
            continue;
        }
        pending_ += c;
    }
}

}  // namespace station::kiss
