/*
 * Accepts WebSocket connections and passes their messages to the owner's callbacks, all on the
 * thread that calls wait() or poll(). An accepted socket becomes a Session, kept alive by the
 * handlers of its pending operations. After the HTTP upgrade the owner's opened callback gives it
 * an id, and from then on it is listed in a map where send(), close() and drop() find it. The read
 * loop is what ends a listed session: other code closes the socket, the pending read fails, and
 * the owner hears of it. wait() can watch one foreign socket at the same time.
 */
#include "ws_listener.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <unordered_map>

#include "log.h"

namespace skyputt::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower() is undefined for negative values, which a plain char can hold.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An origin in a form that can be compared field by field: scheme and host in lower case, and the
// port 0 also when it is the scheme's default.
struct Origin {
  std::string scheme, host;
  int port = 0;  // 0 when not written
};

// scheme://host[:port] with nothing after it (a path of "/" aside); false otherwise.
bool parseOrigin(std::string_view text, Origin& out) {
  const auto sep = text.find("://");
  // Also turns away the origin "null", which browsers send for pages without a real one.
  if (sep == std::string_view::npos || sep == 0) return false;
  out.scheme = lower(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty() || rest.find('/') != std::string_view::npos ||
      rest.find('@') != std::string_view::npos)
    return false;
  std::string_view host = rest, port;
  // The colons inside a bracketed IPv6 address do not start a port: "[::1]:8080" splits into
  // "[::1]" and ":8080".
  if (rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(0, close + 1);
    port = rest.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    // The colon stays in front, so that "host:" with its port missing can be told from "host" and
    // refused below.
    port = rest.substr(colon);
  }
  if (host.empty()) return false;
  out.host = lower(host);
  out.port = 0;
  if (!port.empty()) {
    port.remove_prefix(1);
    // Five digits at most keep std::stoi within range; the bounds are checked after it.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    out.port = std::stoi(std::string(port));
    if (out.port < 1 || out.port > 65535) return false;
  }
  const int def = out.scheme == "https" ? 443 : out.scheme == "http" ? 80 : 0;
  if (out.port == def) out.port = 0;
  return true;
}

}  // namespace

bool originAllowed(std::string_view origin, const std::vector<std::string>& allowed) {
  Origin o;
  if (!parseOrigin(origin, o)) return false;
  // Without a configured list only pages from the local machine pass, on whatever port.
  if (allowed.empty())
    return (o.scheme == "http" || o.scheme == "https") &&
           (o.host == "localhost" || o.host == "127.0.0.1" || o.host == "[::1]");
  for (const auto& a : allowed) {
    Origin w;
    // Entries go through the same parser, so case and default ports do not matter; an entry that
    // does not parse matches nothing.
    if (parseOrigin(a, w) && w.scheme == o.scheme && w.host == o.host && w.port == o.port)
      return true;
  }
  return false;
}

std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  // The header counts only when the direct peer is a listed proxy, since clients can write
  // anything into it. The comparison is by text, so proxies have to be listed in the form
  // to_string() gives.
  if (forwardedFor.empty() ||
      std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end())
    return peer;
  // A proxy appends the address it saw, so the last entry is the one the listed proxy wrote; those
  // before it may come from the client. "a, b" yields "b".
  const auto comma = forwardedFor.rfind(',');
  const std::string last(
      trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1)));
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(last, ec);
  // An entry that is not an IP address falls back to the peer. Otherwise to_string() gives one
  // spelling per address.
  return ec ? peer : address.to_string();
}

struct WsListener::Impl {
  struct Session;

  WsConfig config;
  WsEvents events;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Holds only connections that have an id; those still in the upgrade live through their handlers
  // alone.
  std::unordered_map<std::uint32_t, std::shared_ptr<Session>> sessions;
  std::uint32_t nextSession = 1;
  // The watched socket (ENet's), waited on together with the listener's sockets.
  std::unique_ptr<asio::posix::stream_descriptor> watched;
  int watchedFd = -1;
  // watchArmed is true while an async_wait on the watched socket is outstanding; watchFired is the
  // answer for the current wait() call.
  bool watchArmed = false;
  bool watchFired = false;

