// The game-services frame parser: the header, then each request body read field by field in the
// layout the server uses, to its end.
#include <cstdint>
#include <string>

#include "wire.h"

namespace {
using namespace skyputt::server::wire;

void readBody(Reader& r) {
  // The cast is unchecked, so k may match no case below; the default then reads no fields.
  const auto k = Kind(r.kind());
  // Requests other than SignIn carry this field ahead of their own, so it must be read first or
  // the fields after it would be taken from the wrong offset.
  if (k != Kind::SignIn && isRequestKind(r.kind())) (void)r.bytes(64);
  switch (k) {
    case Kind::SignIn:
      (void)r.str(128);
      (void)r.bytes(256);
      break;
    case Kind::SaveOpen:
    case Kind::SaveRead:
      (void)r.str(256);
      break;
    case Kind::SaveWrite:
      (void)r.str(256);
      (void)r.i64();
      (void)r.str(1024);
      (void)r.bytes(1 << 20);
      break;
    case Kind::AchUnlock:
      (void)r.str(256);
      break;
    case Kind::AchSteps:
      (void)r.str(256);
      (void)r.i32();
      break;
    case Kind::ScoreReport:
      (void)r.str(256);
      (void)r.i64();
      break;
    case Kind::ScoreTop:
    case Kind::ScoreAround:
      (void)r.str(256);
      (void)r.u16();
      break;
    case Kind::QuickMatch:
      (void)r.u32();
      (void)r.u8();
      (void)r.u8();
      break;
    case Kind::RoomSend:
      (void)r.u8();
      (void)r.bytes(4096);
      break;
    case Kind::RoomJoin:
      (void)r.bytes(64);
      break;
    case Kind::RoomElsewhere:
      (void)r.str(256);
      (void)r.bytes(64);
      break;
    case Kind::RoomConnected: {
      (void)r.str(256);
      (void)r.str(256);
      // The count comes from the input: 2 reads four strings, 0 reads none.
      for (int n = r.u8(); n > 0; --n) {
        (void)r.str(256);
        (void)r.str(256);
      }
      break;
    }
    case Kind::RoomMessage:
      (void)r.str(256);
      (void)r.u8();
      (void)r.bytes(4096);
      break;
    default:
      break;
  }
  // Reached only when the fields above were read without a throw, whatever the kind.
  r.end();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    Reader r(data, size);
    // A malformed frame is an expected result and ends the read quietly; an exception of another
    // type still escapes and stops the fuzzer.
    readBody(r);
  } catch (const MalformedFrame&) {
  }
  (void)validUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
