// The WebSocket link in the browser: the page's WebSocket object, whose callbacks the browser
// runs between the game's frames; they queue the events that service() hands over.
#include <emscripten.h>
#include <emscripten/websocket.h>

#include "ws_link.h"

namespace skyputt::server {

// The browser callbacks get a pointer to this object as their user data, so it has to stay at one
// address while the socket exists; the destructor deletes the socket they are registered on.
struct WsLink::Impl {
  explicit Impl(std::deque<Event>& out) : out(out) {}
  ~Impl() {
    // Still 0 when the browser has no WebSocket or creating one failed.
    if (socket > 0) {
      emscripten_websocket_close(socket, 1000, "");
      emscripten_websocket_delete(socket);
    }
  }

  std::deque<Event>& out;
  EMSCRIPTEN_WEBSOCKET_T socket = 0;
  // closed means the Closed event has been queued and is final; closeWanted means close() was
  // called and the browser's close event is still awaited.
  bool open = false, closed = false, closeWanted = false;

  void ended(int code, const std::string& why) {
    // Keeps Closed a single event, with the first reason given.
    if (closed) return;
    closed = true;
    open = false;
    Event e;
    e.type = Event::Type::Closed;
    e.closeCode = code;
    e.why = why;
    out.push_back(std::move(e));
  }

  static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->open = true;
    self->out.push_back(Event{Event::Type::Open, {}, 0, {}});
    return EM_TRUE;
  }
  static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (e->isText) return EM_TRUE;  // the server sends binary messages only
    // Copies the bytes, because the event's buffer is only valid during the callback.
    self->out.push_back(Event{
        Event::Type::Message, std::vector<std::uint8_t>(e->data, e->data + e->numBytes), 0, {}});
    return EM_TRUE;
  }
  static EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
    auto* self = static_cast<Impl*>(user);
    // Read before ended() clears it: it tells a lost connection from one that was never
    // established.
    const bool wasOpen = self->open;
    // 1006: the browser saw the connection drop without a closing handshake.
    self->ended(e->code == 1006 ? 0 : e->code,
                wasOpen ? "closed by the server (" + std::to_string(e->code) + ")"
                        : "cannot connect: the server refused or did not answer");
    return EM_TRUE;
  }
  static EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void*) {
    return EM_TRUE;  // a close event follows and says it
  }
};

WsLink::WsLink() = default;
WsLink::~WsLink() = default;

void WsLink::open(const std::string& host, std::uint16_t port, bool secure, Headers) {
  impl_ = std::make_unique<Impl>(events_);
  if (!emscripten_websocket_is_supported()) {
    impl_->ended(0, "this browser has no WebSocket");
    return;
  }
  // An https page may only open wss://. (JavaScript's == here: clang-format splits === in C++.)
  const bool pageSecure = EM_ASM_INT({ return location.protocol == 'https:' ? 1 : 0; }) != 0;
  const bool v6 = host.find(':') != std::string::npos;
  const std::string url = std::string(secure || pageSecure ? "wss://" : "ws://") +
                          (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/services";
  EmscriptenWebSocketCreateAttributes attr;
  emscripten_websocket_init_create_attributes(&attr);
  // Only points into url, which has to live until the socket is created.
  attr.url = url.c_str();
  attr.protocols = nullptr;
  attr.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T s = emscripten_websocket_new(&attr);
  if (s <= 0) {
    impl_->ended(0, "cannot open " + url);
    return;
  }
  impl_->socket = s;
  // The browser delivers events after this code has returned to its loop, so callbacks set after
  // creation miss none.
  emscripten_websocket_set_onopen_callback(s, impl_.get(), Impl::onOpen);
  emscripten_websocket_set_onmessage_callback(s, impl_.get(), Impl::onMessage);
  emscripten_websocket_set_onclose_callback(s, impl_.get(), Impl::onClose);
  emscripten_websocket_set_onerror_callback(s, impl_.get(), Impl::onError);
}

bool WsLink::isOpen() const {
  return impl_ && impl_->open && !impl_->closed && !impl_->closeWanted;
}

bool WsLink::send(const std::uint8_t* data, std::size_t size) {
  // Nothing is queued here: unlike on the desktop, a message sent while still connecting is
  // refused.
  if (!isOpen()) return false;
  // The cast is there for the C interface, which takes a pointer to non-const data.
  return emscripten_websocket_send_binary(impl_->socket, const_cast<std::uint8_t*>(data),
                                          std::uint32_t(size)) == EMSCRIPTEN_RESULT_SUCCESS;
}

void WsLink::service(int) {}

void WsLink::close(std::uint16_t code) {
  if (!impl_ || impl_->closed || impl_->closeWanted) return;
  // Makes isOpen() false and so refuses further messages at once, while the Closed event comes
  // later through onClose().
  impl_->closeWanted = true;
  // Browsers accept 1000 and 3000 to 4999 as codes here, which covers the codes from kWsCloseBase
  // up.
  emscripten_websocket_close(impl_->socket, code, "");
}

void WsLink::abandon() {
  // The destructor closes and deletes the socket; no Closed event is queued for it.
  impl_.reset();
}

int WsLink::fd() const {
  return -1;
}

}  // namespace skyputt::server