  void accept();
  void serve(tcp::socket socket);
};

// One TCP connection: the HTTP upgrade request, then WebSocket messages in both directions.
// Writes go one at a time from a queue; a close waits for the queue.
struct WsListener::Impl::Session : std::enable_shared_from_this<Session> {
  Session(Impl& owner, tcp::socket socket) : owner(owner), ws(std::move(socket)) {}

  // A plain reference: the handlers must not run once the listener is gone.
  Impl& owner;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  std::string address;
  std::uint32_t id = 0;  // 0 until the upgrade is done
  std::deque<std::vector<std::uint8_t>> queue;
  // The bytes of all messages in the queue, including the one being written.
  std::size_t queued = 0;
  // These mark stages: closeWanted when a close is asked for and may still wait for the queue,
  // closing when the close frame is started, ended when the read loop is over.
  bool writing = false, closeWanted = false, closing = false, ended = false;
  websocket::close_reason reason;

  void start() {
    // Limits how long a client may take over its upgrade request. This is the TCP stream's own
    // timer, which onRequest() later switches off.
    beast::get_lowest_layer(ws).expires_after(
        std::chrono::milliseconds(owner.config.handshakeTimeoutMs));
    parser.header_limit(8192);
    // shared_from_this() needs an existing shared_ptr, which is why this is not done in the
    // constructor.
    http::async_read(
        beast::get_lowest_layer(ws), buffer, parser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRequest(ec); });
  }

  void refuse(http::status status, const std::string& why) {
    // Shared with the handler, because async_write refers to the response until it is done.
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::content_type, "text/plain");
    res->body() = why + "\n";
    res->keep_alive(false);
    res->prepare_payload();
    http::async_write(beast::get_lowest_layer(ws), *res,
                      [self = shared_from_this(), res](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        beast::get_lowest_layer(self->ws).socket().shutdown(
                            tcp::socket::shutdown_both, ignored);
                        beast::get_lowest_layer(self->ws).close();
                      });
  }

  void onRequest(beast::error_code ec) {
    if (ec) return beast::get_lowest_layer(ws).close();
    const auto& req = parser.get();
    beast::error_code peerEc;
    const auto peer = beast::get_lowest_layer(ws).socket().remote_endpoint(peerEc);
    if (peerEc) return beast::get_lowest_layer(ws).close();
    auto peerAddress = peer.address();
    // A socket listening on IPv6 can see IPv4 clients as ::ffff:a.b.c.d. Unmapping them lets them
    // match proxies listed in IPv4 form.
    if (peerAddress.is_v6() && peerAddress.to_v6().is_v4_mapped())
      peerAddress = asio::ip::make_address_v4(asio::ip::v4_mapped, peerAddress.to_v6());
    const auto forwarded = req["X-Forwarded-For"];
    address =
        clientAddress(peerAddress.to_string(), std::string_view(forwarded.data(), forwarded.size()),
                      owner.config.trustedProxies);
    if (!websocket::is_upgrade(req))
      return refuse(http::status::upgrade_required, "WebSocket only");
    const auto origin = req[http::field::origin];
    // Programs other than browsers usually send no Origin and pass; a page's origin has to be
    // allowed.
    if (!origin.empty() &&
        !originAllowed(std::string_view(origin.data(), origin.size()), owner.config.origins)) {
      log::info("WebSocket from " + address + " refused: page origin " + std::string(origin) +
                " not allowed");
      return refuse(http::status::forbidden, "origin not allowed");
    }
    // The WebSocket layer has its own timeouts, and the TCP timer left running would cut off a
    // healthy connection.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::milliseconds(owner.config.handshakeTimeoutMs);
    t.idle_timeout = std::chrono::milliseconds(owner.config.peerTimeoutMs);
    // A quiet connection is pinged before the idle timeout is up, so only a peer that no longer
    // answers runs into it.
    t.keep_alive_pings = true;
    ws.set_option(t);
    ws.read_message_max(owner.config.maxMessageBytes);
    ws.binary(true);
    // Sends each message as a single frame.
    ws.auto_fragment(false);
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), peerEc);
    ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return beast::get_lowest_layer(self->ws).close();
      self->onOpen();
    });
  }

  void onOpen() {
    // A missing callback counts as a refusal, just like an id of 0.
    id = owner.events.opened ? owner.events.opened(address) : 0;
    if (id == 0) {
      id = 0;
      reason =
          websocket::close_reason(websocket::close_code(owner.events.refuseCode), "server full");
      closing = true;
      // A refused connection never enters the map, so the owner gets no gone callback for it; this
      // handler alone keeps it alive.
      ws.async_close(reason, [self = shared_from_this()](beast::error_code) {
        beast::get_lowest_layer(self->ws).close();
      });
      return;
    }
    // Listed only after opened() has returned the id, so a send() from inside that callback does
    // not find the connection yet.
    owner.sessions[id] = shared_from_this();
    read();
  }

  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      // Closing handshakes, closed sockets and plain disconnects are ordinary ends and are not
      // logged.
      if (ec != websocket::error::closed && ec != asio::error::operation_aborted &&
          ec != asio::error::eof)
        log::info("WebSocket connection " + std::to_string(id) + " ended: " + ec.message());
      return end();
    }
    const auto data = buffer.cdata();
    // Once the close frame is started messages are dropped, but reading goes on, because the read
    // is what notices the end.
    if (!closing && owner.events.message)
      owner.events.message(id, static_cast<const std::uint8_t*>(data.data()), data.size(),
                           ws.got_binary());
    buffer.consume(buffer.size());
    if (!ended) read();
  }

  // The connection is over: its owner hears of it once.
  void end() {
    if (ended) return;
    ended = true;
    beast::get_lowest_layer(ws).close();
    if (id == 0) return;
    auto it = owner.sessions.find(id);
    if (it == owner.sessions.end() || it->second.get() != this) return;
    // Holds a reference while the map's own is erased, so this object cannot vanish in the middle
    // of its method.
    auto keep = it->second;
    owner.sessions.erase(it);
    // Called after the erase: inside the callback the id is already unknown to send() and no
    // longer counted.
    if (owner.events.gone) owner.events.gone(id);
  }

  bool send(const std::uint8_t* data, std::size_t size) {
    if (ended || closing || closeWanted) return false;
    // Bounds the memory a slow reader can hold. With a limit of 1000 and 900 queued, 100 more
    // bytes fit and 101 drop the connection. The gone callback follows in a later wait() or
    // poll(), not from inside send().
    if (queued + size > owner.config.maxQueuedBytes) {
      log::warn("WebSocket connection " + std::to_string(id) + " dropped: it reads too slowly");
      beast::get_lowest_layer(ws).close();  // the pending read ends it
      return false;
    }
    queue.emplace_back(data, data + size);
    queued += size;
    if (!writing) write();
    return true;
  }

  void write() {
    writing = true;
    ws.async_write(asio::buffer(queue.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->writing = false;
                     // Only closes the socket; the pending read then fails and reports the end, so
                     // the owner hears of it from one place.
                     if (ec) return beast::get_lowest_layer(self->ws).close();
                     self->queued -= self->queue.front().size();
                     self->queue.pop_front();
                     if (!self->queue.empty())
                       self->write();
                     else if (self->closeWanted)
                       self->closeNow();
                   });
  }

  void close(std::uint16_t code, std::string_view why) {
    if (ended || closing || closeWanted) return;
    closeWanted = true;
    // Copies the text, which has to fit into the 123 bytes a close frame leaves beside its code.
    // Later calls return above, so the first code and reason stay.
    reason = websocket::close_reason(websocket::close_code(code),
                                     beast::string_view(why.data(), why.size()));
    // With a write under way, its handler starts the close after the last queued message.
    if (!writing) closeNow();
  }

  void closeNow() {
    closing = true;
    ws.async_close(reason, [self = shared_from_this()](beast::error_code) {
      // The read that is still pending finishes the connection.
      beast::get_lowest_layer(self->ws).close();
    });
  }
};

