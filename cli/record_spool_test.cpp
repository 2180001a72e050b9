#include "cli/record_spool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kitspan {
namespace {

std::vector<std::string> Read(const RecordSpool& spool) {
  std::vector<std::string> records;
  const Status read = spool.ForEach([&](std::string_view record) { records.emplace_back(record); });
  EXPECT_TRUE(read.ok()) << read.message();
  return records;
}

// Records come back whole and in order whether they stayed in memory, went
// to the file one by one, or went in batches; also empty ones, ones with
// zero bytes in them, and one longer than the spool reads at a time.
TEST(RecordSpool, GivesBackEveryRecordInOrderWhereverItWaited) {
  std::vector<std::string> records = {"", "a", std::string("nul\0inside", 10),
                                      std::string(600 * 1024, 'L'), ""};
  for (int i = 0; i < 3000; ++i) records.push_back("record " + std::to_string(i));
  const struct {
    size_t memoryLimit;
    bool spilled;
  } cases[] = {{size_t{1} << 30, false}, {1, true}, {4096, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memoryLimit);
    RecordSpool spool(c.memoryLimit);
    for (const std::string& record : records) spool.Add(record);
    EXPECT_EQ(spool.spilled(), c.spilled);
    EXPECT_EQ(spool.size(), records.size());
    EXPECT_EQ(Read(spool), records);
    EXPECT_EQ(Read(spool), records) << "a second reading";
  }
}

}  // namespace
}  // namespace kitspan
