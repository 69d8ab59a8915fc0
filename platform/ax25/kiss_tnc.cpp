/*
 * Joins a TNC-2 model on the host's side to AX.25 data links on a KISS modem. Host bytes go to the
 * model, which calls back through the tnc2::Radio methods; modem bytes become frames that go to
 * the link with the same two calls, or are answered without one. Links only queue what they
 * produce, so host events, modem input, the modem's return and timers end in collect, which moves
 * frames to toModem_ and data to the model and removes ended links. link_ is the connected
 * station's, while closing_ holds links still sending their last data.
 */
#include "platform/ax25/kiss_tnc.h"

#include <algorithm>
#include <charconv>

namespace station::ax25 {

namespace {

// Takes the value only if the whole text is a number that fits. "12x" does set value to 12, but
// end stops at the x, so the fallback is returned, as it is for empty or overflowing text.
uint32_t number(const std::map<std::string, std::string>& parameters, const char* name,
                uint32_t fallback) {
    const auto it = parameters.find(name);
    if (it == parameters.end()) return fallback;
    uint32_t value = fallback;
    const std::string& text = it->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The byte a TNC-2 parameter's value is as a KISS parameter.
std::optional<std::pair<kiss::Command, uint8_t>> kissParameter(std::string_view name,
                                                               std::string_view value) {
    // Anything other than exactly ON is sent as 0, half duplex.
    if (name == "FULLDUP") return std::pair{kiss::Command::kFullDuplex, uint8_t(value == "ON")};
    kiss::Command command;
    if (name == "TXDELAY")
        command = kiss::Command::kTxDelay;
    else if (name == "PERSIST")
        command = kiss::Command::kPersistence;
    else if (name == "SLOTTIME")
        command = kiss::Command::kSlotTime;
    else
        return std::nullopt;
    unsigned n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    // Cut to the largest byte instead of wrapping: 300 becomes 255, where the bare cast would give
    // 44.
    return std::pair{command, static_cast<uint8_t>(std::min(n, 255u))};
}

std::vector<std::string> routeOf(const std::vector<Address>& digipeaters) {
    std::vector<std::string> route;
    for (const Address& d : digipeaters) route.push_back(d.text());
    return route;
}

}  // namespace

// model_ is given the member clock_, because the parameter has been moved from by then; this needs
// clock_ declared ahead of model_. A port above 15 keeps its low nibble, so 18 becomes 2.
KissTnc::KissTnc(tnc2::TrafficLog& log, Clock clock, uint8_t kissPort, std::string signOn)
    : log_(log),
      clock_(std::move(clock)),
      port_(static_cast<uint8_t>(kissPort & kiss::kMaxPort)),
      model_(log, *this, std::move(signOn), clock_) {
    // The station's break reaches this TNC as a call (hostBreak): no bytes
    // of a session, whatever a stored message holds, are a command.
    model_.takeBreakOnly();
}

// Read afresh from the model's parameters at each call, with defaults for those missing or not
// numeric. A link gets a copy when it is made, so a later change does not reach it from here.
LinkSettings KissTnc::linkSettings() const {
    const auto& p = model_.settings().parameters;
    LinkSettings s;
    s.maxInfo = model_.packetLength();
    // MAXFRAME is held to 1-7, as modulo 8 numbering allows no more than seven frames outstanding.
    // MAXFRAME 2 gives windows of 2 and 16.
    s.window8 = std::clamp<uint32_t>(number(p, "MAXFRAME", 4), 1, 7);
    s.window128 = std::min<uint32_t>(8 * s.window8, 63);
    // At least one second, even for FRACK 0.
    s.frack = std::chrono::seconds(std::max<uint32_t>(number(p, "FRACK", 3), 1));
    s.retry = number(p, "RETRY", 10);
    // RESPTIME counts 100 ms steps and CHECK ten-second steps: 12 gives 1200 ms, 6 gives a minute.
    s.responseTime = Millis(100 * number(p, "RESPTIME", 5));
    s.idleCheck = std::chrono::seconds(10 * number(p, "CHECK", 30));
    const auto v2 = p.find("AX25L2V2");
    s.version22 = v2 == p.end() || v2->second == "ON";
    return s;
}

std::optional<Address> KissTnc::myAddress() const {
    const std::string& call = model_.settings().myCall;
    // With no address frameHeard can match a frame to us only through a link that already exists.
    if (call == "NOCALL") return std::nullopt;
    return Address::parse(call);
}

// --- the host ----------------------------------------------------------------------

void KissTnc::hostConnected() {
    model_.hostConnected();
    collect();
}

void KissTnc::hostData(std::string_view bytes) {
    // The model may call sendPacket or disconnect from in here. Those leave their frames queued in
    // a link, so collect has to come after.
    model_.hostData(bytes);
    collect();
}

void KissTnc::hostBreak() {
    model_.hostBreak();
    collect();
}

void KissTnc::hostGone() {
    model_.hostGone();
    collect();
}

std::size_t KissTnc::queuedBytes() const {
    return link_ ? link_->unacknowledgedBytes() : 0;
}

std::size_t KissTnc::unacknowledgedBytes() const {
    std::size_t bytes = queuedBytes();
    for (const Closing& c : closing_) bytes += c.link->unacknowledgedBytes();
    return bytes;
}

std::size_t KissTnc::openLinks() const {
    return (link_ ? 1 : 0) + closing_.size();
}

// --- the radio the model sees ---------------------------------------------------------

std::optional<bool> KissTnc::setCall(const std::string&) {
    return true;  // nothing to register: frames to the call are simply taken
}

void KissTnc::connected(const tnc2::CallerId&) {
    // newCall sets calling_ just for the time of model_.incomingCall; outside it there is no
    // caller to build a link from.
    if (!calling_) return;
    link_ = std::make_unique<DataLink>(calling_->own, calling_->peer, calling_->path,
                                       calling_->terms, linkSettings(), channel_);
    link_->accept(calling_->poll, now());
    // Read back from the link after accept, so the log shows the terms the link holds.
    const LinkTerms& t = link_->terms();
    log_.event(
        model_.mode(),
        std::string(t.modulo == Modulo::k128 ? "AX.25 v2.2, modulo 128" : "AX.25 v2.0, modulo 8") +
            ", window " + std::to_string(t.window) + ", I field " + std::to_string(t.maxInfo) +
            (t.selectiveReject ? ", SREJ" : ", REJ"));
}

void KissTnc::sendPacket(std::string_view packet) {
    if (link_) link_->send(packet, now());
}

// Moves the link to closing_, where it goes on sending until it ends or kDrainLimit passes. link_
// is empty at once, which leaves room for the next caller.
void KissTnc::disconnect() {
    if (!link_) return;
    link_->disconnect(now());
    closing_.push_back({std::move(link_), now() + kDrainLimit});
}

// Sends one UI frame straight to the modem, with no link and no repetition. Nothing goes out if
// either the destination or MYCALL does not parse.
void KissTnc::sendUnproto(const tnc2::CallerId& destination, std::string_view text) {
    const std::optional<Address> to = Address::parse(destination.callsign);
    const std::optional<Address> from = Address::parse(model_.settings().myCall);
    if (!to || !from) return;
    Frame f;
    f.destination = *to;
    f.source = *from;
    // Digipeaters that do not parse are left out, and so are those past kMaxDigipeaters; the rest
    // keep their order.
    for (const std::string& digi : destination.route)
        if (const auto d = Address::parse(digi); d && f.digipeaters.size() < kMaxDigipeaters)
            f.digipeaters.push_back(*d);
    f.type = FrameType::kUI;
    f.info = std::string(text.substr(0, 256));
    transmit(f, Modulo::k8);
}

void KissTnc::monitor(bool) {}  // every frame is heard anyway; the model shows them or not

// The value is kept even while the modem is away, and modemUp sends it later. A parameter set
// twice keeps its last value.
void KissTnc::parameterSet(std::string_view name, std::string_view value) {
    if (const auto p = kissParameter(name, value)) {
        parameters_[p->first] = p->second;
        sendParameter(p->first, p->second);
    }
}

// --- the modem ------------------------------------------------------------------------

void KissTnc::sendParameter(kiss::Command command, uint8_t value) {
    if (modemUp_) toModem_ += kiss::encodeParameter(port_, command, value);
}

void KissTnc::modemUp() {
    // Set before anything is sent, since sendParameter and transmit drop their bytes while it is
    // false.
    modemUp_ = true;
    // A fresh decoder, so that half a frame from before the break is not joined to the first new
    // bytes.
    decoder_ = kiss::Decoder();
    // The map sends them in the order of the command numbers, not in the order the host set them.
    for (const auto& [command, value] : parameters_) sendParameter(command, value);
    // Whatever was sent or heard while it was away is lost: the links ask
    // their peers at once instead of waiting for a timer.
    if (link_) link_->checkNow(now());
    for (Closing& c : closing_) c.link->checkNow(now());
    collect();
}

// Discards bytes not yet taken as well. The links stay and their timers run on, so modemUp can
// resume them.
void KissTnc::modemDown() {
    modemUp_ = false;
    toModem_.clear();
}

void KissTnc::transmit(const Frame& f, Modulo modulo) {
    log_.event(model_.mode(), (modemUp_ ? "air> " : "air> (no modem) ") + describe(f));
    if (modemUp_) toModem_ += kiss::encodeData(port_, encode(f, modulo));
}

void KissTnc::fromModem(std::string_view bytes) {
    std::vector<kiss::Frame> frames;
    decoder_.feed(bytes, frames);
    // Other ports on the same modem are ignored, as are commands other than data.
    for (const kiss::Frame& k : frames)
        if (k.command == kiss::Command::kData && k.port == port_) frameHeard(k.contents);
    // Comes after the whole batch has been received, and goes to each link whether or not a frame
    // was for it.
    if (link_) link_->endOfInput(now());
    for (Closing& c : closing_) c.link->endOfInput(now());
    collect();
}

void KissTnc::frameHeard(std::string_view bytes) {
    // Decoded as modulo 8 first, just to read the addresses: the control field's length depends on
    // the link, and the link is found by the addresses.
    std::optional<Frame> f = decode(bytes, Modulo::k8);
    if (!f) return;
    const auto sameCaller = [&](const DataLink& l) {
        // Both calls must match, so one station may have links to two calls of ours, such as an
        // old one still closing after MYCALL changed.
        return l.peer().sameStation(f->source) && l.own().sameStation(f->destination);
    };
    DataLink* link = link_ && sameCaller(*link_) ? link_.get() : nullptr;
    auto closing = std::find_if(closing_.begin(), closing_.end(),
                                [&](const Closing& c) { return sameCaller(*c.link); });
    // The connected link is preferred; a closing one gets the frame only when that does not match.
    if (!link && closing != closing_.end()) link = closing->link.get();
    // I and S frames of a modulo 128 link have two control bytes.
    if (link && link->terms().modulo == Modulo::k128) f = decode(bytes, Modulo::k128);
    if (!f) return;
    log_.event(model_.mode(), "air< " + describe(*f));

    // A link's frames are to the call it was set up with, whatever MYCALL
    // has become since (the station's end sets its own after the D).
    const std::optional<Address> me = myAddress();
    const bool forUs = link != nullptr || (me && f->destination.sameStation(*me));
    // True as well for an empty path, so a frame heard directly counts as having arrived.
    const bool repeated = std::all_of(f->digipeaters.begin(), f->digipeaters.end(),
                                      [](const Address& d) { return d.flag; });
    if (!forUs || !repeated) return showHeard(*f);
    // A UI frame to us is shown and then still goes on, to the link or to noLinkFrame.
    if (f->type == FrameType::kUI) showHeard(*f);

    const bool callAgain = f->type == FrameType::kSABM || f->type == FrameType::kSABME;
    // A repeated SABM on the connected link is not a new call and goes to that link's receive.
    if (link && callAgain && link != link_.get()) {
        // The station calls again while its old link is being closed: that
        // link is over, and this is a new call.
        closing_.erase(closing);
        // The erase has destroyed what link pointed to, along with any data it still held; null
        // sends the frame on to newCall.
        link = nullptr;
    }
    if (link) return link->receive(*f, now());
    // Our way back: the path reversed, none of it repeated yet.
    std::vector<Address> path(f->digipeaters.rbegin(), f->digipeaters.rend());
    // Heard via RELAY1,RELAY2-3, the answer goes via RELAY2-3,RELAY1 with the repeated marks
    // cleared.
    for (Address& d : path) d.flag = false;
    noLinkFrame(*f, path);
}

// Builds a response to f with the addresses swapped. The types passed here are unnumbered frames,
// whose control field is one byte under either modulo, so modulo 8 suits a v2.2 caller too.
void KissTnc::answer(const Frame& f, const std::vector<Address>& path, FrameType type,
                     bool pollFinal, std::string info) {
    Frame a;
    a.destination = f.source;
    a.destination.flag = false;
    a.source = f.destination;
    a.digipeaters = path;
    a.type = type;
    a.command = false;
    a.pollFinal = pollFinal;
    a.info = std::move(info);
    transmit(a, Modulo::k8);
}

// Answers a frame to us that belongs to no link. Calls go to newCall; the rest are answered here
// and create no link, though an XID leaves its terms for a later SABME.
void KissTnc::noLinkFrame(const Frame& f, const std::vector<Address>& path) {
    const LinkSettings settings = linkSettings();
    // What a v2.0 station answers to the frames it does not know.
    const auto refuseAsV20 = [&](const char* what) {
        const auto control = static_cast<char>(f.control & 0xFF);
        // Bit 0x10 of the second byte marks a rejected response and is clear for a command; the
        // sequence numbers beside it are zero, as there is no link to have any.
        const char crBits = static_cast<char>(f.command ? 0 : 0x10);
        answer(f, path, FrameType::kFRMR, f.pollFinal, std::string{control, crBits, '\x01'});
        log_.event(model_.mode(), std::string(what) + " from " + f.source.text() +
                                      " answered as a v2.0 station (FRMR)");
    };
    switch (f.type) {
        case FrameType::kSABM:
        case FrameType::kSABME:
            return newCall(f, path);
        case FrameType::kXID: {
            // An XID response is dropped, and further down so is a command whose information field
            // cannot be decoded; neither leaves terms behind.
            if (!f.command) return;
            if (!settings.version22) return refuseAsV20("XID");
            const std::optional<XidParameters> offer = decodeXid(f.info);
            if (!offer) return;
            const XidAnswer a = answerXid(*offer, settings);
            // Kept under the caller's call for newCall; a second XID from the same station
            // replaces the first.
            xidTerms_[f.source.text()] = {a.terms, now() + kXidHold};
            return answer(f, path, FrameType::kXID, f.pollFinal, encodeXid(a.response));
        }
        case FrameType::kTEST:
            // Up to 256 bytes are echoed. A longer TEST is still answered, but with no text, and a
            // TEST response gets nothing.
            if (f.command)
                answer(f, path, FrameType::kTEST, f.pollFinal, f.info.size() <= 256 ? f.info : "");
            return;
        case FrameType::kDISC:
            return answer(f, path, FrameType::kDM, f.pollFinal);
        default:
            // Not connected: a command that asks for an answer gets DM.
            if (f.command && f.pollFinal) answer(f, path, FrameType::kDM, true);
            return;
    }
}

// Settles the terms, then offers the call to the model. If the model takes it, connected makes the
// link during incomingCall; if not, the caller gets DM.
void KissTnc::newCall(const Frame& f, const std::vector<Address>& path) {
    const LinkSettings settings = linkSettings();
    const bool extended = f.type == FrameType::kSABME;
    if (extended && !settings.version22) {
        const auto control = static_cast<char>(f.control & 0xFF);
        answer(f, path, FrameType::kFRMR, f.pollFinal, std::string{control, '\0', '\x01'});
        log_.event(model_.mode(),
                   "SABME from " + f.source.text() + " answered as a v2.0 station (FRMR)");
        return;
    }
    const Modulo modulo = extended ? Modulo::k128 : Modulo::k8;
    LinkTerms terms = defaultTerms(modulo, settings);
    if (const auto held = xidTerms_.find(f.source.text()); held != xidTerms_.end()) {
        // Held terms count only for the modulo they were made for: after an XID for modulo 128, a
        // plain SABM gets the modulo 8 defaults. They are erased either way, so they serve one
        // call at most.
        if (held->second.until >= now() && held->second.terms.modulo == modulo)
            terms = held->second.terms;
        xidTerms_.erase(held);
    }
    Calling calling;
    calling.own = f.destination;
    calling.own.flag = false;
    calling.peer = f.source;
    calling.peer.flag = false;
    calling.path = path;
    calling.terms = terms;
    calling.poll = f.pollFinal;
    // Must be set before incomingCall, because connected reads it from inside that call, and is
    // cleared right after.
    calling_ = calling;
    // The model gets the path as heard; the reversed one is for our own frames.
    const bool taken = model_.incomingCall({f.source.text(), routeOf(f.digipeaters)});
    calling_.reset();
    if (!taken) answer(f, path, FrameType::kDM, f.pollFinal);
}

void KissTnc::showHeard(const Frame& f) {
    // The other types carry no text for the monitor.
    if (f.type != FrameType::kUI && f.type != FrameType::kI) return;
    tnc2::HeardFrame heard;
    heard.from = f.source.text();
    heard.to = f.destination.text();
    // The monitor marks the last digipeater that has repeated the frame.
    std::size_t lastRepeated = f.digipeaters.size();
    for (std::size_t i = 0; i < f.digipeaters.size(); ++i)
        if (f.digipeaters[i].flag) lastRepeated = i;
    for (std::size_t i = 0; i < f.digipeaters.size(); ++i)
        heard.via.push_back(f.digipeaters[i].text() + (i == lastRepeated ? "*" : ""));
    heard.text = f.info;
    model_.heard(heard);
}

// --- time and what follows every event ------------------------------------------------------

std::optional<Millis> KissTnc::nextTimer() const {
    std::optional<Millis> next = model_.nextTimer();
    const auto consider = [&](std::optional<Millis> t) {
        if (t && (!next || *t < *next)) next = t;
    };
    if (link_) consider(link_->nextTimer());
    for (const Closing& c : closing_) {
        consider(c.link->nextTimer());
        // The deadline counts as a timer too, so runTimers is due for a closing link even when the
        // link itself waits for nothing.
        consider(c.giveUpAt);
    }
    return next;
}

void KissTnc::runTimers() {
    const Millis t = now();
    model_.runTimers();
    if (link_) link_->runTimers(t);
    for (Closing& c : closing_) {
        c.link->runTimers(t);
        // A link that its own timers have just ended is left to collect.
        if (t >= c.giveUpAt && c.link->state() != DataLink::State::kDisconnected) {
            // The station takes nothing more: it is told the link is gone.
            Frame dm;
            dm.destination = c.link->peer();
            dm.source = c.link->own();
            dm.digipeaters = c.link->path();
            dm.type = FrameType::kDM;
            dm.command = false;
            transmit(dm, Modulo::k8);
            // This destroys c, so the loop has to stop here. Links not reached keep their due
            // times, and nextTimer reports those for the following call.
            closing_.remove_if([&](const Closing& x) { return &x == &c; });
            break;
        }
    }
    collect();
}

void KissTnc::collect() {
    if (link_) {
        // Frames are taken before the state is looked at, so the last answer of an ending link,
        // such as the UA to a DISC, still goes out.
        for (const Frame& f : link_->takeFrames()) transmit(f, link_->terms().modulo);
        // Handed over before the ending is reported, so the host reads the last data ahead of the
        // disconnect message.
        if (const std::string data = link_->takeReceived(); !data.empty()) model_.stationData(data);
        if (link_->state() == DataLink::State::kDisconnected) {
            const DataLink::Ending ending = link_->ending();
            // The ending is read first, as the reset destroys it. The link is gone before the
            // model is told, so a callback to disconnect or sendPacket finds none.
            link_.reset();
            if (ending == DataLink::Ending::kRetriesExceeded)
                model_.stationRetriesExceeded();
            else
                model_.stationGone("the station disconnected");
        }
    }
    for (auto it = closing_.begin(); it != closing_.end();) {
        for (const Frame& f : it->link->takeFrames()) transmit(f, it->link->terms().modulo);
        // Taken and thrown away, so that received data does not pile up in the link.
        it->link->takeReceived();  // the TNC has left this link
        if (it->link->state() == DataLink::State::kDisconnected)
            it = closing_.erase(it);
        else
            ++it;
    }
    // XID terms nobody called for.
    const Millis t = now();
    // Strictly earlier, matching newCall, which still accepts terms whose time is exactly now.
    std::erase_if(xidTerms_, [&](const auto& held) { return held.second.until < t; });
}

}  // namespace station::ax25
