#include "bookmarks/sync/unique_position.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Sync {
namespace {

CUniquePosition P(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return CUniquePosition(s);
}

std::string Hex(const CUniquePosition& p) {
  std::string out;
  for (char16_t c : p.ToHex()) out.push_back(static_cast<char>(c));
  return out;
}

TEST(UniquePositionTest, ComparesBytewiseWithMissingBytesAsZero) {
  struct Case {
    CUniquePosition a, b;
    int want;
  };
  const Case cases[] = {
      {P({0x01}), P({0x01, 0x00}), 0},
      {P({}), P({0x00, 0x00}), 0},
      {P({0x01}), P({0x01, 0x01}), -1},
      {P({0x02}), P({0x01, 0xFF}), 1},
      {P({0x80}), P({0x7F}), 1},  // bytes compare unsigned
      {CUniquePosition::Min(), CUniquePosition::Max(), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b), c.want) << Hex(c.a) << " vs " << Hex(c.b);
    EXPECT_EQ(c.b.Compare(c.a), -c.want) << Hex(c.b) << " vs " << Hex(c.a);
  }
}

TEST(UniquePositionTest, BetweenGivesTheKnownPositions) {
  struct Case {
    CUniquePosition lo, hi;
    int divisor;
    std::string want;
  };
  const Case cases[] = {
      {P({0x01}), P({0x05}), 2, "03"},
      {P({0x01}), P({0x02}), 2, "0180"},
      {P({0x05}), P({0x01}), 2, "03"},            // swapped first
      {P({0x00}), P({0xFF}), 256, "01"},          // initial position
      {P({0x05}), P({0xFF}), 256, "06"},          // after [05]
      {P({0xFE}), P({0xFF}), 256, "fe01"},        // after [FE]
      {P({0x00}), P({0x05}), 2, "02"},            // before [05]
      {P({0x00}), P({0x01}), 2, "0080"},          // before [01]
      {P({0x07}), P({0x07, 0x00}), 2, "07"},      // equal: a copy of lo
      {P({0x01, 0xF0}), P({0x02, 0x10}), 2, "0200"},  // the new byte overflows into the prefix
      // The overflow carries through an 0xFF byte of the prefix.
      {P({0x01, 0xFF, 0xF0}), P({0x02, 0x00, 0x10}), 2, "020000"},
      // Divisor 1 goes as far from lo as it can and still stays below hi.
      {P({0x01}), P({0x05}), 1, "04"},
      {P({}), P({0x00, 0x00, 0x02}), 1, "000001"},
      {P({0x01, 0xF0}), P({0x02, 0x10}), 1, "020f"},
  };
  for (const Case& c : cases) {
    const CUniquePosition got = CUniquePosition::Between(c.lo, c.hi, c.divisor);
    EXPECT_EQ(Hex(got), c.want) << Hex(c.lo) << " .. " << Hex(c.hi);
    if (c.lo.Compare(c.hi) != 0) {
      const CUniquePosition& lo = c.lo.Compare(c.hi) < 0 ? c.lo : c.hi;
      const CUniquePosition& hi = c.lo.Compare(c.hi) < 0 ? c.hi : c.lo;
      EXPECT_LT(lo.Compare(got), 0) << Hex(got);
      EXPECT_LT(got.Compare(hi), 0) << Hex(got);
    }
  }
}

TEST(UniquePositionTest, AppendingRunsThroughFEAndThenGrows) {
  std::vector<CUniquePosition> made{CUniquePosition::InitialPosition()};
  for (int i = 1; i < 600; ++i) made.push_back(CUniquePosition::PositionAfter(made.back()));
  EXPECT_EQ(Hex(made[0]), "01");
  EXPECT_EQ(Hex(made[1]), "02");
  EXPECT_EQ(Hex(made[253]), "fe");
  EXPECT_EQ(Hex(made[254]), "fe01");
  EXPECT_EQ(Hex(made[255]), "fe02");
  EXPECT_EQ(Hex(made[507]), "fefe");
  EXPECT_EQ(Hex(made[508]), "feff");
  EXPECT_EQ(Hex(made[509]), "feff01");
  for (size_t i = 1; i < made.size(); ++i) ASSERT_LT(made[i - 1].Compare(made[i]), 0) << i;
}

