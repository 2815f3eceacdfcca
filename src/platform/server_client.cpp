/*
 * Links one player to the game server for sign-in, saved games, achievements, scores and rooms. A
 * call becomes a frame in request, which sends it on an open link or queues it and starts
 * connecting by ENet or WebSocket. Replies find their handler in pending_ by request id, while
 * room events go to the listener. The owner has to keep calling pump: it advances the link, takes
 * in frames, checks deadlines and then runs the callbacks put off with later. Only the host name
 * lookup uses another thread, so handlers run inside pump or, when a send fails, inside the call
 * itself.
 */
#include "platform/server_client.h"

#include <enet/enet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "host/files.h"
#include "host/log.h"
#include "wire.h"
#include "ws_link.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace skyputt::platform {

namespace wire = server::wire;
using wire::Kind;
using wire::Reader;
using wire::Writer;

namespace {

constexpr std::size_t kSecretSize = 32;
// Counted in bytes, so a name in a multi-byte script holds fewer characters.
constexpr std::size_t kMaxNameBytes = 32;
// Applies both ways: sendMessageToAll drops larger messages, and handleEvent gives the same limit
// to the reader.
constexpr std::size_t kMaxRoomMessage = 1024;
constexpr std::size_t kMaxText = 0xFFFF;
constexpr std::size_t kMaxData = 64 * 1024 * 1024;

std::uint8_t k(Kind kind) {
  return static_cast<std::uint8_t>(kind);
}

std::string toHex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t v : b) {
    out.push_back(digits[v >> 4]);
    out.push_back(digits[v & 15]);
  }
  return out;
}

// Accepts both letter cases and trims line ends and spaces: "0aFF\n" gives the bytes 10 and 255.
// An odd digit count or a foreign character gives nullopt, but empty text gives an empty value,
// which deviceSecret turns down by its size check.
std::optional<Bytes> fromHex(const std::string& text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  if (s.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nib(s[i]), lo = nib(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(std::uint8_t(hi * 16 + lo));
  }
  return out;
}

// Writes a file only its owner can read: a 0600 temporary beside it, renamed over it.
bool writePrivateFile(const std::filesystem::path& path, const std::string& data) {
  std::error_code ec;
  // A failure here needs no check of its own, because the open below then fails.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // The temporary lies in the same folder, so the rename stays within one file system and swaps
  // the file in one step.
  const std::string tmp = path.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open applies only to a newly created file. A temporary left from an earlier
  // run keeps its old mode, so it is narrowed before any data goes in.
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < data.size()) {
    // write may take only part of the data; the loop carries on from done, and a call interrupted
    // by a signal is repeated.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += std::size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands left of the && so that it runs after a failure too and the descriptor is not
  // leaked.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  // After a failure only the temporary is removed; the previous file keeps its content.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Reads a private file; a copy readable by others is first narrowed to 0600.
std::optional<std::string> readPrivateFile(const std::filesystem::path& path) {
  struct stat st {};
  // Folders, pipes and devices are refused before the open, which could block on a pipe.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The mask covers the rights of group and others: 0644 & 077 is 044, so such a file is narrowed.
  if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
    // Bounds what a wrong file can load: the result stays within 4096 + 512 = 4608 bytes, far
    // above the 65 characters of a stored secret.
    if (out.size() > 4096) break;
  }
  ::close(fd);
  return out;
}

// In the browser the data folder lives in IndexedDB: the page writes it back after a change.
void dataFolderChanged() {
#ifdef __EMSCRIPTEN__
  EM_ASM({
    if (Module.onDataSaved) Module.onDataSaved();
  });
#endif
}

Bytes randomSecret() {
  std::random_device rd;
  Bytes b(kSecretSize);
  for (auto& v : b) v = std::uint8_t(rd() & 0xFF);
  return b;
}

// The reads follow the order of the fields in the frame and must not be swapped. The name is not
// part of the reply, so the caller passes the one it asked for. All fields are read even when the
// game does not exist.
SavedGameMeta readMeta(Reader& r, const std::string& name) {
  SavedGameMeta m;
  m.name = name;
  m.exists = r.u8() != 0;
  m.playedMs = r.i64();
  m.description = r.str(kMaxText);
  m.modifiedMs = r.i64();
  return m;
}

AchievementState readAchievement(Reader& r) {
  AchievementState a;
  a.id = r.str(kMaxText);
  a.steps = r.i32();
  a.unlocked = r.u8() != 0;
  return a;
}

std::vector<ScoreEntry> readEntries(Reader& r) {
  std::vector<ScoreEntry> out;
  // The 16-bit count comes before the rows. Zero gives an empty list, which still counts as
  // success.
  const int n = r.u16();
  for (int i = 0; i < n; ++i) {
    ScoreEntry e;
    e.rank = r.i64();
    e.accountId = r.i64();
    e.name = r.str(kMaxText);
    e.score = r.i64();
    out.push_back(std::move(e));
  }
  return out;
}

// A reply handler that reads the body with `parse` and gives the value to `done`; a body that
// does not read becomes a BadReply.
template <class T>
std::function<void(const ServiceStatus&, Reader*)> parsed(
    std::function<T(Reader&)> parse, std::function<void(ServiceStatus, T)> done) {
  return [parse = std::move(parse), done = std::move(done)](const ServiceStatus& st, Reader* r) {
    // Without a callback the body is not even parsed.
    if (!done) return;
    if (!st.ok() || !r) {
      done(st, T{});
      return;
    }
    // Kept outside the try so that done runs after it, and the catch covers the parsing alone.
    std::optional<T> value;
    try {
      value = parse(*r);
      // A parsed value is not enough: end() has to pass as well before done gets it.
      r->end();
    } catch (const wire::MalformedFrame& e) {
      value.reset();
      done(ServiceStatus::failure(ServiceStatus::Code::BadReply, e.what()), T{});
      return;
    }
    done(st, std::move(*value));
  };
}

}  // namespace

bool ServiceStatus::busy() const {
  // serverStatus is looked at only together with Refused, the one code accept fills it in for.
  return code == Code::Refused && serverStatus == int(wire::Status::RateLimited);
}

