#include "platform/ax25/data_link.h"

#include <algorithm>
#include <cmath>

namespace station::ax25 {

namespace {

// What a receiving TNC takes in one I field when nothing else was agreed.
constexpr uint32_t kDefaultInfo = 256;
// Our own receive limits, as an XID response tells them.
constexpr uint32_t kReceiveInfo = 256;
constexpr uint32_t kReceiveWindow8 = 7;
constexpr uint32_t kReceiveWindow128 = 32;
// Frames a v2.2 peer may have outstanding that still count as ahead of
// V(R); the rest are old ones sent again.
constexpr int kAheadWindow = 64;
constexpr Millis kShortestT1{1000};
// Frames whose fate the sizer's estimate must rest on before it counts for
// the retry budget.
constexpr double kEvidenceForBudget = 4;
// New frames wait while the modem holds this much air time of ours. A
// modem sends what it holds when it keys up as one transmission (direwolf
// does), so a long queue makes long transmissions and few key-ups (each
// costs TXDELAY and TXTAIL: at 1200 baud a queue of two frames loses some
// 3 % of the air to them, one of ten seconds under 1 %); a burst that long
// is also the most a lost transmission takes. But the modem sends in
// order: a frame sent again for the peer's SREJ, and our answers, wait
// behind the queue, and the length of each new frame is chosen when it is
// handed over. So where the channel loses bytes rather than whole
// transmissions (long frames get through markedly less often than short
// ones: kLongFramesLosingBytes), and while it has not shown itself, the
// queue is kept short.
constexpr Millis kMostQueuedAir{10000};
constexpr Millis kMostQueuedWhileLosingBytes{2000};
constexpr double kLongFramesLosingBytes = 0.8;
// Frames outstanding at most while the channel has not shown itself
// (FrameSizer::channelShown()) and nothing has been lost yet: few are cut to
// the cautious length before the first answers tell whether longer ones get
// through. Once a frame is lost the window opens (the frames are cautious
// anyway, and the modem's queue short): a lossy channel would make a small
// window wait a timeout for every frame or two.
constexpr uint32_t kCautiousWindow = 2;
// A frame that goes for the third time or more and that gets through less
// often than this (where its transmission does) goes several times in one
// transmission (with SREJ only: the peer keeps the first copy and drops the
// others; with REJ a second copy would be out of sequence), as many as make
// it likely to get through in this round (at least kRoundChance), at most
// kMostCopies: a round costs a round trip and often a timeout, a copy only
// its air time. Not sooner: a channel that loses whole transmissions loses
// the frames of one together, which looks like lost bytes for a while, and
// there copies only take air.
constexpr double kCopiesBelow = 0.5;
constexpr double kRoundChance = 0.75;
constexpr unsigned kMostCopies = 4;
// Below this chance for the last frame sent again, the poll that asks for
// the peer's answer goes as an RR of its own, which gets through more often.
constexpr double kPollApartBelow = 0.5;
constexpr Millis kLongestT2{5000};
// The modem's own framing around a frame: the FCS and a flag.
constexpr std::size_t kFraming = 3;

std::size_t airBytes(const Frame& f, Modulo modulo) {
    const bool numbered = f.type == FrameType::kI || f.isSupervisory();
    const std::size_t control = numbered && modulo == Modulo::k128 ? 2 : 1;
    const std::size_t pid = f.type == FrameType::kI || f.type == FrameType::kUI ? 1 : 0;
    return 14 + 7 * f.digipeaters.size() + control + pid + f.info.size() + kFraming;
}

}  // namespace

LinkTerms defaultTerms(Modulo modulo, const LinkSettings& settings) {
    LinkTerms terms;
    terms.modulo = modulo;
    terms.selectiveReject = modulo == Modulo::k128;
    terms.maxInfo = settings.maxInfo;
    terms.window = modulo == Modulo::k128 ? settings.window128 : settings.window8;
    terms.ackTimer = settings.frack;
    terms.retry = settings.retry;
    return terms;
}

XidAnswer answerXid(const XidParameters& offer, const LinkSettings& settings) {
    const Modulo modulo = settings.version22 && offer.modulo.value_or(Modulo::k128) == Modulo::k128
                              ? Modulo::k128
                              : Modulo::k8;
    XidAnswer answer;
    LinkTerms& terms = answer.terms;
    terms = defaultTerms(modulo, settings);
    if (offer.rejectModes)
        terms.selectiveReject =
            modulo == Modulo::k128 && (*offer.rejectModes & (kSrej | kMultiSrej));
    terms.maxInfo =
        std::min<std::size_t>(settings.maxInfo, offer.iFieldRxBytes.value_or(kDefaultInfo));
    terms.maxInfo = std::max<std::size_t>(terms.maxInfo, 1);
    if (offer.windowRx) terms.window = std::clamp<uint32_t>(*offer.windowRx, 1, terms.window);
    if (offer.ackTimerMs)
        terms.ackTimer =
            std::max(terms.ackTimer, Millis(std::min<uint32_t>(*offer.ackTimerMs, 60000)));
    if (offer.retries && settings.retry != 0)
        terms.retry = std::max(settings.retry, std::min<uint32_t>(*offer.retries, 255));

    XidParameters& r = answer.response;
    r.fullDuplex = false;
    r.rejectModes = terms.selectiveReject ? kSrej : kRej;
    r.modulo = modulo;
    r.iFieldRxBytes = kReceiveInfo;
    r.windowRx = modulo == Modulo::k128 ? kReceiveWindow128 : kReceiveWindow8;
    r.ackTimerMs = static_cast<uint32_t>(terms.ackTimer.count());
    r.retries = terms.retry;
    return answer;
}

DataLink::DataLink(Address own, Address peer, std::vector<Address> path, LinkTerms terms,
                   const LinkSettings& settings, ChannelModel& channel)
    : own_(std::move(own)),
      peer_(std::move(peer)),
      path_(std::move(path)),
      terms_(terms),
      settings_(settings),
      channel_(channel),
      // A TNC-2 waits FRACK x (2m + 1) for an answer through m digipeaters.
      srt_(terms.ackTimer * static_cast<int>(2 * path_.size() + 1) / 2) {
    for (Address& digi : path_) digi.flag = false;
}

// --- frames out -------------------------------------------------------------------

Frame DataLink::frame(FrameType type, bool command, bool pollFinal) const {
    Frame f;
    f.destination = peer_;
    f.source = own_;
    f.digipeaters = path_;
    f.type = type;
    f.command = command;
    f.pollFinal = pollFinal;
    return f;
}

AirTime::HandOver DataLink::emit(Frame f, Millis now) {
    const AirTime::HandOver h = channel_.air.handOver(airBytes(f, terms_.modulo), now);
    out_.push_back(std::move(f));
    return h;
}

void DataLink::supervisory(FrameType type, bool command, bool pollFinal, uint8_t nr, Millis now) {
    Frame f = frame(type, command, pollFinal);
    f.nr = nr;
    emit(std::move(f), now);
    if (type != FrameType::kSREJ) {
        ackPending_ = false;
        t2At_.reset();
    }
}

// --- time ---------------------------------------------------------------------------

Millis DataLink::t1Value() const {
    // At most twice what a TNC-2 would wait: a peer slower than that is
    // polled rather than waited for.
    const Millis longest = 2 * terms_.ackTimer * static_cast<int>(2 * path_.size() + 1);
    const Millis base = std::clamp(2 * srt_, kShortestT1, std::max(kShortestT1, longest));
    if (silent_ == 0) return base;
    // A quarter more for each timeout in a row with the peer silent, up to
    // twice: enough to give a slow peer or a digipeater time, not so much
    // that a lossy channel idles.
    const uint32_t steps = std::min<uint32_t>(silent_, 4);
    return base + base * static_cast<int>(steps) / 4;
}

void DataLink::startT1(Millis offAir, Millis now) {
    t1At_ = std::max(offAir, now) + t1Value();
    t3At_.reset();
}

void DataLink::stopT1(Millis now) {
    t1At_.reset();
    if (settings_.idleCheck.count() > 0 && state_ == State::kConnected)
        t3At_ = now + settings_.idleCheck;
}

void DataLink::acknowledgeLater(Millis now) {
    ackPending_ = true;
    const Millis wait = settings_.responseTime + channel_.air.duration(longestPeerFrame_);
    t2At_ = now + std::min(wait, kLongestT2);
}

double DataLink::answeredRoundChance() const {
    const FrameSizer& sizer = channel_.sizer;
    double round = channel_.rounds.successRate();
    if (sizer.evidence() >= kEvidenceForBudget) {
        const double poll = sizer.chance(0);
        round = std::min(round, poll * poll);
    }
    return round;
}

uint32_t DataLink::retryBudgetNow() const {
    return retryBudget(terms_.retry, answeredRoundChance());
}

uint32_t DataLink::progressBudgetNow() const {
    // A round that brings progress also gets the first frame outstanding through.
    double frame = 1;
    if (sent_[va_] && channel_.sizer.evidence() >= kEvidenceForBudget)
        frame = channel_.sizer.chance(sent_[va_]->info.size());
    return retryBudget(terms_.retry, answeredRoundChance() * frame, 2, 10);
}

void DataLink::progressed() {
    rc_ = 0;
}

bool DataLink::outOfTries() const {
    return silent_ >= retryBudgetNow() || rc_ >= progressBudgetNow();
}

void DataLink::timedOut(bool firstOfSpell, Millis now) {
    lastTimeout_ = now;
    rc_ = firstOfSpell ? 1 : rc_ + 1;
    ++silent_;
}

std::optional<Millis> DataLink::nextTimer() const {
    std::optional<Millis> next;
    for (const std::optional<Millis>& t :
         {t1At_, ackPending_ ? t2At_ : std::nullopt, t3At_, holdUntil_})
        if (t && (!next || *t < *next)) next = t;
    return next;
}

void DataLink::runTimers(Millis now) {
    if (state_ == State::kDisconnected) return;
    if (holdUntil_ && now >= *holdUntil_) {
        sendNewFrames(now);
        pollForWhatWentAgain(now);
    }
    if (ackPending_ && t2At_ && now >= *t2At_) {
        t2At_.reset();
        sendNewFrames(now);
        if (ackPending_) supervisory(FrameType::kRR, false, false, vr_, now);
    }
    if (t3At_ && now >= *t3At_) {
        t3At_.reset();
        if (state_ == State::kConnected && inFlight() == 0) {
            timedOut(true, now);
            transmitEnquiry(now);
            state_ = State::kTimerRecovery;
        }
    }
    if (!t1At_ || now < *t1At_) return;
    t1At_.reset();
    switch (state_) {
        case State::kConnected:
            // The count of timeouts goes on unless the peer took something
            // new since the last (an answered poll does not end it).
            timedOut(rc_ == 0, now);
            transmitEnquiry(now);
            state_ = State::kTimerRecovery;
            return;
        case State::kTimerRecovery:
            if (outOfTries()) {
                emit(frame(FrameType::kDM, false, false), now);
                return finish(Ending::kRetriesExceeded);
            }
            timedOut(false, now);
            transmitEnquiry(now);
            return;
        case State::kResetting:
            if (outOfTries()) return finish(Ending::kRetriesExceeded);
            timedOut(false, now);
            startT1(emit(frame(terms_.modulo == Modulo::k128 ? FrameType::kSABME : FrameType::kSABM,
                               true, true),
                         now)
                        .expectedEnd,
                    now);
            return;
        case State::kReleasing:
            if (outOfTries()) return finish(Ending::kReleased);
            timedOut(false, now);
            startT1(emit(frame(FrameType::kDISC, true, true), now).expectedEnd, now);
            return;
        case State::kDisconnected:
            return;
    }
}

// --- the connection's course ------------------------------------------------------------

void DataLink::accept(bool poll, Millis now) {
    emit(frame(FrameType::kUA, false, poll), now);
    enterConnected(now);
}

void DataLink::enterConnected(Millis now) {
    state_ = State::kConnected;
    rc_ = 0;
    pollOutstanding_ = false;
    if (inFlight() == 0) {
        stopT1(now);
    } else if (!t1At_) {
        startT1(now, now);
    }
}

void DataLink::takeBackOutstanding() {
    // What the peer has not acknowledged goes again, in front of the rest.
    std::string again;
    for (uint8_t ns = va_; ns != vs_; ns = mod(ns + 1))
        if (sent_[ns]) again += sent_[ns]->info;
    pending_.insert(0, again);
    resentBytes_ += again.size();
    for (auto& s : sent_) s.reset();
    for (auto& h : heldBack_) h.reset();
    resend_.clear();
    asked_.reset();
    vs_ = va_ = vr_ = 0;
}

void DataLink::changeTerms(const LinkTerms& terms) {
    // The sequence numbers count in the old modulo: counted in the new one,
    // from 128 down to 8, the outstanding frames would never end.
    if (terms.modulo != terms_.modulo) takeBackOutstanding();
    terms_ = terms;
}

void DataLink::restartSequence(Millis now) {
    takeBackOutstanding();
    peerBusy_ = rejectSent_ = ackPending_ = pollOutstanding_ = false;
    t1At_.reset();
    t2At_.reset();
    enterConnected(now);
}

void DataLink::reset(Millis now) {
    peerBusy_ = rejectSent_ = ackPending_ = pollOutstanding_ = false;
    t2At_.reset();
    state_ = State::kResetting;
    rc_ = 1;
    silent_ = 1;  // the first SABM(E) is the first try
    const FrameType type = terms_.modulo == Modulo::k128 ? FrameType::kSABME : FrameType::kSABM;
    startT1(emit(frame(type, true, true), now).expectedEnd, now);
}

void DataLink::finish(Ending ending) {
    state_ = State::kDisconnected;
    ending_ = ending;
    t1At_.reset();
    t2At_.reset();
    t3At_.reset();
    holdUntil_.reset();
    ackPending_ = false;
    pending_.clear();
    for (auto& s : sent_) s.reset();
    resend_.clear();
    for (auto& h : heldBack_) h.reset();
}

void DataLink::send(std::string_view data, Millis now) {
    if (state_ == State::kDisconnected || disconnecting_) return;
    pending_.append(data);
    sendNewFrames(now);
}

void DataLink::disconnect(Millis now) {
    if (state_ == State::kDisconnected) return;
    disconnecting_ = true;
    maybeRelease(now);
}

void DataLink::checkNow(Millis now) {
    if (state_ == State::kConnected) {
        rc_ = 1;
        state_ = State::kTimerRecovery;
    }
    if (state_ == State::kTimerRecovery) transmitEnquiry(now);
}

void DataLink::maybeRelease(Millis now) {
    if (!disconnecting_ || state_ != State::kConnected || !pending_.empty() || inFlight() != 0)
        return;
    state_ = State::kReleasing;
    rc_ = 1;
    silent_ = 1;  // the first DISC is the first try
    t3At_.reset();
    startT1(emit(frame(FrameType::kDISC, true, true), now).expectedEnd, now);
}

std::size_t DataLink::unacknowledgedBytes() const {
    std::size_t bytes = pending_.size();
    for (uint8_t ns = va_; ns != vs_; ns = mod(ns + 1))
        if (sent_[ns]) bytes += sent_[ns]->info.size();
    return bytes;
}

// --- sending ------------------------------------------------------------------------------

void DataLink::sendNewFrames(Millis now) {
    if (state_ != State::kConnected && state_ != State::kTimerRecovery) return;
    holdUntil_.reset();
    // Frames asked for again go first, then new ones, while the modem holds
    // less than mostQueuedAir() of ours.
    const Millis most = mostQueuedAir();
    const auto modemFull = [&] {
        if (channel_.air.queueEnd() - now < most) return false;
        // The rest goes once the modem has sent enough of what it holds.
        holdUntil_ = channel_.air.queueEnd() - most + Millis(1);
        return true;
    };
    while (!peerBusy_ && !resend_.empty()) {
        const uint8_t ns = resend_.front();
        if (mod(ns - va_) >= inFlight() || !sent_[ns]) {
            resend_.pop_front();  // acknowledged meanwhile
            continue;
        }
        if (modemFull()) return;
        resend_.pop_front();
        sendAgain(ns, now);
    }
    std::optional<Millis> lastOffAir;
    while (!peerBusy_ && !pending_.empty() && inFlight() < windowNow()) {
        if (modemFull()) break;
        // A probe lost going back N takes only itself along when it is the
        // last of the window; with SREJ a frame keeps its length however
        // often it goes again, so a long one could hold the window for good.
        const bool mayProbe = !terms_.selectiveReject && inFlight() + 1u == terms_.window;
        const std::size_t length =
            std::min(pending_.size(), channel_.sizer.nextLength(terms_.maxInfo, mayProbe));
        Frame f = frame(FrameType::kI, true, false);
        f.ns = vs_;
        f.nr = vr_;
        f.info = pending_.substr(0, length);
        pending_.erase(0, length);
        Sent sent;
        sent.info = f.info;
        sent.handedAt = now;
        // Data sent before a reset under other numbers: an answer could be
        // to the old frame, so it times nothing.
        sent.transmissions = resentBytes_ > 0 ? 2 : 1;
        resentBytes_ -= std::min(resentBytes_, length);
        sent.handOver = emit(std::move(f), now);
        lastOffAir = sent.handOver.expectedEnd;
        sent_[vs_] = std::move(sent);
        vs_ = mod(vs_ + 1);
        ackPending_ = false;
        t2At_.reset();
    }
    // A T1 running keeps timing the oldest frame outstanding (as the SDL
    // starts it only when it is not running): restarted for every frame
    // sent, it would never run out while frames go, however long the
    // peer has not answered.
    if (inFlight() > 0 && !t1At_) {
        Millis offAir = lastOffAir.value_or(now);
        for (uint8_t ns = va_; ns != vs_; ns = mod(ns + 1))
            if (sent_[ns]) offAir = std::max(offAir, sent_[ns]->handOver.expectedEnd);
        startT1(offAir, now);
    }
}

void DataLink::endOfInput(Millis now) {
    pollForWhatWentAgain(now);
}

void DataLink::pollForWhatWentAgain(Millis now) {
    // Frames still waiting to go again are polled for once they have gone.
    if (!retransmitted_ || pollOutstanding_ || !resend_.empty()) return;
    retransmitted_ = false;
    if (state_ != State::kConnected && state_ != State::kTimerRecovery) return;
    // The last frame sent again asks for an answer at once, so a round
    // takes one round trip instead of a timeout.
    for (auto f = out_.rbegin(); f != out_.rend(); ++f) {
        if (f->type != FrameType::kI || !sent_[f->ns]) continue;
        if (channel_.sizer.evidence() >= kEvidenceForBudget &&
            channel_.sizer.chance(f->info.size()) < kPollApartBelow)
            return transmitEnquiry(now);
        f->pollFinal = true;
        pollOutstanding_ = true;
        pollOffAir_ = sent_[f->ns]->handOver.expectedEnd;
        return startT1(*pollOffAir_, now);
    }
}

void DataLink::retransmit(uint8_t ns) {
    if (!sent_[ns]) return;
    if (std::find(resend_.begin(), resend_.end(), ns) == resend_.end()) resend_.push_back(ns);
}

void DataLink::sendAgain(uint8_t ns, Millis now) {
    retransmitted_ = true;
    Sent& s = *sent_[ns];
    Frame f = frame(FrameType::kI, true, false);
    f.ns = ns;
    f.nr = vr_;
    f.info = s.info;
    s.handedAt = now;
    s.copies = s.transmissions >= 2 ? copiesToSend(s.info.size()) : 1;
    for (unsigned c = 1; c < s.copies; ++c) emit(f, now);
    s.handOver = emit(std::move(f), now);
    ++s.transmissions;
    s.lossCounted = false;
    ackPending_ = false;
    t2At_.reset();
    if (!t1At_) startT1(s.handOver.expectedEnd, now);
}

Millis DataLink::mostQueuedAir() const {
    const FrameSizer& sizer = channel_.sizer;
    if (!sizer.channelShown()) return kMostQueuedWhileLosingBytes;
    const bool losingBytes =
        sizer.chance(terms_.maxInfo) < kLongFramesLosingBytes * sizer.chance(0);
    return losingBytes ? kMostQueuedWhileLosingBytes : kMostQueuedAir;
}

uint32_t DataLink::windowNow() const {
    if (!channel_.sizer.channelShown() && !lossSeen_)
        return std::min(terms_.window, kCautiousWindow);
    return terms_.window;
}

unsigned DataLink::copiesToSend(std::size_t infoBytes) const {
    if (!terms_.selectiveReject || channel_.sizer.evidence() < kEvidenceForBudget) return 1;
    // Copies share their transmission's fate: they help only against the
    // bytes lost, so the chance that counts is the frame's once its
    // transmission gets through (against a frame without information).
    const FrameSizer& sizer = channel_.sizer;
    const double p = sizer.chance(infoBytes) / std::max(sizer.chance(0), 0.01);
    if (p >= kCopiesBelow) return 1;
    const double needed = std::ceil(std::log(1 - kRoundChance) / std::log(1 - std::max(p, 0.01)));
    return static_cast<unsigned>(std::clamp(needed, 1.0, static_cast<double>(kMostCopies)));
}

void DataLink::retransmitFrom(uint8_t ns) {
    countLost(ns);
    for (uint8_t x = ns; x != vs_; x = mod(x + 1)) retransmit(x);
}

void DataLink::countLost(uint8_t ns) {
    if (!sent_[ns] || sent_[ns]->lossCounted) return;
    lossSeen_ = true;
    sent_[ns]->lossCounted = true;
    // Every copy of its last transmission was lost.
    for (unsigned c = 0; c < sent_[ns]->copies; ++c)
        channel_.sizer.transmitted(sent_[ns]->info.size(), false);
}

bool DataLink::acknowledge(uint8_t nr, Millis now) {
    if (nr == va_) return false;
    // The newest frame acknowledged times the round trip, when every frame
    // this acknowledges went once: an answer to a frame sent again could be
    // to either copy, and one that fills a gap comes late for those after it.
    const uint8_t newest = mod(nr - 1);
    bool once = true;
    for (uint8_t ns = va_; ns != nr; ns = mod(ns + 1))
        once = once && (!sent_[ns] || sent_[ns]->transmissions == 1);
    if (once && sent_[newest]) {
        const Sent& s = *sent_[newest];
        channel_.air.answered(s.handOver, s.handedAt, now);
        channel_.air.leftAir(s.handOver, now);
        // Not when T1 ran out since the frame went: the peer's first answers
        // may have been lost, and this one comes a round or more late.
        if (!lastTimeout_ || *lastTimeout_ < s.handedAt) {
            const Millis turnaround = std::max(Millis(0), now - s.handOver.expectedEnd);
            srt_ = (7 * srt_ + turnaround) / 8;
        }
    }
    for (uint8_t ns = va_; ns != nr; ns = mod(ns + 1)) {
        if (sent_[ns]) channel_.sizer.transmitted(sent_[ns]->info.size(), true);
        sent_[ns].reset();
    }
    va_ = nr;
    progressed();
    if (inFlight() == 0) {
        channel_.air.drained(now);
        stopT1(now);
    } else {
        Millis offAir = now;
        for (uint8_t ns = va_; ns != vs_; ns = mod(ns + 1))
            if (sent_[ns]) offAir = std::max(offAir, sent_[ns]->handOver.expectedEnd);
        startT1(offAir, now);
    }
    return true;
}

void DataLink::enquiryResponse(Millis now) {
    if (terms_.selectiveReject) {
        // The frames still missing before the last one held back.
        std::optional<uint8_t> last;
        for (uint8_t ns = mod(vr_ + 1); ns != mod(vr_ + kAheadWindow); ns = mod(ns + 1))
            if (heldBack_[ns]) last = ns;
        if (last) {
            bool first = true;
            for (uint8_t ns = vr_; ns != *last; ns = mod(ns + 1)) {
                if (heldBack_[ns]) continue;
                supervisory(FrameType::kSREJ, false, first && ns == vr_, ns, now);
                asked_.set(ns);
                first = false;
            }
            ackPending_ = false;
            t2At_.reset();
            return;
        }
    }
    supervisory(FrameType::kRR, false, true, vr_, now);
}

void DataLink::transmitEnquiry(Millis now) {
    Frame f = frame(FrameType::kRR, true, true);
    f.nr = vr_;
    const AirTime::HandOver h = emit(std::move(f), now);
    ackPending_ = false;
    t2At_.reset();
    pollOutstanding_ = true;
    pollOffAir_ = h.expectedEnd;
    startT1(h.expectedEnd, now);
}

// --- frames in ----------------------------------------------------------------------------

void DataLink::receive(const Frame& f, Millis now) {
    // The peer is heard: a spell of timeouts it did not answer is over.
    channel_.rounds.spellEnded(silent_);
    silent_ = 0;
    if (f.type == FrameType::kI) {
        longestPeerFrame_ = std::max(longestPeerFrame_, airBytes(f, terms_.modulo));
        // The peer is sending a burst: it answers once the burst is done,
        // so T1 does not run out while its frames keep coming (a TNC that
        // hears the channel busy holds T1; a KISS modem says nothing of the
        // channel, but the frames show it).
        if (t1At_)
            t1At_ = std::max(*t1At_, now + channel_.air.duration(longestPeerFrame_) + t1Value());
    }
    switch (state_) {
        case State::kConnected:
        case State::kTimerRecovery:
            connectedFrame(f, now);
            break;
        case State::kResetting:
            resettingFrame(f, now);
            break;
        case State::kReleasing:
            releasingFrame(f, now);
            break;
        case State::kDisconnected:
            return;
    }
    maybeRelease(now);
}

void DataLink::connectedFrame(const Frame& f, Millis now) {
    switch (f.type) {
        case FrameType::kI:
            if (!validNr(f.nr)) return reset(now);
            acknowledge(f.nr, now);
            if (state_ == State::kTimerRecovery && inFlight() == 0) enterConnected(now);
            informationFrame(f, now);
            return sendNewFrames(now);
        case FrameType::kRR:
        case FrameType::kRNR:
            peerBusy_ = f.type == FrameType::kRNR;
            if (!validNr(f.nr)) return reset(now);
            if (f.command && f.pollFinal) enquiryResponse(now);
            acknowledge(f.nr, now);
            if (answersOurPoll(f)) {
                pollAnswered(now);
            } else if (state_ == State::kTimerRecovery && inFlight() == 0) {
                enterConnected(now);
            }
            return sendNewFrames(now);
        case FrameType::kREJ:
            peerBusy_ = false;
            if (!validNr(f.nr)) return reset(now);
            if (f.command && f.pollFinal) enquiryResponse(now);
            acknowledge(f.nr, now);
            if (answersOurPoll(f)) {
                pollAnswered(now);
            } else {
                if (inFlight() != 0) retransmitFrom(va_);
                if (state_ == State::kTimerRecovery && inFlight() == 0) enterConnected(now);
            }
            return sendNewFrames(now);
        case FrameType::kSREJ:
            return selectiveReject(f, now);
        case FrameType::kSABM:
        case FrameType::kSABME:
            if (f.type == FrameType::kSABME && !settings_.version22) return;  // see KissTnc
            emit(frame(FrameType::kUA, false, f.pollFinal), now);
            if ((f.type == FrameType::kSABME) != (terms_.modulo == Modulo::k128))
                changeTerms(defaultTerms(f.type == FrameType::kSABME ? Modulo::k128 : Modulo::k8,
                                         settings_));
            restartSequence(now);
            return sendNewFrames(now);
        case FrameType::kDISC:
            emit(frame(FrameType::kUA, false, f.pollFinal), now);
            return finish(Ending::kPeerDisconnected);
        case FrameType::kDM:
            return finish(Ending::kPeerDisconnected);
        case FrameType::kFRMR:
            // Only a v2.0 station sends FRMR: the link is set up again as v2.0.
            changeTerms(defaultTerms(Modulo::k8, settings_));
            return reset(now);
        case FrameType::kXID:
            return xid(f, now);
        case FrameType::kTEST:
            if (f.command) {
                Frame answer = frame(FrameType::kTEST, false, f.pollFinal);
                if (f.info.size() <= kReceiveInfo) answer.info = f.info;
                emit(std::move(answer), now);
            }
            return;
        case FrameType::kUI:
            if (f.command && f.pollFinal) enquiryResponse(now);
            return;
        case FrameType::kUA:
        case FrameType::kUnknown:
            return;  // nothing asked for it: left alone
    }
}

void DataLink::pollAnswered(Millis now) {
    pollOutstanding_ = false;
    // The first poll of a round times the turnaround (a later one's answer
    // could be to an earlier poll).
    if (rc_ <= 1 && pollOffAir_) {
        const Millis turnaround = std::max(Millis(0), now - *pollOffAir_);
        srt_ = (7 * srt_ + turnaround) / 8;
    }
    const std::optional<Millis> pollOffAir = std::exchange(pollOffAir_, std::nullopt);
    if (inFlight() == 0) return enterConnected(now);
    // The answer ends the timer recovery, as in the SDL: an answer with F to
    // an earlier poll, which a peer busy sending gives late, asks for nothing
    // again. T1 times what goes again now.
    state_ = State::kConnected;
    t1At_.reset();
    if (peerBusy_) return;
    if (!terms_.selectiveReject || !pollOffAir) return retransmitFrom(va_);
    // The peer keeps what comes out of order: of the frames it has not
    // acknowledged only those on the air before the poll are missing; those
    // handed to the modem after it may still be on their way.
    countLost(va_);
    for (uint8_t ns = va_; ns != vs_; ns = mod(ns + 1))
        if (sent_[ns] && sent_[ns]->handOver.expectedEnd <= *pollOffAir) retransmit(ns);
}

void DataLink::selectiveReject(const Frame& f, Millis now) {
    peerBusy_ = false;
    if (!validNr(f.nr)) return reset(now);
    // The peer has had a frame after the one it asks for: the link lives.
    progressed();
    // With F set it acknowledges what came before; without, it only asks.
    if (f.pollFinal) acknowledge(f.nr, now);
    std::vector<uint8_t> wanted = {f.nr};
    for (char c : f.info) {
        const auto b = static_cast<uint8_t>(c);
        wanted.push_back(terms_.modulo == Modulo::k128 ? static_cast<uint8_t>(b >> 1)
                                                       : static_cast<uint8_t>(b >> 5));
    }
    // A frame sent again that is still on its way (by the modem's queue) is
    // not sent once more: the peer asked before that copy could reach it.
    // An answer to our poll speaks for every frame on the air before the poll.
    const bool answer = answersOurPoll(f);
    const auto onItsWay = [&](const Sent& s) {
        if (s.transmissions < 2 || s.handOver.expectedEnd <= now) return false;
        return !(answer && pollOffAir_ && s.handOver.expectedEnd <= *pollOffAir_);
    };
    for (uint8_t ns : wanted) {
        if (mod(ns - va_) >= inFlight() || !sent_[ns]) continue;  // not outstanding
        if (onItsWay(*sent_[ns])) continue;
        countLost(ns);
        retransmit(ns);
    }
    if (answer) {
        pollOutstanding_ = false;
        pollOffAir_.reset();
        if (inFlight() == 0) {
            enterConnected(now);
        } else {
            state_ = State::kConnected;  // as for an answering RR (pollAnswered)
            t1At_.reset();
        }
    }
    sendNewFrames(now);
}

void DataLink::informationFrame(const Frame& f, Millis now) {
    const uint8_t ahead = mod(f.ns - vr_);
    if (ahead == 0) {
        deliver(f.info);
        rejectSent_ = false;
        // Frames held back since the gap follow it.
        while (heldBack_[vr_]) {
            const std::string held = *std::exchange(heldBack_[vr_], std::nullopt);
            deliver(held);
        }
        if (f.pollFinal)
            enquiryResponse(now);
        else
            acknowledgeLater(now);
        return;
    }
    if (!terms_.selectiveReject) {
        // Out of sequence, or an old frame sent again: REJ once asks from
        // V(R) on (and acknowledges what came before).
        if (!rejectSent_) {
            rejectSent_ = true;
            supervisory(FrameType::kREJ, false, f.pollFinal, vr_, now);
        } else if (f.pollFinal) {
            enquiryResponse(now);
        }
        return;
    }
    if (ahead >= kAheadWindow) {
        // One we have: our acknowledgement was lost; it goes again.
        if (f.pollFinal)
            enquiryResponse(now);
        else
            acknowledgeLater(now);
        return;
    }
    if (!heldBack_[f.ns]) heldBack_[f.ns] = f.info;
    asked_.reset(f.ns);
    if (f.pollFinal) return enquiryResponse(now);
    // Ask for the frames missing before this one, once each.
    for (uint8_t ns = vr_; ns != f.ns; ns = mod(ns + 1)) {
        if (heldBack_[ns] || asked_.test(ns)) continue;
        supervisory(FrameType::kSREJ, false, ns == vr_, ns, now);
        asked_.set(ns);
        if (ns == vr_) {
            ackPending_ = false;
            t2At_.reset();
        }
    }
}

void DataLink::deliver(std::string_view info) {
    in_.append(info);
    asked_.reset(vr_);
    vr_ = mod(vr_ + 1);
}

void DataLink::xid(const Frame& f, Millis now) {
    if (!f.command) return;  // we ask nothing
    const std::optional<XidParameters> offer = decodeXid(f.info);
    if (!offer) return;
    XidAnswer answer = answerXid(*offer, settings_);
    // The modulo is the SABM(E)'s while the link stands.
    if (answer.terms.modulo != terms_.modulo) {
        const Modulo modulo = terms_.modulo;
        answer.terms.modulo = modulo;
        answer.terms.selectiveReject = modulo == Modulo::k128;
        answer.terms.window = std::min(
            answer.terms.window, modulo == Modulo::k128 ? settings_.window128 : settings_.window8);
        answer.response.modulo = modulo;
        answer.response.rejectModes = modulo == Modulo::k128 ? kSrej : kRej;
        answer.response.windowRx = modulo == Modulo::k128 ? kReceiveWindow128 : kReceiveWindow8;
    }
    terms_ = answer.terms;
    Frame response = frame(FrameType::kXID, false, f.pollFinal);
    response.info = encodeXid(answer.response);
    emit(std::move(response), now);
}

void DataLink::resettingFrame(const Frame& f, Millis now) {
    switch (f.type) {
        case FrameType::kUA:
            restartSequence(now);
            return sendNewFrames(now);
        case FrameType::kSABM:
        case FrameType::kSABME:
            emit(frame(FrameType::kUA, false, f.pollFinal), now);
            changeTerms(
                defaultTerms(f.type == FrameType::kSABME ? Modulo::k128 : Modulo::k8, settings_));
            restartSequence(now);
            return sendNewFrames(now);
        case FrameType::kDM:
            return finish(Ending::kPeerDisconnected);
        case FrameType::kDISC:
            emit(frame(FrameType::kUA, false, f.pollFinal), now);
            return finish(Ending::kPeerDisconnected);
        default:
            return;  // I and S frames wait for the reset
    }
}

void DataLink::releasingFrame(const Frame& f, Millis now) {
    switch (f.type) {
        case FrameType::kUA:
        case FrameType::kDM:
            return finish(Ending::kReleased);
        case FrameType::kDISC:
            emit(frame(FrameType::kUA, false, f.pollFinal), now);
            return finish(Ending::kReleased);
        case FrameType::kI:
        case FrameType::kRR:
        case FrameType::kRNR:
        case FrameType::kREJ:
            if (f.command && f.pollFinal) emit(frame(FrameType::kDM, false, true), now);
            return;
        default:
            return;
    }
}

}  // namespace station::ax25
