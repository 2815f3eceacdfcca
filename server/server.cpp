#include "server.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "log.h"

namespace skyputt::server {

using wire::Kind;
using wire::Reader;
using wire::Status;
using wire::Writer;

namespace {

constexpr std::size_t kMaxNameBytes = 32;
constexpr std::size_t kMinSecretBytes = 16;
constexpr std::size_t kMaxSecretBytes = 128;
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxDescriptionBytes = 1024;
constexpr int kMaxTop = 100;
constexpr int kMaxSpan = 25;
constexpr std::int64_t kTokenRecheckMs = 30000;

constexpr std::uint8_t kReliableChannel = 0;
constexpr std::uint8_t kUnreliableChannel = 1;

void initEnetOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() != 0) throw std::runtime_error("network layer failed to start");
    });
}

// Identifiers of saved games, achievements and leaderboards: a conservative character set.
bool validId(const std::string& s, std::size_t maxBytes) {
    if (s.empty() || s.size() > maxBytes) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// Display names: 1 to 32 bytes of UTF-8 (checked by the reader) without control characters.
bool validName(const std::string& s) {
    if (s.empty() || s.size() > kMaxNameBytes) return false;
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool sameDigest(const Digest& a, const Digest& b) {
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= std::uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

void writeMeta(Writer& w, const SaveMeta& m) {
    w.u8(m.exists ? 1 : 0).i64(m.playedMs).str(m.description).i64(m.modifiedMs);
}

void writeAchievement(Writer& w, const AchievementState& a) { w.str(a.id).i32(a.steps).u8(a.unlocked ? 1 : 0); }

void writeEntries(Writer& w, const std::vector<BoardEntry>& entries) {
    w.u16(std::uint16_t(entries.size()));
    for (const auto& e : entries) w.i64(e.rank).i64(e.accountId).str(e.name).i64(e.score);
}

Writer ok(std::uint8_t kind, std::uint32_t rid) {
    Writer w(Kind(kind | wire::kReplyBit), rid);
    w.u8(std::uint8_t(Status::Ok));
    return w;
}

}  // namespace

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void loadCatalog(const std::string& path, ServerConfig& config) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read catalogue " + path);
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        throw std::runtime_error("catalogue " + path + " is not valid JSON: " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error("catalogue " + path + " must be a JSON object");
    if (j.contains("achievements")) {
        const auto& a = j["achievements"];
        if (!a.is_object()) throw std::runtime_error("catalogue: \"achievements\" must be an object");
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!validId(it.key(), kMaxIdBytes)) throw std::runtime_error("catalogue: bad achievement id " + it.key());
            std::int32_t steps = 0;
            if (it->is_object() && it->contains("steps")) {
                const auto& s = (*it)["steps"];
                if (!s.is_number_integer() || s.get<std::int64_t>() < 0 || s.get<std::int64_t>() > INT32_MAX)
                    throw std::runtime_error("catalogue: bad steps for " + it.key());
                steps = s.get<std::int32_t>();
            } else if (!it->is_object()) {
                throw std::runtime_error("catalogue: achievement " + it.key() + " must be an object");
            }
            config.achievements[it.key()] = steps;
        }
    }
    if (j.contains("leaderboards")) {
        const auto& l = j["leaderboards"];
        if (!l.is_array()) throw std::runtime_error("catalogue: \"leaderboards\" must be an array");
        for (const auto& b : l) {
            if (!b.is_string() || !validId(b.get<std::string>(), kMaxIdBytes))
                throw std::runtime_error("catalogue: bad leaderboard id");
            config.leaderboards.push_back(b.get<std::string>());
        }
    }
}

Server::Server(ServerConfig config)
    : config_(std::move(config)),
      rooms_([this](std::uint32_t id, std::vector<std::uint8_t> frame, bool reliable) {
          send(id, std::move(frame), reliable);
      }) {
    initEnetOnce();
    store_ = std::make_unique<Store>(config_.dbPath);
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, config_.host.c_str()) != 0 &&
        enet_address_set_host(&address, config_.host.c_str()) != 0)
        throw std::runtime_error("cannot resolve listen address " + config_.host);
    address.port = config_.port;
    host_ = enet_host_create(&address, config_.maxConnections, 2, 0, 0);
    if (!host_) throw std::runtime_error("cannot listen on " + config_.host + ":" + std::to_string(config_.port));
    // Frames up to twice the limit still arrive so they can be refused with a reason; the
    // transport drops anything larger unassembled (its sender then times out).
    host_->maximumPacketSize = config_.maxFrameBytes * 2;
    ENetAddress bound{};
    if (enet_socket_get_address(host_->socket, &bound) == 0) port_ = bound.port;
    else port_ = config_.port;
    lastTimerMs_ = lastPurgeMs_ = steadyMs();
    log::info("listening on " + config_.host + ":" + std::to_string(port_));
}