std::string ServiceStatus::describe() const {
  switch (code) {
    case Code::Ok:
      return "ok";
    case Code::NotSignedIn:
      return "not signed in";
    case Code::NoConnection:
      return "no connection" + (text.empty() ? "" : ": " + text);
    case Code::Timeout:
      return "timeout";
    case Code::Refused:
      return std::string(wire::statusName(wire::Status(serverStatus))) +
             (text.empty() ? "" : ": " + text);
    case Code::BadReply:
      return "unreadable reply" + (text.empty() ? "" : ": " + text);
  }
  return "?";
}

// Host name lookup off the main thread; the thread owns a share of this record.
struct ServicesClient::Resolve {
  // Set last by the lookup thread and tested first by pump. That order makes the plain fields
  // below readable without a lock, so nothing may be written to the record after it.
  std::atomic<bool> done{false};
  bool ok = false;
  ENetAddress address{};
  std::string error;  // why the lookup failed, when it is not an unknown name
};

ServicesClient::ServicesClient(ClientConfig config) : config_(std::move(config)) {
  static std::once_flag once;
  // ENet is set up once per process, however many clients are created.
  std::call_once(once, [] { enet_initialize(); });
  // A different start per client keeps clients that failed together from retrying in step.
  jitterSeed_ = std::random_device{}();
}

// Tells the server goodbye when the link is up, then frees it. Handlers still queued or waiting
// are dropped without a call, so no callback runs during destruction.
ServicesClient::~ServicesClient() {
  if (ws_ && link_ == Link::Up) {
    ws_->close();
    // One round of service gives the close a chance to go out before closeHost abandons the link.
    ws_->service(0);
  }
  if (peer_ && link_ == Link::Up) {
    enet_peer_disconnect_now(peer_, 0);
    enet_host_flush(host_);
  }
  closeHost();
}

bool ServicesClient::connected() const {
  return link_ == Link::Up;
}

std::string ServicesClient::signInName(const std::string& name) {
  if (name.empty()) return "Player";
  if (name.size() <= kMaxNameBytes && wire::validUtf8(name)) return name;
  // The cut can split a character. With 31 plain letters and a two-byte "é" the name has 33 bytes;
  // cutting at 32 keeps half the "é", and the loop below takes that half off, leaving the 31
  // letters.
  std::string cut = name.substr(0, kMaxNameBytes);
  // Back off to a character boundary and drop anything that is not UTF-8.
  while (!cut.empty() && !wire::validUtf8(cut)) cut.pop_back();
  return cut.empty() ? "Player" : cut;
}

std::filesystem::path ServicesClient::secretPath() const {
  // An empty path means that nothing is stored. The secret then lives in memory only, and the next
  // run signs in as a new player.
  return config_.dataDir.empty() ? std::filesystem::path() : config_.dataDir / "services_secret";
}
std::filesystem::path ServicesClient::tokenPath() const {
  return config_.dataDir.empty() ? std::filesystem::path() : config_.dataDir / "services_token";
}

// Loads or creates the secret once and then serves it from secret_. The first call decides which
// account this run uses.
const Bytes& ServicesClient::deviceSecret() {
  if (!secret_.empty()) return secret_;
  const auto path = secretPath();
  if (!path.empty()) {
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target counts as present and
    // is moved aside instead of being replaced.
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    auto text = readPrivateFile(path);
    if (text) {
      auto b = fromHex(*text);
      // The range is wider than the 32 bytes written here: 16 to 128 bytes, that is 32 to 256 hex
      // digits. Anything else is treated as unreadable.
      if (b && b->size() >= 16 && b->size() <= 128) {
        secret_ = *b;
        return secret_;
      }
    }
    if (present) {
      // The secret is the player's account: never write over one that could not be read. It
      // moves aside (it may be restored by hand) and a new account starts.
      const auto kept = host::keepAside(path);
      if (kept.empty()) {
        host::log::error(
            "game services: device secret " + path.string() +
            " is unreadable and could not be moved aside; signing in with a new secret that is "
            "not stored");
        secret_ = randomSecret();
        return secret_;
      }
      host::log::error("game services: device secret " + path.string() +
                       " is unreadable; kept as " + kept.string() + ", signing in as a new player");
    }
  }
  secret_ = randomSecret();
  // When storing fails, the secret still serves this run, with a warning in the log.
  if (!path.empty() && !writePrivateFile(path, toHex(secret_) + "\n"))
    host::log::warn("game services: cannot store the device secret in " +
                    path.parent_path().string());
  else if (!path.empty())
    dataFolderChanged();
  return secret_;
}

void ServicesClient::storeToken() {
  const auto path = tokenPath();
  if (path.empty()) return;
  // An empty token means signed out, and the stored one goes too. remove returns true only if
  // there was a file, so the page is not told of a change that did not happen.
  if (token_.empty()) {
    std::error_code ec;
    if (std::filesystem::remove(path, ec)) dataFolderChanged();
    return;
  }
  if (!writePrivateFile(path, toHex(token_) + "\n"))
    host::log::warn("game services: cannot store the session token");
  else
    dataFolderChanged();
}

// ---- link -------------------------------------------------------------------------------

void ServicesClient::closeHost() {
  if (ws_) ws_->abandon();
  ws_.reset();
  // The reset sends the server nothing; callers that want a goodbye send it first. The peer lives
  // in the host's memory, so it is let go before the host is destroyed.
  if (peer_) enet_peer_reset(peer_);
  peer_ = nullptr;
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
  // Drops only this client's share. A lookup still running finishes into its own share, and the
  // result is ignored.
  resolve_.reset();
}