void WsListener::Impl::accept() {
  acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
    // The acceptor was closed, which ends the loop. After other errors the next accept is started
    // all the same.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) serve(std::move(socket));
    accept();
  });
}

void WsListener::Impl::serve(tcp::socket socket) {
  // Nothing here keeps the session: the handler started by start() holds the only reference.
  std::make_shared<Session>(*this, std::move(socket))->start();
}

WsListener::WsListener(WsConfig config, WsEvents events) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  impl_->events = std::move(events);
  auto& a = impl_->acceptor;
  boost::system::error_code ec;
  // The host may be an address or a name. A name is resolved while the constructor waits, and the
  // first result is used.
  const auto address = asio::ip::make_address(impl_->config.host, ec);
  tcp::endpoint endpoint;
  if (ec) {
    tcp::resolver resolver(impl_->io);
    auto found = resolver.resolve(impl_->config.host, std::to_string(impl_->config.port), ec);
    if (ec || found.empty())
      throw std::runtime_error("cannot resolve WebSocket listen address " + impl_->config.host);
    endpoint = *found.begin();
  } else {
    endpoint = tcp::endpoint(address, impl_->config.port);
  }
  // Each step runs only if the ones before it succeeded, so ec keeps the first error for the
  // message.
  a.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("cannot listen for WebSocket on " + impl_->config.host + ":" +
                             std::to_string(impl_->config.port) + ": " + ec.message());
  impl_->accept();
}

