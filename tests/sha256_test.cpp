// sha256: the published test vectors, across the one- and two-block tails.
#include "formats/sha256.h"

#include <gtest/gtest.h>

namespace kab {
namespace {

TEST(Sha256, PublishedVectors) {
  const std::vector<std::pair<Bytes, Bytes>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [data, digest] : cases) {
    EXPECT_EQ(Sha256Hex(data), digest) << data.size();
    EXPECT_EQ(Sha256HexPortable(data), digest) << data.size();
  }
}

// Where the processor has SHA instructions they do the rounds: every length across a few blocks,
// with every byte value, reads as the portable rounds read it.
TEST(Sha256, TheInstructionsAndThePortableRoundsAgree) {
  Bytes data;
  for (size_t size = 0; size <= 300; ++size) {
    EXPECT_EQ(Sha256Hex(data), Sha256HexPortable(data)) << size;
    data += char(size * 167 + 13);
  }
}

}  // namespace
}  // namespace kab