void ServicesClient::startConnect() {
  // Requests made while a connection is being set up land here too; they just wait in the outbox
  // for it.
  if (link_ != Link::Down) return;
  // A single deadline covers both the lookup and the connection.
  connectDeadline_ = Clock::now() + std::chrono::milliseconds(config_.connectTimeoutMs);
  if (config_.webSocket) {
    ws_ = std::make_unique<server::WsLink>();
    ws_->open(config_.host, config_.port, config_.secure);
    link_ = Link::Connecting;
    return;
  }
  resolve_ = std::make_shared<Resolve>();
  ENetAddress numeric{};
#ifdef __EMSCRIPTEN__
  // A page has no UDP sockets: only the WebSocket link reaches the server.
  resolve_->error = "the browser reaches the server over WebSocket only (ws:// or wss://)";
  // Marked done without ok, so the next pump reports the error the way it reports a failed lookup,
  // and no handler runs inside request.
  resolve_->done = true;
  link_ = Link::Resolving;
  return;
#endif
  // Returns 0 when the text is a numeric address. The lookup is then finished at once, yet the
  // link still passes through Resolving, because pump creates the ENet host from there.
  if (enet_address_set_host_ip(&numeric, config_.host.c_str()) == 0) {
    resolve_->address = numeric;
    resolve_->ok = true;
    resolve_->done = true;
  } else {
    // A name lookup can take long: it runs on its own thread, the link waits for it.
    std::thread([r = resolve_, name = config_.host] {
      // The thread holds a share of the record and a copy of the name but never this, so the
      // client may be destroyed while the lookup runs.
      ENetAddress a{};
      r->ok = enet_address_set_host(&a, name.c_str()) == 0;
      r->address = a;
      r->done = true;
    }).detach();
  }
  link_ = Link::Resolving;
}

void ServicesClient::onConnected() {
  // Set before the queue is sent, so a request made by a handler meanwhile goes straight out
  // instead of starting another connection.
  link_ = Link::Up;
  lastSend_ = Clock::now();
  while (!outbox_.empty()) {
    // Taken off the queue before sending, since a failed send runs its handler at once and that
    // handler may make new requests.
    Outgoing out = std::move(outbox_.front());
    outbox_.pop_front();
    transmit(out);
  }
}

// Ends every queued and every sent request with the same status. Both containers are emptied
// before the first handler runs, so a request made by a handler is kept for the next connection
// and not failed along with the old ones.
void ServicesClient::failOutbox(const ServiceStatus& status) {
  auto outbox = std::move(outbox_);
  outbox_.clear();
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& o : outbox)
    if (o.handler) o.handler(status, nullptr);
  for (auto& [id, p] : pending)
    if (p.handler) p.handler(status, nullptr);
}

// Clears the local room state only. The listener stays set, and telling it is left to the caller.
void ServicesClient::roomGone() {
  inRoom_ = false;
  roomId_.clear();
  myId_.clear();
  participants_.clear();
}

// The single way down for a link that broke or never opened. The sign-in state and token stay, so
// a later request reconnects and goes on with the same session.
void ServicesClient::onLinkLost(const std::string& why) {
  const bool wasUp = link_ == Link::Up;
  // Closed and marked Down before any handler runs: a handler that asks again gets to
  // startConnect, which acts only on a link that is Down.
  closeHost();
  link_ = Link::Down;
  host::log::info(
      "game services: " + std::string(wasUp ? "connection lost: " : "cannot connect: ") + why);
  failOutbox(ServiceStatus::failure(ServiceStatus::Code::NoConnection, why));
  if (roomListener_ && (inRoom_ || wasUp)) {
    RoomListener* l = roomListener_;
    // Remembered before roomGone clears the flag, so OnLeftRoom is called only if there was a
    // room.
    const bool hadRoom = inRoom_;
    roomGone();
    if (hadRoom) l->OnLeftRoom();
  }
}

// The way out for all frames. The body writer may run much later, when the link is up, so it has
// to own copies of its data. With expectsReply off the handler is used only for a failed send and
// is not kept for an answer.
void ServicesClient::request(std::uint8_t kind, BodyWriter body, ReplyHandler handler,
                             bool needsToken, bool expectsReply) {
  Outgoing out{kind, std::move(body), needsToken, expectsReply, std::move(handler)};
  if (link_ == Link::Up) {
    transmit(out);
    return;
  }
  outbox_.push_back(std::move(out));
  startConnect();
}

// Builds the frame and sends it over the link in use. The token is read here and not in request,
// so a queued frame carries the one valid when it leaves. If the send fails, the handler is called
// before this returns.
void ServicesClient::transmit(Outgoing& out) {
  const std::uint32_t rid = nextRequest_++;
  Writer w(Kind(out.kind), rid);
  if (out.needsToken) w.bytes(token_);
  if (out.body) out.body(w);
  const auto& frame = w.data();
  if (ws_) {
    if (!ws_->send(frame.data(), frame.size())) {
      if (out.handler)
        out.handler(ServiceStatus::failure(ServiceStatus::Code::NoConnection, "send failed"),
                    nullptr);
      return;
    }
    lastSend_ = Clock::now();
    // The time limit starts with the send, so waiting in the outbox does not use it up.
    if (out.expectsReply)
      pending_[rid] = Pending{Clock::now() + std::chrono::milliseconds(config_.requestTimeoutMs),
                              std::move(out.handler)};
    return;
  }
  // Every frame goes out reliable on channel 0, so ENet delivers them in order. The reliable flag
  // of a room message is only a byte in the body and does not change this.
  ENetPacket* p = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!p || enet_peer_send(peer_, 0, p) != 0) {
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // free.
    if (p) enet_packet_destroy(p);
    if (out.handler)
      out.handler(ServiceStatus::failure(ServiceStatus::Code::NoConnection, "send failed"),
                  nullptr);
    return;
  }
  lastSend_ = Clock::now();
  if (out.expectsReply)
    pending_[rid] = Pending{Clock::now() + std::chrono::milliseconds(config_.requestTimeoutMs),
                            std::move(out.handler)};
}