Server::~Server() { shutdown(); }

void Server::run() {
    while (!stop_.load()) serviceOnce(50);
    shutdown();
}

void Server::serviceOnce(int timeoutMs) {
    if (shutDown_) return;
    ENetEvent event;
    int wait = timeoutMs;
    // Drain what has arrived, but give timers a turn at least every 100 events.
    for (int handled = 0; handled < 100 && enet_host_service(host_, &event, enet_uint32(wait)) > 0; ++handled) {
        wait = 0;
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: onConnect(event.peer); break;
            case ENET_EVENT_TYPE_DISCONNECT: onDisconnect(event.peer); break;
            case ENET_EVENT_TYPE_RECEIVE: {
                if (Conn* c = find(event.peer); c && !c->closing) onFrame(*c, event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            }
            default: break;
        }
    }
    enet_host_flush(host_);
    checkTimers();
}

Server::Conn* Server::find(ENetPeer* peer) {
    auto id = std::uint32_t(reinterpret_cast<std::uintptr_t>(peer->data));
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : &it->second;
}

void Server::onConnect(ENetPeer* peer) {
    std::uint32_t id = nextId_++;
    if (nextId_ == 0) nextId_ = 1;
    peer->data = reinterpret_cast<void*>(std::uintptr_t(id));
    enet_peer_timeout(peer, 32, enet_uint32(std::min<std::int64_t>(5000, config_.peerTimeoutMs)),
                      enet_uint32(config_.peerTimeoutMs));
    Conn c;
    c.id = id;
    c.peer = peer;
    c.connectedMs = c.lastFrameMs = c.allowanceMs = steadyMs();
    c.allowance = config_.rateBurst;
    conns_.emplace(id, std::move(c));
    log::debug("connection " + std::to_string(id) + " opened");
}

void Server::onDisconnect(ENetPeer* peer) {
    Conn* c = find(peer);
    peer->data = nullptr;
    if (!c) return;
    if (!c->closing) rooms_.disconnected(c->id);
    log::debug("connection " + std::to_string(c->id) + " gone");
    conns_.erase(c->id);
}

void Server::close(Conn& c, wire::CloseReason reason) {
    if (c.closing) return;
    c.closing = true;
    rooms_.disconnected(c.id);
    enet_peer_disconnect_later(c.peer, enet_uint32(reason));
}

void Server::send(std::uint32_t connId, std::vector<std::uint8_t> frame, bool reliable) {
    auto it = conns_.find(connId);
    if (it != conns_.end()) sendTo(it->second, frame, reliable);
}

void Server::sendTo(Conn& c, const std::vector<std::uint8_t>& frame, bool reliable) {
    ENetPacket* p = enet_packet_create(frame.data(), frame.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!p) return;
    if (enet_peer_send(c.peer, reliable ? kReliableChannel : kUnreliableChannel, p) != 0) enet_packet_destroy(p);
}

void Server::fail(Conn& c, std::uint8_t kind, std::uint32_t rid, Status status, const std::string& why) {
    Writer w(Kind(kind | wire::kReplyBit), rid);
    w.u8(std::uint8_t(status)).str(why);
    sendTo(c, w.data(), true);
}

void Server::checkTimers() {
    std::int64_t now = steadyMs();
    if (now - lastTimerMs_ < 100) return;
    lastTimerMs_ = now;
    for (auto& [id, c] : conns_) {
        if (c.closing) continue;
        if (c.accountId == 0 && now - c.connectedMs > config_.signInTimeoutMs) {
            log::info("connection " + std::to_string(id) + " closed: no sign-in in time");
            close(c, wire::CloseReason::SignInTimeout);
        } else if (now - c.lastFrameMs > config_.idleTimeoutMs) {
            log::info("connection " + std::to_string(id) + " closed: idle");
            close(c, wire::CloseReason::IdleTimeout);
        }
    }
    if (now - lastPurgeMs_ > 600000) {
        lastPurgeMs_ = now;
        try {
            int n = store_->purgeExpiredSessions(wallMs());
            if (n > 0) log::info("removed " + std::to_string(n) + " expired sessions");
        } catch (const StoreError& e) {
            log::error(e.what());
        }
    }
}