WsListener::~WsListener() {
  auto& i = *impl_;
  // Emptied first, so that closing the sessions calls nothing in an owner that may itself be on
  // its way out.
  i.events = {};
  boost::system::error_code ec;
  i.acceptor.close(ec);
  for (auto& [id, s] : i.sessions) beast::get_lowest_layer(s->ws).close();
  if (i.watched) i.watched->release();  // the socket belongs to its owner
  i.sessions.clear();
}

std::uint16_t WsListener::port() const {
  boost::system::error_code ec;
  auto e = impl_->acceptor.local_endpoint(ec);
  // Asks the socket rather than the configuration: with port 0 configured, this is the port the
  // system picked.
  return ec ? 0 : e.port();
}

std::size_t WsListener::connectionCount() const {
  return impl_->sessions.size();
}

bool WsListener::wait(int watchFd, int timeoutMs) {
  auto& i = *impl_;
  if (watchFd != i.watchedFd) {
    // release() gives the descriptor back unclosed; destroying the stream_descriptor while it
    // still held it would close a socket that belongs to someone else.
    if (i.watched) i.watched->release();
    i.watched.reset();
    i.watchArmed = false;
    i.watchedFd = watchFd;
    if (watchFd >= 0) i.watched = std::make_unique<asio::posix::stream_descriptor>(i.io, watchFd);
  }
  i.watchFired = false;
  // A wait that saw nothing stays pending over later calls, so a new one is started only after the
  // last has completed.
  if (i.watched && !i.watchArmed) {
    i.watchArmed = true;
    i.watched->async_wait(asio::posix::stream_descriptor::wait_read,
                          [&i](boost::system::error_code ec) {
                            i.watchArmed = false;
                            if (!ec) i.watchFired = true;
                          });
  }
  if (i.io.stopped()) i.io.restart();
  // Returns after the first handler, whichever socket it belongs to, so wait() can return false
  // before the time is up. poll() then runs the rest that is ready.
  i.io.run_one_for(std::chrono::milliseconds(std::max(0, timeoutMs)));
  i.io.poll();
  return i.watchFired;
}

void WsListener::poll() {
  if (impl_->io.stopped()) impl_->io.restart();
  impl_->io.poll();
}

bool WsListener::send(std::uint32_t id, const std::uint8_t* data, std::size_t size) {
  auto it = impl_->sessions.find(id);
  // True means the message was queued, not that it arrived.
  return it != impl_->sessions.end() && it->second->send(data, size);
}

void WsListener::close(std::uint32_t id, std::uint16_t code, std::string_view reason) {
  auto it = impl_->sessions.find(id);
  if (it != impl_->sessions.end()) it->second->close(code, reason);
}

void WsListener::drop(std::uint32_t id) {
  auto it = impl_->sessions.find(id);
  // Sends no close frame. The session stays listed until its aborted read runs in a later wait()
  // or poll(), which also calls gone.
  if (it != impl_->sessions.end()) beast::get_lowest_layer(it->second->ws).close();
}

}  // namespace skyputt::server