void ServicesClient::pumpWs() {
  ws_->service(0);
  auto& events = ws_->events();
  // ws_ is tested first because events lives inside it and is gone once a handler has closed the
  // link.
  while (ws_ && !events.empty()) {
    server::WsLink::Event e = std::move(events.front());
    events.pop_front();
    switch (e.type) {
      case server::WsLink::Event::Type::Open:
        onConnected();
        break;
      case server::WsLink::Event::Type::Message:
        accept(e.data.data(), e.data.size());
        break;
      // Codes from kWsCloseBase up carry the server's own reason: base + 3 is reported as reason
      // 3, and lower codes as 0.
      case server::WsLink::Event::Type::Closed:
        // As over ENet: a connection the server ended (or that broke once up) is "closed by
        // the server", which a sign-in tries again; one that never opened could not connect.
        if (link_ == Link::Up)
          onLinkLost("closed by the server (reason " +
                     std::to_string(e.closeCode >= server::kWsCloseBase
                                        ? e.closeCode - server::kWsCloseBase
                                        : 0) +
                     ")");
        else
          onLinkLost(e.why);
        // Testing ws_ in the loop would not do here: a failed handler may have asked again and set
        // up a new link, while events still refers to the old one.
        return;  // the link and its events are gone
    }
  }
}

// One round of network work, to be called regularly from the owner's thread. It does not wait for
// the network, and answers, time limits and delayed callbacks all depend on it.
void ServicesClient::pump() {
  if (ws_) pumpWs();
  if (link_ == Link::Resolving && resolve_ && resolve_->done) {
    // A share of our own keeps the record alive while onLinkLost drops resolve_.
    auto r = resolve_;
    if (!r->ok) {
      onLinkLost(r->error.empty() ? "unknown host " + config_.host : r->error);
    } else {
      // A host without a bound address: a single peer, two channels, no bandwidth limits.
      host_ = enet_host_create(nullptr, 1, 2, 0, 0);
      ENetAddress a = r->address;
      // The lookup fills in only the address, so the port comes from the settings.
      a.port = config_.port;
      // Returns at once; the link is up only when the CONNECT event arrives below.
      peer_ = host_ ? enet_host_connect(host_, &a, 2, 0) : nullptr;
      if (!peer_)
        onLinkLost("no network host");
      else
        link_ = Link::Connecting;
    }
  }
  if (host_) {
    ENetEvent ev;
    // host_ is tested each time round because a DISCONNECT event destroys the host inside the
    // loop.
    while (host_ && enet_host_service(host_, &ev, 0) > 0) {
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
          onConnected();
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          accept(ev.packet->data, ev.packet->dataLength);
          // A received packet belongs to the receiver. accept is done with the data when it
          // returns, so it can be freed here.
          enet_packet_destroy(ev.packet);
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          onLinkLost("closed by the server (reason " + std::to_string(ev.data) + ")");
          break;
        default:
          break;
      }
    }
  }
  checkTimers();
  // Sends what handlers and timers have queued in this round instead of leaving it for the next
  // pump.
  if (host_) enet_host_flush(host_);
  // What this pump queued goes out, and what came meanwhile is taken in now, not a frame later.
  if (ws_) pumpWs();
  // Taken out before the run, so a callback that calls later is served by the next pump and cannot
  // keep this loop going.
  auto due = std::move(due_);
  due_.clear();
  for (auto& fn : due) fn();
}

void ServicesClient::checkTimers() {
  const auto now = Clock::now();
  if ((link_ == Link::Resolving || link_ == Link::Connecting) && now >= connectDeadline_) {
    onLinkLost("no answer from " + config_.host + ":" + std::to_string(config_.port));
    return;
  }
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now >= it->second.deadline) {
      auto handler = std::move(it->second.handler);
      // Removed before the handler runs. A reply that comes after all then finds no entry, and the
      // handler is not called twice.
      it = pending_.erase(it);
      if (handler) handler(ServiceStatus::failure(ServiceStatus::Code::Timeout, ""), nullptr);
    } else {
      ++it;
    }
  }
  // Each send renews lastSend_, so a ping goes out only after a quiet spell. Its reply is not
  // looked at.
  if (link_ == Link::Up && signedIn_ &&
      now - lastSend_ >= std::chrono::milliseconds(config_.keepAliveMs))
    request(k(Kind::Ping), {}, {});
  for (std::size_t i = 0; i < timers_.size();) {
    if (now < timers_[i].first) {
      ++i;
      continue;
    }
    auto fn = std::move(timers_[i].second);
    timers_.erase(timers_.begin() + std::ptrdiff_t(i));
    // Handed on instead of called here, so a callback that adds a timer does not change timers_
    // under this loop. pump runs it at the end of the same round.
    later(std::move(fn));
  }
}

// Sorts one frame: kinds from 0xC0 up are room events, those with the reply bit answer a request,
// and the rest are ignored. A frame that cannot be read is logged and dropped, and the link stays
// up.
void ServicesClient::accept(const std::uint8_t* data, std::size_t size) {
  try {
    Reader r(data, size);
    const std::uint8_t kind = r.kind();
    if (kind >= 0xC0) {
      handleEvent(kind, r);
      return;
    }
    if (!(kind & wire::kReplyBit)) return;
    auto it = pending_.find(r.requestId());
    const auto status = wire::Status(r.u8());
    std::string error;
    // Only a refusal has a text after the status byte. With Ok the body starts right there, so
    // reading a text would eat into it.
    if (status != wire::Status::Ok) error = r.str(kMaxText);
    // The request has timed out or never expected an answer, as with room messages. A refusal is
    // then worth a log line only.
    if (it == pending_.end()) {
      if (status != wire::Status::Ok)
        host::log::debug(std::string("game services: request refused: ") +
                         wire::statusName(status) + " " + error);
      return;
    }
    auto handler = std::move(it->second.handler);
    // Erased before the call, because a handler may send new requests and change pending_.
    pending_.erase(it);
    if (!handler) return;
    // Done before the handler is called, so a handler that looks at the sign-in state sees the new
    // one. During a first sign-in signedIn_ is false and nothing is cleared.
    if (status == wire::Status::Unauthorized && signedIn_) {
      // The session has ended on the server (expired or signed out elsewhere): signed out here too.
      host::log::info("game services: session no longer valid, signed out");
      signedIn_ = false;
      token_.clear();
      storeToken();
    }
    if (status != wire::Status::Ok) {
      handler(ServiceStatus{ServiceStatus::Code::Refused, int(status), error}, nullptr);
      return;
    }
    // The reader now stands at the start of the body, and the handler parses from there. It is
    // valid only during this call.
    handler(ServiceStatus{}, &r);
  } catch (const wire::MalformedFrame& e) {
    host::log::warn(std::string("game services: unreadable frame dropped: ") + e.what());
  }
}

