/*
 * Speaks the server's frame protocol over one of two transports, an ENet host with a single peer
 * or a WebSocket link, and each call takes the path of whichever is set. Requests leave through
 * sendRaw(); what arrives is read by service(), which passes it to accept() to be sorted into the
 * reply queue or the event queue. Those queues fill only while a caller is inside service() or a
 * method that runs it, such as reply() or nextEvent(). Connect first and sign in next, because
 * later requests carry the token kept from the sign-in reply.
 */
#include "client.h"

#include <enet/enet.h>

#include <chrono>
#include <mutex>

#include "ws_link.h"

namespace skyputt::server {

using wire::Kind;
using wire::Reader;
using wire::Writer;

namespace {
// Steady rather than wall-clock time, so setting the system clock cannot stretch or cut short a
// deadline.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

Reader Frame::body() const {
  Reader r(bytes.data(), bytes.size());
  // The reader already starts behind the header, so only the rest is skipped: nothing for an
  // event, the one status byte for an Ok reply.
  r.skip(bodyOffset - wire::kHeaderSize);
  return r;
}

Client::Client() {
  static std::once_flag once;
  // ENet is initialized once per process, however many clients are made and from whichever
  // threads.
  std::call_once(once, [] { enet_initialize(); });
}

Client::~Client() {
  disconnect();
}

int Client::socketFd() const {
  if (ws_) return ws_->fd();
  return host_ ? int(host_->socket) : -1;
}

bool Client::connectWs(const std::string& host, std::uint16_t port, int timeoutMs,
                       std::vector<std::pair<std::string, std::string>> headers) {
  disconnect();
  ws_ = std::make_unique<WsLink>();
  // A former connection may have left this true, which would make connected() false on the new
  // one.
  closed_ = false;
  closeReason_.reset();
  ws_->open(host, port, false, std::move(headers));
  const std::int64_t until = nowMs() + timeoutMs;
  while (nowMs() < until) {
    ws_->service(10);
    auto& events = ws_->events();
    if (!events.empty() && events.front().type == WsLink::Event::Type::Open) {
      // Only the Open event is taken; anything queued behind it stays for the next service().
      events.pop_front();
      return true;
    }
    if (!events.empty()) break;  // closed: refused or unreachable
  }
  ws_.reset();
  return false;
}

bool Client::connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  disconnect();
  // No address makes this a client-side host: one peer, two channels (sendRaw() uses 0 for
  // reliable and 1 for unreliable frames) and no bandwidth limits.
  host_ = enet_host_create(nullptr, 1, 2, 0, 0);
  if (!host_) return false;
  ENetAddress address{};
  // A numeric address is tried first; only if that fails is the name looked up, which may block
  // beyond timeoutMs.
  if (enet_address_set_host_ip(&address, host.c_str()) != 0 &&
      enet_address_set_host(&address, host.c_str()) != 0)
    return false;
  address.port = port;
  peer_ = enet_host_connect(host_, &address, 2, 0);
  if (!peer_) return false;
  closed_ = false;
  closeReason_.reset();
  ENetEvent event;
  std::int64_t until = nowMs() + timeoutMs;
  while (nowMs() < until) {
    if (enet_host_service(host_, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
      return true;
  }
  enet_peer_reset(peer_);
  peer_ = nullptr;
  return false;
}

// Says goodbye and waits at most 300 ms for the other side to confirm. The token and the queued
// frames are kept, so they outlive a reconnect.
void Client::disconnect() {
  if (ws_) {
    if (!closed_) {
      ws_->close();
      const std::int64_t until = nowMs() + 300;
      while (nowMs() < until && !closed_) service(10);
    }
    ws_.reset();
    return;
  }
  if (peer_ && !closed_) {
    // This only queues the notice; the loop below has to service the host for it to go out.
    enet_peer_disconnect(peer_, 0);
    ENetEvent event;
    std::int64_t until = nowMs() + 300;
    while (nowMs() < until && enet_host_service(host_, &event, 10) >= 0) {
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
      // A received packet belongs to the receiver, so even unwanted ones must be freed here.
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  }
  peer_ = nullptr;
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
}

void Client::abandon() {
  if (ws_) ws_->abandon();
  ws_.reset();
  if (peer_) enet_peer_reset(peer_);
  peer_ = nullptr;
  // Set by hand, since resetting the peer produces no disconnect event that would do it.
  closed_ = true;
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
}

Writer Client::begin(Kind kind) {
  Writer w(kind, nextRequest_++);
  if (kind != Kind::SignIn) w.bytes(token_);
  return w;
}

void Client::sendRaw(const std::vector<std::uint8_t>& frame, bool reliable) {
  if (!connected()) return;
  if (ws_) {
    // The write completes on the link's event loop, which may also take in what has arrived:
    // that is queued as events here at once (the socket will not look readable for it again).
    ws_->send(frame.data(), frame.size());
    service(0);
    return;
  }
  ENetPacket* p =
      enet_packet_create(frame.data(), frame.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet takes over the packet only when the send succeeds; otherwise it is still ours to free.
  if (enet_peer_send(peer_, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
  // Sends at once instead of at the next service().
  enet_host_flush(host_);
}

void Client::accept(const std::uint8_t* data, std::size_t size) {
  Frame f;
  f.bytes.assign(data, data + size);
  try {
    Reader r(f.bytes.data(), f.bytes.size());
    f.kind = r.kind();
    f.requestId = r.requestId();
    // Kinds from 0xC0 up are events even if they have the reply bit set.
    if (f.kind & wire::kReplyBit && f.kind < 0xC0) {
      f.status = wire::Status(r.u8());
      if (f.status != wire::Status::Ok) f.error = r.str(0xFFFF);
      // What the reader has consumed so far: with 33 of 40 bytes unread, the body starts at 7.
      f.bodyOffset = f.bytes.size() - r.remaining();
      replies_.push_back(std::move(f));
    } else {
      f.bodyOffset = f.bytes.size() - r.remaining();
      events_.push_back(std::move(f));
    }
  } catch (const wire::MalformedFrame&) {
    // A frame this client cannot read is dropped.
  }
}

void Client::service(int timeoutMs) {
  if (ws_) {
    ws_->service(timeoutMs);
    auto& events = ws_->events();
    while (!events.empty()) {
      WsLink::Event e = std::move(events.front());
      events.pop_front();
      if (e.type == WsLink::Event::Type::Message) {
        accept(e.data.data(), e.data.size());
      } else if (e.type == WsLink::Event::Type::Closed) {
        closed_ = true;
        // Undoes the shift of the server's reasons into WebSocket close codes: kWsCloseBase + 3
        // gives 3, and a code outside the thousand from the base gives 0.
        if (e.closeCode >= kWsCloseBase && e.closeCode < kWsCloseBase + 1000)
          closeReason_ = std::uint32_t(e.closeCode - kWsCloseBase);
        else
          closeReason_ = 0;
      }
    }
    return;
  }
  if (!host_) return;
  ENetEvent event;
  // One transport round reads every datagram waiting; the further events it produced are
  // taken without another round (each round costs a read that finds nothing).
  int got = enet_host_service(host_, &event, enet_uint32(timeoutMs));
  for (; got > 0; got = enet_host_check_events(host_, &event)) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      accept(event.packet->data, event.packet->dataLength);
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      closed_ = true;
      closeReason_ = event.data;
    }
  }
}

std::uint32_t Client::post(Writer&& request) {
  auto frame = request.take();
  // Reads the id back from bytes 2 to 5, lowest first: 2C 01 00 00 is 300. A frame too short for a
  // header gives 0, which begin() does not hand out until its counter wraps.
  std::uint32_t rid = frame.size() >= wire::kHeaderSize
                          ? std::uint32_t(frame[2] | (frame[3] << 8) | (frame[4] << 16) |
                                          (std::uint32_t(frame[5]) << 24))
                          : 0;
  sendRaw(frame);
  return rid;
}

// Matches by id, so replies may be collected in any order; the others stay queued.
std::optional<Frame> Client::reply(std::uint32_t rid, int timeoutMs) {
  const std::int64_t until = nowMs() + timeoutMs;
  // With no time to wait, the network is still looked at once.
  for (bool looked = false;; looked = true) {
    for (auto it = replies_.begin(); it != replies_.end(); ++it)
      if (it->requestId == rid) {
        Frame f = std::move(*it);
        replies_.erase(it);
        return f;
      }
    // Tested after the search, so a reply that came in before the connection closed is still
    // returned.
    if (closed_ || (looked && nowMs() >= until)) return std::nullopt;
    service(timeoutMs > 0 ? 5 : 0);
  }
}

std::optional<Frame> Client::call(Writer&& request, int timeoutMs) {
  return reply(post(std::move(request)), timeoutMs);
}

void Client::acceptSignIn(const Frame& f) {
  // A refused sign-in leaves the earlier token and account in place.
  if (f.status != wire::Status::Ok) return;
  auto r = f.body();
  token_ = r.bytes(wire::kTokenSize);
  accountId_ = r.i64();
}

// With a timeout of 0 this looks only at the queue, not at the network. Events queued before a
// close are still handed out.
std::optional<Frame> Client::nextEvent(int timeoutMs) {
  std::int64_t until = nowMs() + timeoutMs;
  while (events_.empty() && !closed_ && nowMs() < until) service(5);
  if (events_.empty()) return std::nullopt;
  Frame f = std::move(events_.front());
  events_.pop_front();
  return f;
}

bool Client::waitClosed(int timeoutMs) {
  std::int64_t until = nowMs() + timeoutMs;
  while (!closed_ && nowMs() < until) service(5);
  return closed_;
}

std::optional<Frame> Client::signIn(const std::string& name,
                                    const std::vector<std::uint8_t>& secret) {
  auto w = begin(Kind::SignIn);
  w.str(name).bytes(secret);
  auto reply = call(std::move(w));
  if (reply) acceptSignIn(*reply);
  return reply;
}

}  // namespace skyputt::server