TEST(UniquePositionTest, PositionAfterIsStrictlyAfterEvenAtOrPastMax) {
  // Other writers (the server) store positions at or past [FF]; the one
  // after them is a longer position, never the same one.
  struct Case {
    CUniquePosition prev;
    std::string want;
  };
  const Case cases[] = {
      {P({0x05}), "06"},
      {P({0xFE}), "fe01"},
      {P({0xFE, 0xFF}), "feff01"},
      {P({0xFF}), "ff01"},
      {P({0xFF, 0x00}), "ff01"},  // equal to [FF]
      {P({0xFF, 0x05}), "ff06"},
      {P({0xFF, 0xFE}), "fffe01"},
      {P({0xFF, 0xFF}), "ffff01"},
      {P({0xFF, 0xFF, 0xFF, 0xFF}), "ffffffff01"},
  };
  for (const Case& c : cases) {
    const CUniquePosition got = CUniquePosition::PositionAfter(c.prev);
    EXPECT_EQ(Hex(got), c.want) << Hex(c.prev);
    EXPECT_LT(c.prev.Compare(got), 0) << Hex(c.prev) << " -> " << Hex(got);
  }
  // Appending again and again after [FF] keeps every position after the one
  // before it, and a sibling still fits between any two of them.
  std::vector<CUniquePosition> made{P({0xFF})};
  for (int i = 0; i < 600; ++i) made.push_back(CUniquePosition::PositionAfter(made.back()));
  for (size_t i = 1; i < made.size(); ++i) {
    ASSERT_LT(made[i - 1].Compare(made[i]), 0) << i << ": " << Hex(made[i]);
    const CUniquePosition mid = CUniquePosition::Between(made[i - 1], made[i], 2);
    ASSERT_LT(made[i - 1].Compare(mid), 0) << i;
    ASSERT_LT(mid.Compare(made[i]), 0) << i;
  }
  EXPECT_LE(made.back().bytes().size(), 4u);  // grows as after [FE]: one byte per 255 appends
}

TEST(UniquePositionTest, RepeatedHalvingStaysStrictlyOrdered) {
  // Inserting again and again right after the same sibling: every new
  // position lies between its neighbours, however long positions get.
  const CUniquePosition first = P({0x01});
  CUniquePosition next = P({0x02});
  for (int i = 0; i < 200; ++i) {
    const CUniquePosition mid = CUniquePosition::Between(first, next, 2);
    ASSERT_LT(first.Compare(mid), 0) << i;
    ASSERT_LT(mid.Compare(next), 0) << i;
    next = mid;
  }
  // And before a first child, down towards MIN.
  CUniquePosition head = P({0x05});
  for (int i = 0; i < 200; ++i) {
    const CUniquePosition before = CUniquePosition::PositionBefore(head);
    ASSERT_LT(CUniquePosition::Min().Compare(before), 0) << i;
    ASSERT_LT(before.Compare(head), 0) << i;
    head = before;
  }
}

TEST(UniquePositionTest, HexRoundTripAcceptsEitherCase) {
  CUniquePosition p;
  ASSERT_TRUE(CUniquePosition::FromHex(u"FE01aB", p));
  EXPECT_EQ(p, P({0xFE, 0x01, 0xAB}));
  EXPECT_EQ(p.ToHex(), u"fe01ab");
  EXPECT_FALSE(CUniquePosition::FromHex(u"abc", p));
  EXPECT_FALSE(CUniquePosition::FromHex(u"zz", p));
}

}  // namespace
}  // namespace Sync