// Each known event is read to its end before any state changes, so a malformed one throws to
// accept and leaves the room as it was.
void ServicesClient::handleEvent(std::uint8_t kind, Reader& r) {
  switch (Kind(kind)) {
    case Kind::RoomSetupProgress: {
      const int percent = r.u8();
      r.end();
      if (roomListener_) roomListener_->OnRoomSetupProgress(float(percent));
      break;
    }
    case Kind::RoomConnected: {
      std::string roomId = r.str(kMaxText);
      std::string myId = r.str(kMaxText);
      const int n = r.u8();
      std::vector<Participant> list;
      for (int i = 0; i < n; ++i) {
        Participant p;
        p.id = r.str(kMaxText);
        p.displayName = r.str(kMaxText);
        list.push_back(std::move(p));
      }
      r.end();
      inRoom_ = true;
      roomId_ = std::move(roomId);
      myId_ = std::move(myId);
      participants_ = std::move(list);
      if (roomListener_) {
        // OnRoomConnected may detach or replace the listener, so the second call is made only if
        // the same one is still set.
        RoomListener* l = roomListener_;
        l->OnRoomConnected(true);
        std::vector<std::string> others;
        for (auto& p : participants_)
          if (p.id != myId_) others.push_back(p.id);
        if (roomListener_ == l) l->OnPeersConnected(others);
      }
      break;
    }
    case Kind::RoomMessage: {
      std::string sender = r.str(kMaxText);
      const bool reliable = r.u8() != 0;
      Bytes data = r.bytes(kMaxRoomMessage);
      r.end();
      // Messages still under way when the room has gone are dropped.
      if (roomListener_ && inRoom_)
        roomListener_->OnRealTimeMessageReceived(reliable, sender, data);
      break;
    }
    case Kind::ParticipantLeft:
    case Kind::PeersDisconnected: {
      std::string id = r.str(kMaxText);
      r.end();
      // An id that is not in the list is still reported, with an empty name.
      Participant gone{id, ""};
      for (auto it = participants_.begin(); it != participants_.end(); ++it)
        if (it->id == id) {
          gone = *it;
          // The iterator is invalid after the erase, hence the break.
          participants_.erase(it);
          break;
        }
      if (!roomListener_) break;
      // Both events shorten the list in the same way; they differ in the listener call, which
      // takes the whole participant or a list of ids.
      if (Kind(kind) == Kind::ParticipantLeft)
        roomListener_->OnParticipantLeft(gone);
      else
        roomListener_->OnPeersDisconnected({id});
      break;
    }
    case Kind::LeftRoom: {
      (void)r.u8();
      r.end();
      // Cleared before the listener hears of it, so it can start a new game from the callback
      // without the old room's data.
      roomGone();
      if (roomListener_) roomListener_->OnLeftRoom();
      break;
    }
    case Kind::RoomElsewhere: {
      std::string address = r.str(kMaxText);
      Bytes ticket = r.bytes(64);
      r.end();
      // After this round of events: the move closes the link they arrive on.
      later([this, address, ticket] { moveToRoom(address, ticket); });
      break;
    }
    // An unknown kind is no error, so the server may send events this client does not handle.
    default:
      host::log::debug("game services: unknown event " + std::to_string(kind));
      break;
  }
}

// ---- account ----------------------------------------------------------------------------

void ServicesClient::signIn(std::function<void(bool)> done) {
  signInAttempt(std::move(done), 1);
}

// One try at signing in, which arranges the next one itself when the failure looks passing. done
// is called once, with the result of the last try.
void ServicesClient::signInAttempt(std::function<void(bool)> done, int attempt) {
  const std::string name = signInName(config_.playerName);
  const Bytes secret = deviceSecret();
  request(
      k(Kind::SignIn), [name, secret](Writer& w) { w.str(name).bytes(secret); },
      [this, done, attempt](const ServiceStatus& st, Reader* r) {
        bool ok = false;
        if (st.ok() && r) {
          // Caught here and not left to accept, which would only drop the frame, and done would
          // never be called.
          try {
            Bytes token = r->bytes(wire::kTokenSize);
            std::int64_t account = r->i64();
            std::string shown = r->str(kMaxText);
            r->end();
            // The session is taken over only after the whole reply has been read, so a broken one
            // changes nothing.
            token_ = std::move(token);
            accountId_ = account;
            displayName_ = std::move(shown);
            signedIn_ = true;
            ok = true;
            storeToken();
          } catch (const wire::MalformedFrame& e) {
            host::log::warn(std::string("game services: unreadable sign-in reply: ") + e.what());
          }
        } else {
          // Passing troubles of a server that is there (a crowd signing in at once, a busy
          // store, a dropped connection) are worth another try; a refusal of this player, an
          // unknown host or a server that never answered is not.
          const bool passing = st.code == ServiceStatus::Code::Timeout ||
                               (st.code == ServiceStatus::Code::NoConnection &&
                                st.text.rfind("closed by the server", 0) == 0) ||
                               (st.code == ServiceStatus::Code::Refused &&
                                (st.serverStatus == int(wire::Status::RateLimited) ||
                                 st.serverStatus == int(wire::Status::Internal)));
          // signInAttempts counts the first try too: with 3, the first and second may be followed
          // by another and the third is final.
          if (passing && attempt < config_.signInAttempts) {
            // Back-off doubles per attempt, spread by a quarter either way.
            jitterSeed_ = jitterSeed_ * 1664525u + 1013904223u;
            // The upper 24 bits give a fraction from 0 to just under 1, so spread runs from 0.75
            // to just under 1.25.
            const double spread = 0.75 + 0.5 * double(jitterSeed_ >> 8) / double(1u << 24);
            // The factor stops growing at 16. A back-off of 500 ms gives 500, 1000, 2000, 4000 and
            // 8000 ms, and stays at 8000, each before the spread.
            const double base =
                double(config_.signInBackoffMs) * double(1 << std::min(attempt - 1, 4));
            const auto wait = std::chrono::milliseconds(std::int64_t(base * spread));
            host::log::info("game services: sign-in failed (" + st.describe() +
                            "), trying again in " + std::to_string(wait.count()) + " ms");
            // A timer and not a sleep, so the game goes on while waiting. checkTimers starts the
            // next try.
            timers_.emplace_back(Clock::now() + wait,
                                 [this, done, attempt] { signInAttempt(done, attempt + 1); });
            return;
          }
          host::log::info("game services: sign-in failed: " + st.describe());
        }
        if (done) done(ok);
      },
      false);
}

