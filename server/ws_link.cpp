/*
 * Runs one client WebSocket on Boost.Beast without a thread of its own: the handlers run only
 * while open(), service() or close() drives the io_context. They form a chain of resolve, connect
 * and handshake, followed by a read loop that appends to the event queue. Outgoing messages wait
 * in a second queue and are written one at a time. Failures and closings meet in fail(), which
 * queues a single Closed event; after that a new open() is needed.
 */
#include "ws_link.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <thread>

namespace skyputt::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Handlers capture a bare this. That holds because the io_context is a member: when Impl goes,
// handlers that have not run are destroyed without being called.
struct WsLink::Impl {
  explicit Impl(std::deque<Event>& out) : out(out) {}

  enum class State { Connecting, Open, Closed };
  // Refers to WsLink::events_, so events already queued outlive this object.
  std::deque<Event>& out;
  // Declared before the resolver and the stream, which use it and so have to be destroyed first.
  asio::io_context io{1};
  tcp::resolver resolver{io};
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::deque<std::vector<std::uint8_t>> queue;
  State state = State::Connecting;
  // writing is true while an async_write is outstanding. closeWanted refuses new messages while
  // the queued ones still go out.
  bool writing = false, closeWanted = false, closing = false;
  std::uint16_t closeCode = 1000;
  std::string host;
  Headers headers;
  std::uint16_t port = 0;

  void fail(const std::string& why, int code = 0) {
    // Closing the socket aborts the other pending operations, whose handlers may call fail()
    // again; this keeps the first reason and a single Closed event.
    if (state == State::Closed) return;
    state = State::Closed;
    beast::get_lowest_layer(ws).close();
    Event e;
    e.type = Event::Type::Closed;
    e.closeCode = code;
    e.why = why;
    out.push_back(std::move(e));
  }

  void start() {
    resolver.async_resolve(host, std::to_string(port),
                           [this](beast::error_code ec, tcp::resolver::results_type found) {
                             if (ec) return fail("unknown host " + host);
                             beast::get_lowest_layer(ws).async_connect(
                                 found, [this](beast::error_code ec, const tcp::endpoint&) {
                                   if (ec) return fail("cannot connect: " + ec.message());
                                   handshake();
                                 });
                           });
  }

  void handshake() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    if (!headers.empty())
      ws.set_option(websocket::stream_base::decorator([h = headers](websocket::request_type& req) {
        // set() replaces a header of the same name instead of adding a second one.
        for (const auto& [name, value] : h) req.set(name, value);
      }));
    ws.binary(true);
    // 64 << 20 is 67,108,864 bytes; a larger message fails the read and so ends the link.
    ws.read_message_max(64 << 20);
    ws.async_handshake(host + ":" + std::to_string(port), "/services",
                       [this](beast::error_code ec) {
                         if (ec) return fail("handshake refused: " + ec.message());
                         state = State::Open;
                         out.push_back(Event{Event::Type::Open, {}, 0, {}});
                         read();
                         // Messages accepted while connecting have waited for this moment.
                         if (!queue.empty()) write();
                       });
  }

  void read() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        // Only a close frame from the server brings a code. A server closing with 4003 gives
        // closeCode 4003; a broken connection gives 0.
        const int code = ec == websocket::error::closed ? int(ws.reason().code) : 0;
        const std::string why = ec == websocket::error::closed
                                    ? "closed by the server (" + std::to_string(code) + ")"
                                    : "connection lost: " + ec.message();
        return fail(why, code);
      }
      const auto data = buffer.cdata();
      const auto* p = static_cast<const std::uint8_t*>(data.data());
      out.push_back(
          Event{Event::Type::Message, std::vector<std::uint8_t>(p, p + data.size()), 0, {}});
      // Beast appends to the buffer, so without this the next message would begin with the bytes
      // of this one.
      buffer.consume(buffer.size());
      read();
    });
  }

  void write() {
    writing = true;
    // Beast reads from the front element until the handler runs, so the element is popped only
    // there. Appending to a deque leaves references to its elements valid, which lets send() queue
    // more meanwhile.
    ws.async_write(asio::buffer(queue.front()), [this](beast::error_code ec, std::size_t) {
      writing = false;
      if (ec) return fail("connection lost: " + ec.message());
      queue.pop_front();
      if (!queue.empty())
        write();
      else if (closeWanted)
        closeNow();
    });
  }

  void closeNow() {
    closing = true;
    ws.async_close(websocket::close_reason(websocket::close_code(closeCode)),
                   [this](beast::error_code) {
                     // The pending read sees the server's answer and ends the link.
                     beast::get_lowest_layer(ws).close();
                   });
  }
};

WsLink::WsLink() = default;
// Defaulted here, where Impl is a complete type, as unique_ptr needs for deleting it.
WsLink::~WsLink() = default;

void WsLink::open(const std::string& host, std::uint16_t port, bool secure, Headers headers) {
  // Replaces an earlier connection without a Closed event for it; events still in the queue stay.
  impl_ = std::make_unique<Impl>(events_);
  if (secure) {
    impl_->fail("wss:// is for browsers; desktop clients reach the server with ws://");
    return;
  }
  impl_->host = host;
  impl_->port = port;
  impl_->headers = std::move(headers);
  impl_->start();
  impl_->io.poll();
}

bool WsLink::isOpen() const {
  return impl_ && impl_->state == Impl::State::Open && !impl_->closeWanted;
}

bool WsLink::send(const std::uint8_t* data, std::size_t size) {
  if (!impl_ || impl_->state == Impl::State::Closed || impl_->closeWanted) return false;
  // Copies the data, so the caller's buffer is free on return. While still connecting, the message
  // is queued and true is returned.
  impl_->queue.emplace_back(data, data + size);
  if (impl_->state == Impl::State::Open && !impl_->writing) impl_->write();
  return true;
}

void WsLink::service(int timeoutMs) {
  if (!impl_ || impl_->state == Impl::State::Closed) {
    // Without a link the time is still slept away, so a caller's loop does not spin.
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return;
  }
  auto& io = impl_->io;
  // An io_context that ran out of work stays stopped, and running it would return at once.
  if (io.stopped()) io.restart();
  // Waits for the first handler only; poll() then runs whatever else is ready.
  if (timeoutMs > 0) io.run_one_for(std::chrono::milliseconds(timeoutMs));
  io.poll();
}

void WsLink::close(std::uint16_t code) {
  if (!impl_ || impl_->state == Impl::State::Closed || impl_->closeWanted) return;
  // Before the handshake is done the connection is simply dropped, and no Closed event is queued.
  if (impl_->state != Impl::State::Open) return abandon();
  impl_->closeWanted = true;
  impl_->closeCode = code;
  // With a write under way, its handler calls closeNow() once the queue is empty, so queued
  // messages go out before the close frame.
  if (!impl_->writing) impl_->closeNow();
  impl_->io.poll();
}

void WsLink::abandon() {
  impl_.reset();
}

int WsLink::fd() const {
  if (!impl_ || impl_->state == Impl::State::Closed) return -1;
  auto& s = beast::get_lowest_layer(impl_->ws).socket();
  return s.is_open() ? int(s.native_handle()) : -1;
}

}  // namespace skyputt::server
