/*
 * Checks the SHA-256 helpers against known digests and the binary frame code against exact bytes
 * and broken input. A Writer puts version, kind and request id in front, then appends fields in
 * call order. Fields carry no type tags, so a Reader has to ask for them in that same order and
 * finish with end(). The caller gives a size limit for each string or byte field, and input that
 * breaks a rule throws MalformedFrame.
 */
#include "wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sha256.h"

using namespace skyputt::server;
using wire::Kind;
using wire::MalformedFrame;
using wire::Reader;
using wire::Writer;

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the first block's padding.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toHex(sha256(c.input)), c.hex) << c.input.size() << " bytes";
}

TEST(Sha256, PiecewiseUpdateMatchesOneShot) {
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(char('a' + i % 26));
  // SHA-256 works on 64-byte blocks, so the cuts leave the first update empty, one byte short of a
  // block, exactly full, one byte over, or several blocks long.
  for (std::size_t cut : {0u, 1u, 55u, 63u, 64u, 65u, 200u}) {
    Sha256 s;
    s.update(std::string_view(text).substr(0, cut));
    s.update(std::string_view(text).substr(cut));
    EXPECT_EQ(toHex(s.finish()), toHex(sha256(text))) << "cut at " << cut;
  }
}

TEST(Sha256, LabelsSeparateDomains) {
  std::string secret = "0123456789abcdef";
  EXPECT_NE(labelledHash("skyputt-session", secret.data(), secret.size()),
            labelledHash("skyputt-device", secret.data(), secret.size()));
  // Simply joining label and data would hash "abc" both times, so the boundary between them has to
  // count.
  EXPECT_NE(labelledHash("a", "bc", 2), labelledHash("ab", "c", 1));
}

TEST(Wire, RoundTripOfEveryFieldType) {
  std::vector<std::uint8_t> blob{0, 1, 255};
  Writer w(Kind::SaveWrite, 0xA1B2C3D4);
  w.u8(7)
      .u16(0xBEEF)
      .u32(0xDEADBEEF)
      .i32(-5)
      .i64(-1234567890123LL)
      .str("héllo")
      .bytes(blob)
      .str("");
  auto data = w.take();
  Reader r(data.data(), data.size());
  EXPECT_EQ(r.kind(), std::uint8_t(Kind::SaveWrite));
  EXPECT_EQ(r.requestId(), 0xA1B2C3D4u);
  EXPECT_EQ(r.u8(), 7);
  EXPECT_EQ(r.u16(), 0xBEEF);
  EXPECT_EQ(r.u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.i32(), -5);
  EXPECT_EQ(r.i64(), -1234567890123LL);
  // The limit counts against the encoded length: the accented letter takes two bytes, making this
  // 6 of the 16 allowed.
  EXPECT_EQ(r.str(16), "héllo");
  EXPECT_EQ(r.bytes(16), blob);
  EXPECT_EQ(r.str(16), "");
  EXPECT_NO_THROW(r.end());
}

TEST(Wire, LittleEndianLayout) {
  auto data = Writer(Kind::Ping, 0x01020304).u16(0x0506).take();
  // Six header bytes come first, with the request id lowest byte first, then the two bytes of the
  // u16 in the same order.
  std::vector<std::uint8_t> expect{wire::kVersion, std::uint8_t(Kind::Ping), 4, 3, 2, 1, 6, 5};
  EXPECT_EQ(data, expect);
}

TEST(Wire, StrictReaderRefusesBrokenFrames) {
  // Puts a valid header before the body, so only the body can be at fault. The body starts with a
  // string: a two-byte length, low byte first, then its text.
  auto header = [](std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> f{wire::kVersion, 3, 1, 0, 0, 0};
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> frame;
  } cases[] = {
      {"empty", {}},
      {"short header", {wire::kVersion, 3, 1, 0}},
      {"wrong version", {9, 3, 1, 0, 0, 0, 0, 0}},
      {"string length past the end", header({5, 0, 'a', 'b'})},
      {"string over its limit", header({9, 0, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'})},
      {"lone continuation byte", header({1, 0, 0x80})},
      {"overlong slash", header({2, 0, 0xC0, 0xAF})},
      {"surrogate", header({3, 0, 0xED, 0xA0, 0x80})},
      {"truncated sequence", header({2, 0, 0xE2, 0x82})},
      {"trailing byte", header({1, 0, 'a', 0})},
  };
  // Construction, reading and end() all sit inside the check because the cases fail at different
  // stages. The trailing byte, for one, is noticed only by end(), after "a" was read correctly.
  for (const auto& c : cases) {
    EXPECT_THROW(
        {
          Reader r(c.frame.data(), c.frame.size());
          r.str(8);
          r.end();
        },
        MalformedFrame)
        << c.what;
  }
}

TEST(Wire, BytesFieldLimitAndLength) {
  auto ok = Writer(Kind::RoomSend, 1).bytes(std::vector<std::uint8_t>(10, 1)).take();
  Reader r(ok.data(), ok.size());
  // The frame is well formed with ten bytes; only the caller's limit of nine refuses it.
  EXPECT_THROW(r.bytes(9), MalformedFrame);
  // A length that claims more than the frame holds.
  auto lying = Writer(Kind::RoomSend, 1).u32(1000).u8(1).take();
  Reader r2(lying.data(), lying.size());
  // The limit of 5000 lets the claimed 1000 through, so it is the comparison with the single byte
  // left in the frame that must throw.
  EXPECT_THROW(r2.bytes(5000), MalformedFrame);
}

TEST(Wire, ValidUtf8AcceptsFourByteAndRejectsBeyondRange) {
  EXPECT_TRUE(wire::validUtf8("\xF0\x9F\x8F\x8C golf"));
  EXPECT_TRUE(wire::validUtf8("日本語"));
  // Well formed in its bit pattern, but it decodes to U+110000, one past the last code point.
  EXPECT_FALSE(wire::validUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(wire::validUtf8("\xFF"));
}