void ServicesClient::signOut(std::function<void(ServiceStatus)> done) {
  if (!signedIn_) {
    // Already being signed out counts as success. The answer still comes through later, so done
    // never runs before this method returns.
    if (done) later([done] { done(ServiceStatus{}); });
    return;
  }
  // Signed out here at once; the server is told when it can be.
  signedIn_ = false;
  displayName_.clear();
  auto handler = [done](const ServiceStatus& st, Reader*) {
    // The player is signed out locally whatever happens to the request, so losing the connection
    // counts as success. Other failures are passed on.
    if (done) done(st.code == ServiceStatus::Code::NoConnection ? ServiceStatus{} : st);
  };
  // Without a link the server is not told; no connection is opened just to sign out.
  if (link_ == Link::Up) {
    request(k(Kind::SignOut), {}, handler);
  } else if (done) {
    later([done] { done(ServiceStatus{}); });
  }
  // Cleared only after the request, because transmit reads token_ for the frame. Moved further up,
  // the sign-out would carry an empty token.
  token_.clear();
  storeToken();
  roomGone();
}

// ---- requests that need a signed-in player -----------------------------------------------

#define SKYPUTT_NEED_SIGNIN(done, ...)                                                   \
  if (!signedIn_) {                                                                      \
    if (done)                                                                            \
      later([done] {                                                                     \
        done(ServiceStatus::failure(ServiceStatus::Code::NotSignedIn, ""), __VA_ARGS__); \
      });                                                                                \
    return;                                                                              \
  }

void ServicesClient::openSavedGame(const std::string& name,
                                   std::function<void(ServiceStatus, SavedGameMeta)> done) {
  // Leaves the method when nobody is signed in. done then gets NotSignedIn with the empty values
  // given here, from pump and not inside this call.
  SKYPUTT_NEED_SIGNIN(done, SavedGameMeta{});
  // The name is copied into both functions: into the writer because the frame may wait for a
  // connection, and into the parser because the reply does not repeat it.
  request(
      k(Kind::SaveOpen), [name](Writer& w) { w.str(name); },
      parsed<SavedGameMeta>([name](Reader& r) { return readMeta(r, name); }, done));
}

void ServicesClient::readSavedGame(const std::string& name,
                                   std::function<void(ServiceStatus, SavedGameMeta, Bytes)> done) {
  SKYPUTT_NEED_SIGNIN(done, SavedGameMeta{}, Bytes{});
  using Pair = std::pair<SavedGameMeta, Bytes>;
  // parsed delivers a single value, so the description and the data travel as a pair and are split
  // again for done.
  request(
      k(Kind::SaveRead), [name](Writer& w) { w.str(name); },
      parsed<Pair>(
          [name](Reader& r) {
            Pair p;
            p.first = readMeta(r, name);
            p.second = r.bytes(kMaxData);
            return p;
          },
          std::function<void(ServiceStatus, Pair)>([done](ServiceStatus st, Pair p) {
            if (done) done(st, std::move(p.first), std::move(p.second));
          })));
}

void ServicesClient::writeSavedGame(const std::string& name, std::int64_t playedMs,
                                    const std::string& description, const Bytes& data,
                                    std::function<void(ServiceStatus, bool, SavedGameMeta)> done) {
  SKYPUTT_NEED_SIGNIN(done, false, SavedGameMeta{});
  using Pair = std::pair<bool, SavedGameMeta>;
  request(
      k(Kind::SaveWrite),
      [name, playedMs, description, data](Writer& w) {
        w.str(name).i64(playedMs).str(description).bytes(data);
      },
      parsed<Pair>(
          [name](Reader& r) {
            Pair p;
            // An Ok reply can still say that the game was not written. Callers have to look at
            // this flag as well as the status.
            p.first = r.u8() == std::uint8_t(wire::SaveOutcome::Written);
            p.second = readMeta(r, name);
            return p;
          },
          std::function<void(ServiceStatus, Pair)>([done](ServiceStatus st, Pair p) {
            if (done) done(st, p.first, std::move(p.second));
          })));
}

void ServicesClient::unlockAchievement(const std::string& id,
                                       std::function<void(ServiceStatus, AchievementState)> done) {
  SKYPUTT_NEED_SIGNIN(done, AchievementState{});
  // The reply has the same layout as for AchSteps and as one row of AchList, so readAchievement
  // serves all three.
  request(
      k(Kind::AchUnlock), [id](Writer& w) { w.str(id); },
      parsed<AchievementState>(readAchievement, done));
}

void ServicesClient::setAchievementSteps(
    const std::string& id, int steps, std::function<void(ServiceStatus, AchievementState)> done) {
  SKYPUTT_NEED_SIGNIN(done, AchievementState{});
  request(
      k(Kind::AchSteps), [id, steps](Writer& w) { w.str(id).i32(steps); },
      parsed<AchievementState>(readAchievement, done));
}

void ServicesClient::listAchievements(
    std::function<void(ServiceStatus, std::vector<AchievementState>)> done) {
  SKYPUTT_NEED_SIGNIN(done, std::vector<AchievementState>{});
  request(k(Kind::AchList), {},
          parsed<std::vector<AchievementState>>(
              [](Reader& r) {
                std::vector<AchievementState> out;
                const int n = r.u16();
                for (int i = 0; i < n; ++i) out.push_back(readAchievement(r));
                return out;
              },
              done));
}

