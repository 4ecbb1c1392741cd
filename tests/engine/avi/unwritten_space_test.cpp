#include <algorithm>

#include <gtest/gtest.h>

#include "engine/avi/walk/unwritten_space.h"
#include "engine/io/file_slot.h"
#include "engine/io/file_system.h"
#include "tests/support/scratch_dir.h"

namespace sembrik {
namespace {

using namespace test;

// Zeros are tested many bytes at a time: one written byte must be seen wherever it lies against
// those steps, and a range that ends short of it must not see it.
TEST(UnwrittenSpace, ZeroTestsSeeOneWrittenByteWhereverItLies) {
  constexpr std::int64_t kSize = 3 * kPieceGrain;
  const std::int64_t positions[] = {0, 1, 7, 8, 15, 16, 511, 512, 513, 4095,
                                    kPieceGrain - 1, kPieceGrain, kPieceGrain + 6, kSize - 9, kSize - 1};
  ScratchDir dir;
  for (const std::int64_t written : positions) {
    SCOPED_TRACE(testing::Message() << "written byte at " << written);
    Bytes bytes(static_cast<std::size_t>(kSize), 0);
    bytes[static_cast<std::size_t>(written)] = 0x80;
    FileSlot file(systemFileSystem());
    file.bind(dir.write("zeros", bytes));
    ASSERT_EQ(file.openForReading(), 0);
    UnwrittenSpace space(file);

    EXPECT_FALSE(space.zeroRange(0, kSize));
    EXPECT_FALSE(space.zeroRange(written, written + 1));
    EXPECT_FALSE(space.zeroRange(std::max<std::int64_t>(0, written - 3), std::min(kSize, written + 5)));
    EXPECT_TRUE(space.zeroRange(0, written));
    EXPECT_TRUE(space.zeroRange(written + 1, kSize));
    EXPECT_EQ(space.nextWrittenData(0, kSize), written / kPieceGrain * kPieceGrain);
    EXPECT_EQ(space.zeroRunEnd(0, kSize), written);
    EXPECT_EQ(space.zeroRunEnd(written, kSize), written);
    EXPECT_EQ(space.zeroRunEnd(written + 1, kSize), kSize);
  }
}

}  // namespace
}  // namespace sembrik
