// The file layer over the system's files where it goes past plain reads and
// writes: writes past the system's cache, copies from the memory map of a
// file another process cuts short, and read-ahead hints.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "test_files.h"
#include "store/store_hooks.h"

namespace {

constexpr int kBlock = 4096;

class SystemFilesTest : public ::testing::Test {
 protected:
  // A file of `blocks` blocks of `fill`, open in the layer.
  int32_t Made(const char* name, int blocks, uint8_t fill) {
    std::vector<uint8_t> bytes(static_cast<size_t>(blocks) * kBlock, fill);
    int32_t handle = 0, written = 0;
    EXPECT_EQ(files->Create(name, handle), 0);
    EXPECT_EQ(files->Write(handle, bytes.data(), static_cast<int32_t>(bytes.size()), written), 0);
    return handle;
  }
  std::vector<uint8_t> Mapped(int32_t handle, int64_t offset, int32_t size, int* code = nullptr) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int got = files->ReadMapped(handle, offset, size, bytes.data());
    if (code != nullptr) *code = got;
    return bytes;
  }

  testsupport::TempDir dir;
  std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
};

// Aligned blocks go past the cache and are what every later read sees, a
// memory map made before them included; anything unaligned, and a file
// opened only for reading, is not offered (1) and nothing is written.
TEST_F(SystemFilesTest, AWritePastTheCacheIsSeenByEveryRead) {
  const int32_t handle = Made("D.TMP", 4, 0x11);
  EXPECT_EQ(Mapped(handle, 0, 4 * kBlock), std::vector<uint8_t>(4 * kBlock, 0x11));  // mapped now
  auto* blocks = static_cast<uint8_t*>(std::aligned_alloc(kBlock, 2 * kBlock));
  std::memset(blocks, 0x22, 2 * kBlock);
  ASSERT_EQ(files->WriteDirect(handle, kBlock, blocks, 2 * kBlock), 0);
  ASSERT_EQ(files->Flush(handle), 0);

  std::vector<uint8_t> expected(4 * kBlock, 0x11);
  std::fill(expected.begin() + kBlock, expected.begin() + 3 * kBlock, 0x22);
  EXPECT_EQ(Mapped(handle, 0, 4 * kBlock), expected);
  std::vector<uint8_t> read(4 * kBlock);
  int32_t got = 0;
  ASSERT_EQ(files->Position(handle, 0), 0);
  ASSERT_EQ(files->Read(handle, read.data(), 4 * kBlock, got), 0);
  EXPECT_EQ(read, expected);

  struct Case {
    const char* what;
    int64_t offset;
    const uint8_t* bytes;
    int32_t size;
  } unaligned[] = {{"offset", 512, blocks, kBlock}, {"size", 0, blocks, kBlock + 512}, {"memory", 0, blocks + 8, kBlock}};
  for (const Case& c : unaligned) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(files->WriteDirect(handle, c.offset, c.bytes, c.size), 1);
  }
  EXPECT_EQ(Mapped(handle, 0, 4 * kBlock), expected);
  ASSERT_EQ(files->Close(handle), 0);

  int32_t reading = 0;
  ASSERT_EQ(files->OpenForReading("D.TMP", reading), 0);
  EXPECT_EQ(files->WriteDirect(reading, 0, blocks, kBlock), 1);
  EXPECT_EQ(Mapped(reading, 0, 4 * kBlock), expected);
  files->Close(reading);
  std::free(blocks);
}

// A file cut short under the map: each copy from what is gone is a failed
// read, however often it happens (no signal left blocked after the first),
// and a read-ahead hint over it never faults.
TEST_F(SystemFilesTest, EveryCopyPastACutIsAFailedRead) {
  const int32_t handle = Made("C.TMP", 8, 0x33);
  int code = 0;
  Mapped(handle, 0, 8 * kBlock, &code);
  ASSERT_EQ(code, 0);
  for (int cut = 0; cut < 3; ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(truncate("C.TMP", kBlock), 0);
    files->WillRead(handle, 4 * kBlock, kBlock);
    Mapped(handle, 4 * kBlock, kBlock, &code);
    EXPECT_EQ(code, 100);
    ASSERT_EQ(truncate("C.TMP", 8 * kBlock), 0);  // whole again (zeros past the cut)
    EXPECT_EQ(Mapped(handle, 4 * kBlock, kBlock, &code), std::vector<uint8_t>(kBlock, 0));
    EXPECT_EQ(code, 0);
  }
  files->Close(handle);
}

}  // namespace