void ServicesClient::reportScore(const std::string& board, std::int64_t score,
                                 std::function<void(ServiceStatus, ScoreResult)> done) {
  SKYPUTT_NEED_SIGNIN(done, ScoreResult{});
  request(
      k(Kind::ScoreReport), [board, score](Writer& w) { w.str(board).i64(score); },
      parsed<ScoreResult>(
          [](Reader& r) {
            ScoreResult s;
            s.improved = r.u8() != 0;
            s.best = r.i64();
            s.rank = r.i64();
            return s;
          },
          done));
}

void ServicesClient::topScores(const std::string& board, int count,
                               std::function<void(ServiceStatus, std::vector<ScoreEntry>)> done) {
  SKYPUTT_NEED_SIGNIN(done, std::vector<ScoreEntry>{});
  // Limited before the narrowing: a count of -1 asks for 0 rows, where a bare cast would make it
  // 65535.
  const auto n = std::uint16_t(std::clamp(count, 0, 100));
  request(
      k(Kind::ScoreTop), [board, n](Writer& w) { w.str(board).u16(n); },
      parsed<std::vector<ScoreEntry>>(readEntries, done));
}

void ServicesClient::scoresAround(
    const std::string& board, int span,
    std::function<void(ServiceStatus, std::vector<ScoreEntry>)> done) {
  SKYPUTT_NEED_SIGNIN(done, std::vector<ScoreEntry>{});
  const auto n = std::uint16_t(std::clamp(span, 0, 25));
  request(
      k(Kind::ScoreAround), [board, n](Writer& w) { w.str(board).u16(n); },
      parsed<std::vector<ScoreEntry>>(readEntries, done));
}

void ServicesClient::submitStageScore(int stage, int putts, std::int64_t frames,
                                      const std::string& replay,
                                      std::function<void(ServiceStatus, StageResult)> done) {
  SKYPUTT_NEED_SIGNIN(done, StageResult{});
  // Out-of-range values go to the nearest limit instead of wrapping: stage 70000 is sent as 65535
  // and not 4464, and 300 putts as 255 and not 44.
  const auto st = std::uint16_t(std::clamp(stage, 0, 65535));
  const auto p = std::uint8_t(std::clamp(putts, 0, 255));
  request(
      k(Kind::StageSubmit),
      [st, p, frames, replay](Writer& w) {
        // The replay goes out as bytes with its size, so it may contain zeros.
        w.u16(st).u8(p).i64(frames).bytes(replay.data(), replay.size());
      },
      parsed<StageResult>(
          [](Reader& r) {
            StageResult s;
            s.improved = r.u8() != 0;
            s.putts = r.u8();
            s.frames = r.i64();
            s.rank = r.i64();
            return s;
          },
          done));
}

void ServicesClient::stageTop(int stage, int count,
                              std::function<void(ServiceStatus, std::vector<StageEntry>)> done) {
  SKYPUTT_NEED_SIGNIN(done, std::vector<StageEntry>{});
  const auto st = std::uint16_t(std::clamp(stage, 0, 65535));
  const auto n = std::uint16_t(std::clamp(count, 0, 100));
  request(
      k(Kind::StageTop), [st, n](Writer& w) { w.u16(st).u16(n); },
      parsed<std::vector<StageEntry>>(
          [](Reader& r) {
            std::vector<StageEntry> out;
            const int rows = r.u16();
            for (int i = 0; i < rows; ++i) {
              StageEntry e;
              // These rows differ from those in readEntries: a one-byte putt count and a frame
              // count take the place of the score.
              e.rank = r.i64();
              e.accountId = r.i64();
              e.name = r.str(kMaxText);
              e.putts = r.u8();
              e.frames = r.i64();
              out.push_back(std::move(e));
            }
            return out;
          },
          done));
}

void ServicesClient::stageReplay(int stage, std::int64_t accountId,
                                 std::function<void(ServiceStatus, std::string)> done) {
  SKYPUTT_NEED_SIGNIN(done, std::string{});
  const auto st = std::uint16_t(std::clamp(stage, 0, 65535));
  request(
      k(Kind::StageReplay), [st, accountId](Writer& w) { w.u16(st).i64(accountId); },
      parsed<std::string>(
          [](Reader& r) {
            const auto b = r.bytes(wire::kMaxReplayBytes);
            // The string serves as a byte container; the content is not checked as text.
            return std::string(b.begin(), b.end());
          },
          done));
}

#undef SKYPUTT_NEED_SIGNIN

void ServicesClient::achievementsPage(std::function<void(ServiceStatus, ServicePage)> done) {
  listAchievements([done](ServiceStatus st, std::vector<AchievementState> list) {
    ServicePage page;
    page.title = "Achievements";
    for (auto& a : list)
      page.lines.push_back(a.id +
                           (a.unlocked ? "  unlocked" : "  steps " + std::to_string(a.steps)));
    // Shown only after a successful answer. A failed one gives a page with just the title, and the
    // status tells the two apart.
    if (st.ok() && list.empty()) page.lines.push_back("No achievements yet");
    if (done) done(st, std::move(page));
  });
}

void ServicesClient::leaderboardsPage(const std::vector<std::string>& boards, int perBoard,
                                      std::function<void(ServiceStatus, ServicePage)> done) {
  struct Gather {
    std::vector<std::vector<std::string>> parts;
    std::size_t left = 0;
    ServiceStatus status;
  };
  // Shared by the callbacks of all boards and freed with the last of them.
  auto g = std::make_shared<Gather>();
  // Each board has its own slot, so the page keeps the order of boards whatever order the replies
  // come in.
  g->parts.resize(boards.size());
  // Set in full before the first request. A send that fails calls back inside the loop below, and
  // counting up there would finish the page too early.
  g->left = boards.size();
  auto finish = [g, done] {
    ServicePage page;
    page.title = "Leaderboards";
    for (auto& part : g->parts) page.lines.insert(page.lines.end(), part.begin(), part.end());
    if (done) done(g->status, std::move(page));
  };
  // With no boards there would be no reply to call finish.
  if (boards.empty()) {
    later(finish);
    return;
  }
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const std::string board = boards[i];
    topScores(board, perBoard,
              [g, i, board, finish](ServiceStatus st, std::vector<ScoreEntry> list) {
                auto& part = g->parts[i];
                part.push_back(board);
                for (auto& e : list)
                  part.push_back("  " + std::to_string(e.rank) + ". " + e.name + "  " +
                                 std::to_string(e.score));
                if (st.ok() && list.empty()) part.push_back("  No scores yet");
                // The first failure becomes the status of the page, while boards that did answer
                // still show their rows.
                if (!st.ok() && g->status.ok()) g->status = st;
                if (--g->left == 0) finish();
              });
  }
}

