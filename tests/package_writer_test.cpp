// Writing a package as it is compressed: the same bytes as compressing the
// whole payload, in a fraction of its memory.
#include "tools/pack/package_writer.h"
#include "tools/synth.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(WritePackage, CompressedAsWrittenIsTheWholePayloadCompressed) {
  // Megabytes of payload: it crosses several of the writer's blocks.
  Scene scene = synthScene(SynthVariant::Small, 5);
  PackageContents contents = synthContents(scene, SynthVariant::Small);
  std::vector<uint8_t> payload = writePayload(contents);
  ASSERT_GT(payload.size(), 3 * ByteWriter::sinkBlock);
  EXPECT_EQ(writtenSize(contents), payload.size());
  std::vector<uint64_t> reported;
  for (int level : {1, 6}) {
    SCOPED_TRACE(level);
    reported.clear();
    std::vector<uint8_t> streamed = writeCompressedPackage(contents, level, [&](uint64_t done) { reported.push_back(done); });
    EXPECT_EQ(streamed, compressPackage(payload, level));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), payload.size());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  }
}

}  // namespace
