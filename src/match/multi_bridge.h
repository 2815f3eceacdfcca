// The bridge calls the room manager and its listener make. Sends go to the Adapter unless
// replaced; the receive entry points are plugged in by whoever owns the bridge's receive side
// (an unplugged one logs and drops the event).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/message.h"

namespace skyputt {

struct MultiBridge {
  // Adapter::send(type) and Adapter::send(type, bytes).
  std::function<void(MESSAGE)> send;
  std::function<void(MESSAGE, const std::vector<std::uint8_t>&)> sendBytes;
  // Adapter::receive(int), receiveInt(int, int), receiveString(int, string).
  std::function<void(MESSAGE)> receive;
  std::function<void(MESSAGE, int)> receiveInt;
  std::function<void(MESSAGE, const std::string&)> receiveString;
  // The text entry points Adapter::receiveByteArray(string) and Adapter::gamestart(string).
  std::function<void(const std::string&)> receiveByteArray;
  std::function<void(const std::string&)> gamestart;

  // Sends through Adapter::Instance(); receives unplugged.
  static MultiBridge adapterSends();

  // Calls that log and drop when the entry point is not plugged in.
  void doSend(MESSAGE m) const;
  void doSendBytes(MESSAGE m, const std::vector<std::uint8_t>& data) const;
  void doReceive(MESSAGE m) const;
  void doReceiveInt(MESSAGE m, int value) const;
  void doReceiveString(MESSAGE m, const std::string& text) const;
  void doReceiveByteArray(const std::string& text) const;
  void doGamestart(const std::string& text) const;
};

}  // namespace skyputt