// ---- rooms ------------------------------------------------------------------------------

void ServicesClient::createQuickGame(int minOpponents, int maxOpponents, int variant,
                                     RoomListener* listener) {
  // Set first, because events about the room can reach only the listener stored here. It replaces
  // any earlier one.
  roomListener_ = listener;
  if (!signedIn_) {
    later([this, listener] {
      // By the time this runs the listener may have been detached and destroyed, so the pointer is
      // used only if it is still the current one.
      if (roomListener_ == listener && listener) listener->OnRoomConnected(false);
    });
    return;
  }
  request(
      k(Kind::QuickMatch),
      [=](Writer& w) {
        w.u32(std::uint32_t(variant)).u8(std::uint8_t(std::clamp(minOpponents, 0, 255)));
        w.u8(std::uint8_t(std::clamp(maxOpponents, 0, 255)));
      },
      [this, listener](const ServiceStatus& st, Reader*) {
        // Success needs no action here: OnRoomConnected(true) comes only with the RoomConnected
        // event.
        if (st.ok()) return;
        host::log::info("game services: quick match refused: " + st.describe());
        if (roomListener_ == listener && listener) listener->OnRoomConnected(false);
      });
}

// Leaves the current node and joins the room on the one named in the event, showing the ticket it
// was given. It closes the link, so it must not be called while that link's events are being
// handled.
void ServicesClient::moveToRoom(const std::string& address, const Bytes& ticket) {
  RoomListener* listener = roomListener_;
  const auto colon = address.rfind(':');
  const int port = colon == std::string::npos ? -1 : std::atoi(address.c_str() + colon + 1);
  // "node:7000" splits at its last colon. A missing colon, an empty host or a port outside 1 to
  // 65535 is refused before the old link is touched; atoi gives 0 for text that is not a number.
  if (colon == std::string::npos || colon == 0 || port <= 0 || port > 65535) {
    host::log::warn("game services: cannot go to the room at \"" + address + "\"");
    if (listener) listener->OnRoomConnected(false);
    return;
  }
  host::log::info("game services: the room is on " + address + ", connecting there");
  if (peer_ && link_ == Link::Up) {
    // Sent by hand, since the reset in closeHost would leave the old node waiting for its own
    // timeout.
    enet_peer_disconnect_now(peer_, 0);
    enet_host_flush(host_);
  }
  closeHost();
  link_ = Link::Down;
  // Requests still waiting for the old node's reply will not get one.
  failOutbox(ServiceStatus::failure(ServiceStatus::Code::NoConnection, "moved to another node"));
  // The settings are changed for good, so later reconnections go to this node as well.
  config_.host = address.substr(0, colon);
  config_.port = std::uint16_t(port);
  // The link is down at this point, so the request is queued and starts the connection to the new
  // node.
  request(
      k(Kind::RoomJoin), [ticket](Writer& w) { w.bytes(ticket); },
      [this, listener](const ServiceStatus& st, Reader*) {
        if (st.ok()) return;
        host::log::info("game services: the room on the other node is gone: " + st.describe());
        if (roomListener_ == listener && listener) listener->OnRoomConnected(false);
      });
}

// With a link up this only asks. The room data stays until the server's LeftRoom event clears it
// and tells the listener.
void ServicesClient::leaveRoom() {
  if (!signedIn_ || link_ != Link::Up) {
    // Nothing to leave on the server; a room we thought we had is gone.
    if (inRoom_) {
      // Cleared at once, so a second call before the next pump does not report the leaving twice.
      roomGone();
      later([this] {
        if (roomListener_) roomListener_->OnLeftRoom();
      });
    }
    return;
  }
  request(k(Kind::LeaveRoom), {}, [](const ServiceStatus& st, Reader*) {
    if (!st.ok()) host::log::debug("game services: leave room: " + st.describe());
  });
}

void ServicesClient::sendMessageToAll(bool reliable, const Bytes& data) {
  // Dropped here because request would queue the message and deliver it late, after a
  // reconnection.
  if (!inRoom_ || link_ != Link::Up) {
    host::log::debug("game services: room message dropped, not in a room");
    return;
  }
  // Exactly 1024 bytes still pass.
  if (data.size() > kMaxRoomMessage) {
    host::log::warn("game services: room message of " + std::to_string(data.size()) +
                    " bytes dropped");
    return;
  }
  // No handler and no reply expected, so a stream of messages leaves nothing in pending_. accept
  // logs a refusal.
  request(
      k(Kind::RoomSend), [reliable, data](Writer& w) { w.u8(reliable ? 1 : 0).bytes(data); }, {},
      true, false);
}

std::optional<Participant> ServicesClient::getSelf() const {
  if (!inRoom_) return std::nullopt;
  for (auto& p : participants_)
    if (p.id == myId_) return p;
  // The server's list did not contain our own id, so the entry is put together from the room id
  // and the name given at sign-in.
  return Participant{myId_, displayName_};
}

std::vector<Participant> ServicesClient::getConnectedParticipants() const {
  // A copy of the list as the server sent it, less those who left. It includes the player's own
  // entry if the server listed it and is empty outside a room.
  return participants_;
}

void ServicesClient::detachRoomListener(RoomListener* listener) {
  // Only the current listener is cleared, so an old screen that detaches late does not cut off its
  // successor. The pointer is not owned: a listener has to detach before it is destroyed.
  if (roomListener_ == listener) roomListener_ = nullptr;
}

}  // namespace skyputt::platform