void Server::onFrame(Conn& c, const std::uint8_t* data, std::size_t size) {
    std::int64_t now = steadyMs();
    c.lastFrameMs = now;
    // Token bucket: refill by elapsed time, one token per frame.
    c.allowance = std::min(config_.rateBurst, c.allowance + double(now - c.allowanceMs) * config_.ratePerSecond / 1000.0);
    c.allowanceMs = now;
    if (size > config_.maxFrameBytes) {
        log::warn("connection " + std::to_string(c.id) + " closed: frame of " + std::to_string(size) +
                  " bytes over the limit");
        close(c, wire::CloseReason::MalformedFrame);
        return;
    }
    try {
        Reader r(data, size);
        if (!wire::isRequestKind(r.kind())) throw wire::MalformedFrame("unknown request kind");
        if (c.allowance < 1.0) {
            // A client that keeps flooding after being told is dropped.
            if (++c.refused > int(config_.rateBurst)) {
                log::warn("connection " + std::to_string(c.id) + " closed: rate limit");
                close(c, wire::CloseReason::RateLimit);
            } else {
                fail(c, r.kind(), r.requestId(), Status::RateLimited, "too many requests");
            }
            return;
        }
        c.allowance -= 1.0;
        c.refused = 0;
        handle(c, r);
    } catch (const wire::MalformedFrame& e) {
        log::warn("connection " + std::to_string(c.id) + " closed: malformed frame (" + e.what() + ")");
        close(c, wire::CloseReason::MalformedFrame);
    }
}

bool Server::authenticate(Conn& c, const std::vector<std::uint8_t>& token, std::uint8_t kind, std::uint32_t rid) {
    if (token.size() != wire::kTokenSize) {
        fail(c, kind, rid, Status::Unauthorized, "sign-in required");
        return false;
    }
    Digest h = labelledHash("skyputt-session", token.data(), token.size());
    // The connection's own token was checked against the store a moment ago: skip the lookup
    // on the hot path (room relays), but look again now and then so expiry still applies.
    const std::int64_t steadyNow = steadyMs();
    if (c.hasToken && sameDigest(h, c.tokenHash) && steadyNow - c.tokenCheckedMs < kTokenRecheckMs) return true;
    std::optional<std::int64_t> account;
    try {
        account = store_->sessionAccount(h, wallMs(), config_.sessionTtlMs);
    } catch (const StoreError& e) {
        log::error(std::string("session lookup: ") + e.what());
        fail(c, kind, rid, Status::Internal, "internal error");
        return false;
    }
    // A token must be live, and on a signed-in connection it must be that player's own.
    if (!account || (c.accountId != 0 && *account != c.accountId)) {
        log::info("connection " + std::to_string(c.id) + ": request refused, bad session token");
        fail(c, kind, rid, Status::Unauthorized, "invalid session");
        return false;
    }
    if (c.accountId == 0) {
        c.accountId = *account;
        c.name = store_->displayName(*account).value_or("");
        log::info("connection " + std::to_string(c.id) + " resumed session of account " + std::to_string(*account));
    }
    c.tokenHash = h;
    c.hasToken = true;
    c.tokenCheckedMs = steadyNow;
    return true;
}

