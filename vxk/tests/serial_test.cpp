/*
 * Checks that a Serial travels through msgpack as a 16-byte binary value and comes back equal, and
 * that input of another length or type is refused. Values are packed to bytes, unpacked, and read
 * back by two routes: `Serial::from_msgpack`, which returns an error, and msgpack's own
 * `as<Serial>()`, which throws. Both routes have to give the same value or the same message.
 */
#include <gtest/gtest.h>

#include <msgpack.hpp>

#include <string>
#include <unordered_set>
#include <vector>

#include "core/serial.hpp"

namespace {

using namespace vxk;

// Takes whatever msgpack can pack, so the rejection test uses it for wrong input too. The string
// is built from pointer and length because packed bytes may contain zeros.
std::string packed(const auto& value) {
  msgpack::sbuffer buffer;
  msgpack::pack(buffer, value);
  return std::string(buffer.data(), buffer.size());
}

TEST(Serial, StoredFormIsSixteenBytesMostSignificantFirst) {
  const Serial one = Serial::from_parts(0, 1);
  const std::string bytes = packed(one);
  // bin 8 header (0xC4, length 16), fifteen zero bytes, then 1.
  EXPECT_EQ(bytes, std::string("\xC4\x10", 2) + std::string(15, '\0') + std::string(1, '\x01'));

  // Sixteen different bytes, so swapped halves or a reversed byte order would show.
  const Serial big = Serial::from_parts(0x0102030405060708ull, 0x090A0B0C0D0E0F10ull);
  EXPECT_EQ(big.bytes()[0], 0x01);
  EXPECT_EQ(big.bytes()[15], 0x10);
  EXPECT_EQ(big.high(), 0x0102030405060708ull);
  EXPECT_EQ(big.low(), 0x090A0B0C0D0E0F10ull);
  EXPECT_LT(one, big);
  EXPECT_LT(Serial::from_parts(0, ~0ull), Serial::from_parts(1, 0));  // the high half is more significant

  // Covers all bits clear, a lone low bit, mixed bytes and all bits set.
  for (const Serial s : {Serial(), one, big, Serial::from_parts(~0ull, ~0ull)}) {
    const std::string b = packed(s);
    // The handle owns the memory behind the unpacked object, so it has to stay alive while the
    // object is read.
    auto handle = msgpack::unpack(b.data(), b.size());
    EXPECT_EQ(handle.get().as<Serial>(), s);
    EXPECT_EQ(Serial::from_msgpack(handle.get()).value(), s);
  }

  // Inside a record, as the song-list cache holds it.
  const std::vector<Serial> record = {one, big};
  const std::string b = packed(record);
  EXPECT_EQ(msgpack::unpack(b.data(), b.size()).get().as<std::vector<Serial>>(), record);
  // Builds the object directly, without packing; the zone holds its storage and must outlive it.
  msgpack::zone zone;
  EXPECT_EQ(msgpack::object(big, zone).as<Serial>(), big);

  // `one` is listed twice; hash and equality together must reduce the three to two.
  const std::unordered_set<Serial> set = {one, big, one};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Serial, OtherLengthsAndTypesAreRejected) {
  struct Case {
    std::string bytes;
    SerialErrorKind kind;
    std::string message;
  };
  // `vector<char>` packs as binary, so 15 and 17 have the right type and miss the length by one on
  // either side. The 16-character string has the right length but the wrong type.
  const Case cases[] = {
      {packed(std::vector<char>(15, 0)), SerialErrorKind::InvalidLength,
       "invalid length 15, expected a byte string of 16 bytes"},
      {packed(std::vector<char>(17, 0)), SerialErrorKind::InvalidLength,
       "invalid length 17, expected a byte string of 16 bytes"},
      {packed(1), SerialErrorKind::InvalidType, "invalid type: integer `1`, expected a byte string of 16 bytes"},
      {packed(-5), SerialErrorKind::InvalidType, "invalid type: integer `-5`, expected a byte string of 16 bytes"},
      {packed(std::string(16, 'a')), SerialErrorKind::InvalidType,
       "invalid type: string \"aaaaaaaaaaaaaaaa\", expected a byte string of 16 bytes"},
      {packed(msgpack::type::nil_t()), SerialErrorKind::InvalidType,
       "invalid type: unit value, expected a byte string of 16 bytes"},
  };
  for (const auto& c : cases) {
    auto handle = msgpack::unpack(c.bytes.data(), c.bytes.size());
    auto result = Serial::from_msgpack(handle.get());
    ASSERT_FALSE(result.has_value()) << c.message;
    // Both kinds of failure share this code; the kind itself is checked on the exception below.
    EXPECT_EQ(result.error().code(), hresult::E_INVALIDARG);
    EXPECT_EQ(result.error().message(), c.message);
    try {
      (void)handle.get().as<Serial>();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const SerialFormatError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Readers that catch msgpack's own conversion error catch this one too.
  const std::string b = packed(1);
  EXPECT_THROW((void)msgpack::unpack(b.data(), b.size()).get().as<Serial>(), msgpack::type_error);
}

}  // namespace
