// The fuzz target over a fixed set of mutated inputs, so that every build
// (and the sanitizer builds above all) runs it briefly.
#include <gtest/gtest.h>

#include <random>

#include "crash_fuzz_target.h"
#include "crash_image.h"

namespace {

// Sweeps both input paths with 300 damaged copies of a valid seed each. An empty answer is the
// pass mark.
TEST(CrashFuzzReplayTest, MutatedRecordsAndImagesKeepTheirBounds) {
  crashtest::CrashImage img;
  img.AddModule(0x00400000, 0x1000, u"C:\\x\\m.dll");
  img.record.context.Set(X86Context::kEip, 0x00400100);
  img.BuildFrameChain({img.ReturnSite(0x00400000, 0x800), img.ReturnSite(0x00400000, 0x900)});
  img.Finish();
  // The leading byte steers the target: 0x02 has bit 0 clear and takes the records-and-memory
  // path, 0x01 has it set and goes to the JSON parser. An edit at index 0 can therefore switch a
  // round to the other path.
  const std::string seeds[] = {
      std::string(1, '\x02') + img.record.Serialize() + img.InfoBlock(),
      std::string(1, '\x01') + img.image->ToJson(),
  };
  std::mt19937 rng(20261216);
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 300; ++round) {
      std::string input = seed;
      const int edits = 1 + static_cast<int>(rng() % 16);
      for (int e = 0; e < edits; ++e) {
        const size_t at = rng() % input.size();
        switch (rng() % 4) {
          case 0: input[at] = static_cast<char>(rng()); break;
          case 1: input[at] = static_cast<char>(input[at] ^ (1 << (rng() % 8))); break;
          case 2: input.erase(at, rng() % 8); break;
          default: input.insert(at, std::string(rng() % 8, static_cast<char>(rng()))); break;
        }
        // The next `rng() % input.size()` needs a non-empty text, and erasing can use up a short
        // one.
        if (input.empty()) input = seed;
      }
      const std::string broken = FuzzCrashInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
      ASSERT_EQ(broken, "") << "round " << round;
    }
  }
}

}  // namespace