void Server::handle(Conn& c, Reader& r) {
    const std::uint8_t kind = r.kind();
    const std::uint32_t rid = r.requestId();
    const auto k = Kind(kind);
    const std::int64_t now = wallMs();

    if (k == Kind::SignIn) {
        std::string name = r.str(kMaxNameBytes * 4);
        std::vector<std::uint8_t> secret = r.bytes(kMaxSecretBytes * 2);
        r.end();
        if (!validName(name)) return fail(c, kind, rid, Status::BadRequest, "display name must be 1 to 32 bytes");
        if (secret.size() < kMinSecretBytes || secret.size() > kMaxSecretBytes)
            return fail(c, kind, rid, Status::BadRequest, "device secret must be 16 to 128 bytes");
        Digest secretHash = labelledHash("skyputt-device", secret.data(), secret.size());
        std::fill(secret.begin(), secret.end(), 0);
        try {
            std::int64_t account = store_->signIn(secretHash, name, now);
            if (c.accountId != 0 && c.accountId != account)
                return fail(c, kind, rid, Status::WrongState, "sign out first");
            auto token = randomBytes(wire::kTokenSize);
            Digest tokenHash = labelledHash("skyputt-session", token.data(), token.size());
            store_->addSession(tokenHash, account, now, now + config_.sessionTtlMs);
            c.accountId = account;
            c.name = name;
            c.tokenHash = tokenHash;
            c.hasToken = true;
            c.tokenCheckedMs = steadyMs();
            Writer w = ok(kind, rid);
            w.bytes(token).i64(account).str(name);
            sendTo(c, w.data(), true);
            log::info("connection " + std::to_string(c.id) + " signed in as account " + std::to_string(account));
        } catch (const StoreError& e) {
            log::error(std::string("sign-in: ") + e.what());
            fail(c, kind, rid, Status::Internal, "internal error");
        }
        return;
    }

    std::vector<std::uint8_t> token = r.bytes(64);
    try {
        switch (k) {
            case Kind::SignOut: {
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                if (rooms_.inRoomOrQueue(c.id)) rooms_.leave(c.id);
                store_->removeSession(c.tokenHash);
                // Other connections that resumed this session must not keep using it.
                for (auto& [otherId, other] : conns_)
                    if (otherId != c.id && other.hasToken && sameDigest(other.tokenHash, c.tokenHash))
                        other.hasToken = false;
                log::info("connection " + std::to_string(c.id) + ": account " + std::to_string(c.accountId) +
                          " signed out");
                c.accountId = 0;
                c.hasToken = false;
                c.name.clear();
                c.connectedMs = steadyMs();  // the sign-in timeout starts again
                sendTo(c, ok(kind, rid).data(), true);
                return;
            }
            case Kind::SaveOpen:
            case Kind::SaveRead: {
                std::string name = r.str(kMaxIdBytes);
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                if (!validId(name, kMaxIdBytes)) return fail(c, kind, rid, Status::BadRequest, "bad saved game name");
                Writer w = ok(kind, rid);
                if (k == Kind::SaveOpen) {
                    writeMeta(w, store_->openSave(c.accountId, name, now));
                } else {
                    auto [meta, data] = store_->readSave(c.accountId, name);
                    writeMeta(w, meta);
                    w.bytes(data);
                }
                sendTo(c, w.data(), true);
                return;
            }
            case Kind::SaveWrite: {
                std::string name = r.str(kMaxIdBytes);
                std::int64_t played = r.i64();
                std::string description = r.str(kMaxDescriptionBytes);
                std::size_t limit = config_.maxSaveBytes;
                std::vector<std::uint8_t> data = r.bytes(config_.maxFrameBytes);
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                if (!validId(name, kMaxIdBytes)) return fail(c, kind, rid, Status::BadRequest, "bad saved game name");
                if (played < 0) return fail(c, kind, rid, Status::BadRequest, "played time must not be negative");
                if (data.size() > limit) return fail(c, kind, rid, Status::TooLarge, "saved game too large");
                auto [outcome, meta] = store_->writeSave(c.accountId, name, played, description, data, now);
                Writer w = ok(kind, rid);
                w.u8(std::uint8_t(outcome));
                writeMeta(w, meta);
                sendTo(c, w.data(), true);
                return;
            }
            case Kind::AchUnlock:
            case Kind::AchSteps: {
                std::string id = r.str(kMaxIdBytes);
                std::int32_t steps = k == Kind::AchSteps ? r.i32() : 0;
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                if (!validId(id, kMaxIdBytes)) return fail(c, kind, rid, Status::BadRequest, "bad achievement id");
                std::int32_t total = 0;
                if (!config_.achievements.empty()) {
                    auto it = config_.achievements.find(id);
                    if (it == config_.achievements.end())
                        return fail(c, kind, rid, Status::NotFound, "unknown achievement");
                    total = it->second;
                    if (k == Kind::AchSteps && total == 0)
                        return fail(c, kind, rid, Status::BadRequest, "achievement is not incremental");
                }
                Writer w = ok(kind, rid);
                if (k == Kind::AchUnlock) {
                    writeAchievement(w, store_->unlockAchievement(c.accountId, id, now));
                } else {
                    if (steps <= 0) return fail(c, kind, rid, Status::BadRequest, "steps must be above 0");
                    writeAchievement(w, store_->setStepsAtLeast(c.accountId, id, steps, total, now));
                }
                sendTo(c, w.data(), true);
                return;
            }
            case Kind::AchList: {
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                auto list = store_->achievements(c.accountId);
                Writer w = ok(kind, rid);
                w.u16(std::uint16_t(std::min<std::size_t>(list.size(), 0xFFFF)));
                for (std::size_t i = 0; i < list.size() && i < 0xFFFF; ++i) writeAchievement(w, list[i]);
                sendTo(c, w.data(), true);
                return;
            }
            case Kind::ScoreReport:
            case Kind::ScoreTop:
            case Kind::ScoreAround: {
                std::string board = r.str(kMaxIdBytes);
                std::int64_t score = 0;
                int count = 0;
                if (k == Kind::ScoreReport) score = r.i64();
                else count = r.u16();
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                if (!validId(board, kMaxIdBytes)) return fail(c, kind, rid, Status::BadRequest, "bad leaderboard id");
                if (!config_.leaderboards.empty() &&
                    std::find(config_.leaderboards.begin(), config_.leaderboards.end(), board) ==
                        config_.leaderboards.end())
                    return fail(c, kind, rid, Status::NotFound, "unknown leaderboard");
                Writer w = ok(kind, rid);
                if (k == Kind::ScoreReport) {
                    auto res = store_->reportScore(board, c.accountId, score, now);
                    w.u8(res.improved ? 1 : 0).i64(res.best).i64(res.rank);
                } else if (k == Kind::ScoreTop) {
                    if (count <= 0) return fail(c, kind, rid, Status::BadRequest, "count must be above 0");
                    writeEntries(w, store_->top(board, std::min(count, kMaxTop)));
                } else {
                    writeEntries(w, store_->around(board, c.accountId, std::min(count, kMaxSpan)));
                }
                sendTo(c, w.data(), true);
                return;
            }
            case Kind::QuickMatch: {
                std::uint32_t variant = r.u32();
                std::uint8_t minOpp = r.u8(), maxOpp = r.u8();
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                if (minOpp != 1 || maxOpp != 1)
                    return fail(c, kind, rid, Status::BadRequest, "rooms hold exactly one opponent");
                // The reply goes first so the client sees it before the room events.
                if (rooms_.inRoomOrQueue(c.id)) return fail(c, kind, rid, Status::WrongState, "already matching");
                sendTo(c, ok(kind, rid).data(), true);
                rooms_.quickMatch(c.id, c.accountId, c.name, variant);
                return;
            }
            case Kind::LeaveRoom: {
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                if (!rooms_.inRoomOrQueue(c.id)) return fail(c, kind, rid, Status::WrongState, "not in a room");
                sendTo(c, ok(kind, rid).data(), true);
                rooms_.leave(c.id);
                return;
            }
            case Kind::RoomSend: {
                std::uint8_t reliable = r.u8();
                std::vector<std::uint8_t> data = r.bytes(config_.maxRoomMessageBytes);
                r.end();
                if (reliable > 1) throw wire::MalformedFrame("reliable flag must be 0 or 1");
                if (!authenticate(c, token, kind, rid)) return;
                Status s = rooms_.relay(c.id, reliable != 0, data);
                if (s != Status::Ok) fail(c, kind, rid, s, "not in a room");
                return;
            }
            case Kind::Ping: {
                r.end();
                if (!authenticate(c, token, kind, rid)) return;
                sendTo(c, ok(kind, rid).data(), true);
                return;
            }
            default: throw wire::MalformedFrame("unknown request kind");
        }
    } catch (const StoreError& e) {
        log::error("connection " + std::to_string(c.id) + ": " + e.what());
        fail(c, kind, rid, Status::Internal, "internal error");
    }
}

void Server::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (host_) {
        log::info("shutting down: closing rooms and connections");
        rooms_.closeAll();
        for (auto& [id, c] : conns_) {
            if (!c.closing) enet_peer_disconnect_later(c.peer, enet_uint32(wire::CloseReason::ServerClosing));
            c.closing = true;
        }
        // Goodbyes go out once the room notices are acknowledged; give that a second, then
        // close whoever has not answered without waiting.
        ENetEvent event;
        auto drain = [&](std::int64_t ms) {
            std::int64_t until = steadyMs() + ms;
            while (!conns_.empty() && steadyMs() < until) {
                if (enet_host_service(host_, &event, 10) <= 0) continue;
                if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    if (Conn* c = find(event.peer)) conns_.erase(c->id);
                    event.peer->data = nullptr;
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                }
            }
        };
        drain(1000);
        for (auto& [id, c] : conns_) enet_peer_disconnect(c.peer, enet_uint32(wire::CloseReason::ServerClosing));
        enet_host_flush(host_);
        drain(200);
        conns_.clear();
        enet_host_destroy(host_);
        host_ = nullptr;
    }
    store_.reset();
    log::info("stopped");
}

}  // namespace skyputt::server
