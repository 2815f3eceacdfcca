/*
 * Encodes and decodes wire frames: Writer appends fields to a byte vector it owns, and Reader
 * moves a cursor over a buffer that belongs to the caller. Fields carry no tags, so the order of
 * calls is the layout and reading has to mirror writing field by field. Both constructors deal
 * with the six header bytes, so callers handle the body alone. Integers are built with shifts,
 * which makes the bytes the same whatever the machine's byte order.
 */
#include "wire.h"

#include <cstring>

namespace skyputt::server::wire {

const char* statusName(Status s) {
  // There is no default case, so a compiler that checks enum switches can point out a status added
  // without a name.
  switch (s) {
    case Status::Ok:
      return "ok";
    case Status::BadRequest:
      return "bad request";
    case Status::Unauthorized:
      return "unauthorized";
    case Status::NotFound:
      return "not found";
    case Status::WrongState:
      return "wrong state";
    case Status::RateLimited:
      return "rate limited";
    case Status::TooLarge:
      return "too large";
    case Status::Internal:
      return "internal error";
    case Status::StorageFull:
      return "storage full";
  }
  // Reached when a number cast to Status, such as a byte from the network, matches no enumerator.
  return "unknown";
}

bool isRequestKind(std::uint8_t kind) {
  // Request kinds run without a gap from SignIn (1) to StageReplay (19). A request added after
  // StageReplay has to become the upper bound here; 0, replies and events fall outside.
  return kind >= std::uint8_t(Kind::SignIn) && kind <= std::uint8_t(Kind::StageReplay);
}

Writer::Writer(Kind kind, std::uint32_t requestId) {
  // Six bytes go to the header, which leaves 26 for the body before the vector has to grow.
  out_.reserve(32);
  out_.push_back(kVersion);
  out_.push_back(std::uint8_t(kind));
  u32(requestId);
}

Writer::Writer(Kind kind, std::uint32_t requestId, std::vector<std::uint8_t>&& buffer)
    : out_(std::move(buffer)) {
  out_.clear();
  out_.push_back(kVersion);
  out_.push_back(std::uint8_t(kind));
  u32(requestId);
}

Writer& Writer::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}

Writer& Writer::u16(std::uint16_t v) {
  // Low byte first: 0x1234 goes out as 34 12.
  out_.push_back(std::uint8_t(v));
  out_.push_back(std::uint8_t(v >> 8));
  return *this;
}

Writer& Writer::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(std::uint8_t(v >> (8 * i)));
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  // The shifts work on the unsigned value, so -1 becomes eight FF bytes.
  auto u = std::uint64_t(v);
  for (int i = 0; i < 8; ++i) out_.push_back(std::uint8_t(u >> (8 * i)));
  return *this;
}

Writer& Writer::str(std::string_view s) {
  // Checked before anything is appended, so a throw leaves the frame as it was. The length counts
  // bytes, not characters: 65535 passes and 65536 throws.
  if (s.size() > 0xFFFF) throw std::length_error("string field too long");
  u16(std::uint16_t(s.size()));
  out_.insert(out_.end(), s.begin(), s.end());
  return *this;
}

Writer& Writer::bytes(const void* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) throw std::length_error("bytes field too long");
  u32(std::uint32_t(size));
  auto p = static_cast<const std::uint8_t*>(data);
  out_.insert(out_.end(), p, p + size);
  return *this;
}

Reader::Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
  // The size comes first because the next lines read data[0] and data[1].
  if (size < kHeaderSize) throw MalformedFrame("frame shorter than its header");
  if (data[0] != kVersion) throw MalformedFrame("unknown protocol version");
  kind_ = data[1];
  pos_ = 2;
  // Reading the id moves the cursor from 2 to 6, the first byte of the body.
  requestId_ = u32();
}

void Reader::need(std::size_t n) const {
  // pos_ never passes size_, so the subtraction cannot wrap, while pos_ + n could for a huge n.
  // With size 10, position 8 and n 4, 2 < 4 throws.
  if (size_ - pos_ < n) throw MalformedFrame("field runs past the end of the frame");
}

std::uint8_t Reader::u8() {
  need(1);
  return data_[pos_++];
}

std::uint16_t Reader::u16() {
  need(2);
  std::uint16_t v = std::uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::uint32_t Reader::u32() {
  need(4);
  std::uint32_t v = 0;
  // The cast comes before the shift: a plain byte would be promoted to int, and shifting it by 24
  // could reach the sign bit.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(data_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return v;
}

std::int64_t Reader::i64() {
  need(8);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(data_[pos_ + i]) << (8 * i);
  pos_ += 8;
  return std::int64_t(v);
}

std::string Reader::str(std::size_t maxBytes) {
  std::size_t n = u16();
  if (n > maxBytes) throw MalformedFrame("string field over its limit");
  need(n);
  std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  if (!validUtf8(s)) throw MalformedFrame("string field is not UTF-8");
  return s;
}

std::vector<std::uint8_t> Reader::bytes(std::size_t maxBytes) {
  // The length is the sender's claim. Both checks run before the vector is allocated, so a claim
  // of 4 GB in a 20-byte frame throws without reserving memory.
  std::size_t n = u32();
  if (n > maxBytes) throw MalformedFrame("bytes field over its limit");
  need(n);
  std::vector<std::uint8_t> b(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return b;
}

std::span<const std::uint8_t> Reader::bytesView(std::size_t maxBytes) {
  std::size_t n = u32();
  if (n > maxBytes) throw MalformedFrame("bytes field over its limit");
  need(n);
  std::span<const std::uint8_t> b(data_ + pos_, n);
  pos_ += n;
  return b;
}

void Reader::end() const {
  if (pos_ != size_) throw MalformedFrame("trailing bytes after the last field");
}

// Takes the sequence length from the lead byte, then adds six bits per continuation byte. E2 82 AC
// starts with 2, becomes 0x82 and then 0x20AC, which is valid; C0 80 yields 0 in two bytes and is
// refused as overlong. An empty string is valid.
bool validUtf8(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string; without this the loop below would read past it.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

}  // namespace skyputt::server::wire
