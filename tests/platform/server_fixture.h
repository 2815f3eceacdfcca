// A game-services server on a free loopback port in a thread of the test, and a loop that pumps
// clients until something has happened.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/server_client.h"
#include "server.h"

namespace skyputt::platform::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "skyputt-platform-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path sub(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class RunningServer {
 public:
  explicit RunningServer(const std::filesystem::path& db,
                         const std::function<void(server::ServerConfig&)>& configure = {}) {
    server::ServerConfig config;
    config.port = 0;
    config.wsHost = "127.0.0.1";  // and a WebSocket listener, on a free port too
    config.dbPath = db.string();
    config.peerTimeoutMs = 1500;
    if (configure) configure(config);
    server_ = std::make_unique<server::Server>(config);
    port_ = server_->port();
    wsPort_ = server_->wsPort();
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningServer() { stop(); }
  void stop() {
    if (thread_.joinable()) {
      server_->requestStop();
      thread_.join();
    }
  }
  std::uint16_t port() const { return port_; }
  std::uint16_t wsPort() const { return wsPort_; }
  // A client configuration that reaches this server over ENet or WebSocket.
  ClientConfig clientConfig(bool webSocket) const {
    ClientConfig c;
    c.webSocket = webSocket;
    c.port = webSocket ? wsPort_ : port_;
    return c;
  }
  server::Server& server() { return *server_; }

 private:
  std::unique_ptr<server::Server> server_;
  std::uint16_t port_ = 0, wsPort_ = 0;
  std::thread thread_;
};

// Pumps every client until `done` holds or the time is up; true when it held.
inline bool pumpUntil(std::initializer_list<ServicesClient*> clients,
                      const std::function<bool()>& done, int timeoutMs = 3000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    for (auto* c : clients) c->pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace skyputt::platform::test
