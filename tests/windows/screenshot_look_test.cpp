// The look at crash-dialog screenshots: rows of boxes, nothing at all and
// real glyphs told apart; the PNG files it keeps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screenshot_look.h"

namespace {

using qvwin::Area;
using qvwin::Picture;

constexpr std::uint8_t kFace = 240;  // the dialog's light face

// Ink from a little drawing: '#' is black, anything else left as it is.
void Draw(Picture& p, int left, int top, const std::vector<std::string>& rows) {
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x] == '#') p.Set(left + static_cast<int>(x), top + static_cast<int>(y), 0, 0, 0);
    }
  }
}

// The missing-glyph box: an empty frame, as every font without the character draws it.
const std::vector<std::string> kBox = {
    "#######", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#######",
};

// A row of `count` boxes, one per character, as a text without its font shows.
Picture RowOfBoxes(int count) {
  Picture p(12 + 10 * count, 20, kFace);
  for (int i = 0; i < count; ++i) Draw(p, 6 + 10 * i, 5, kBox);
  return p;
}

// A few glyph-like shapes that differ from each other.
const std::vector<std::vector<std::string>> kGlyphs = {
    {"#######", "...#...", "...#...", "#######", "...#...", "..#.#..", ".#...#."},
    {"#.#.###", "#.#...#", "#######", "#.#.#..", "#.#.###"},
    {"..#..", "#####", "..#..", ".#.#.", "#...#"},
    {"####", "#..#", "####", "#..#", "####"},
    {"#...", "#...", "####"},
    {".#.", "###", ".#."},
};

Picture RowOfGlyphs() {
  Picture p(100, 20, kFace);
  int x = 3;
  for (const auto& g : kGlyphs) {
    Draw(p, x, 5, g);
    x += static_cast<int>(g[0].size()) + 3;
  }
  return p;
}

TEST(ScreenshotLookTest, BoxesAndBlanksShowTooFewShapesForAnyTextOutsideAscii) {
  // The dialog's own texts, and some with ASCII in them.
  const std::u16string texts[] = {
      u"\u5173\u95ed",                                        // close
      u"\u8be6\u7ec6\u4fe1\u606f >>",                         // details >>
      u"Qovaro\u6d4f\u89c8\u5668 - \u95ee\u9898\u62a5\u544a",  // the title
      u"\u7a0b\u5e8f\u9047\u5230\u4e86\u610f\u5916\u95ee\u9898\uff0c\u6211\u4eec\u6df1\u8868\u6b49\u610f\u3002",
  };
  const Picture blank(100, 20, kFace);
  for (const std::u16string& text : texts) {
    const int needed = qvwin::InkShapesNeeded(text);
    const Picture boxes = RowOfBoxes(static_cast<int>(text.size()));
    EXPECT_LT(qvwin::DistinctInkShapes(boxes, {0, 0, boxes.width, boxes.height}), needed);
    EXPECT_LT(qvwin::DistinctInkShapes(blank, {0, 0, blank.width, blank.height}), needed);
  }
  EXPECT_EQ(qvwin::DistinctInkShapes(RowOfBoxes(17), {0, 0, 12 + 170, 20}), 1);
  // Boxes beside ASCII that the font does have: "details >>" as four boxes and ">>".
  Picture mixed(12 + 10 * 7, 20, kFace);
  for (int i = 0; i < 4; ++i) Draw(mixed, 6 + 10 * i, 5, kBox);
  const std::vector<std::string> greater = {"#....", ".##..", "...##", ".##..", "#...."};
  Draw(mixed, 6 + 10 * 5, 7, greater);
  Draw(mixed, 6 + 10 * 6, 7, greater);
  EXPECT_EQ(qvwin::DistinctInkShapes(mixed, {0, 0, mixed.width, mixed.height}), 2);
  EXPECT_LT(2, qvwin::InkShapesNeeded(texts[1]));
  // Six distinct shapes pass for a two-character text.
  const Picture glyphs = RowOfGlyphs();
  EXPECT_GE(qvwin::DistinctInkShapes(glyphs, {0, 0, glyphs.width, glyphs.height}), qvwin::InkShapesNeeded(texts[0]));
}

TEST(ScreenshotLookTest, CountsEachDistinctShapeOnce) {
  Picture p = RowOfGlyphs();
  EXPECT_EQ(qvwin::DistinctInkShapes(p, {0, 0, p.width, p.height}), static_cast<int>(kGlyphs.size()));
  // The same shapes again, further right, add nothing.
  Picture twice(200, 20, kFace);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t v = p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      twice.Set(x, y, v, v, v);
      twice.Set(x + 100, y, v, v, v);
    }
  }
  EXPECT_EQ(qvwin::DistinctInkShapes(twice, {0, 0, 200, 20}), static_cast<int>(kGlyphs.size()));
  // Boxes beside them count as one more shape.
  Draw(twice, 150, 5, kBox);
  Draw(twice, 160, 5, kBox);
  EXPECT_EQ(qvwin::DistinctInkShapes(twice, {0, 0, 200, 20}), static_cast<int>(kGlyphs.size()) + 1);
}

TEST(ScreenshotLookTest, BordersCutShapesSpecksAndLightGreysDoNotCount) {
  struct Case {
    const char* what;
    int left, top;  // where the drawing goes
    std::vector<std::string> drawing;
    Area area;
    int shapes;
  };
  const Case cases[] = {
      {"a frame around the area (a control's border)", 0, 0,
       {"##########", "#........#", "#..###...#", "#........#", "##########"}, {0, 0, 10, 5}, 1},
      {"a shape the area cuts", 0, 0, {"....###", "....#.#", "....###"}, {0, 0, 5, 3}, 0},
      {"focus-rectangle dots", 2, 2, {"#.#.#.#", ".......", "#.....#", ".......", "#.#.#.#"}, {0, 0, 20, 12}, 0},
      {"two-pixel specks", 2, 2, {"##..#.", "....#.", "......"}, {0, 0, 20, 12}, 0},
      {"three pixels make a shape", 2, 2, {"##", ".#"}, {0, 0, 20, 12}, 1},
      {"the area outside the picture is clipped", 5, 5, {"###", "#.#", "###"}, {-5, -5, 50, 50}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture p(20, 12, kFace);
    Draw(p, c.left, c.top, c.drawing);
    EXPECT_EQ(qvwin::DistinctInkShapes(p, c.area), c.shapes);
  }
  // Light ink: a title on the caption's blue.
  Picture caption(20, 12, 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) caption.Set(x, y, 10, 60, 150);
  }
  for (int x = 3; x < 8; ++x) caption.Set(x, 5, 230, 230, 230);
  for (int x = 10; x < 12; ++x) caption.Set(x, 4, 230, 230, 230), caption.Set(x, 5, 230, 230, 230);
  EXPECT_EQ(qvwin::DistinctInkShapes(caption, {0, 0, 20, 12}, qvwin::Ink::kLight), 2);
  EXPECT_EQ(qvwin::DistinctInkShapes(caption, {0, 0, 20, 12}), 0);  // the blue is one shape touching the edge

  // A shadow grey is no ink; black on it is.
  Picture grey(10, 10, kFace);
  for (int x = 2; x < 6; ++x) grey.Set(x, 4, 160, 160, 160);
  EXPECT_EQ(qvwin::DistinctInkShapes(grey, {0, 0, 10, 10}), 0);
  for (int x = 2; x < 6; ++x) grey.Set(x, 4, 20, 20, 20);
  EXPECT_EQ(qvwin::DistinctInkShapes(grey, {0, 0, 10, 10}), 1);
}

TEST(ScreenshotLookTest, ShapesNeededGrowWithTheCharactersOutsideAscii) {
  const struct {
    std::u16string text;
    int needed;
  } cases[] = {
      {u"", 0},
      {u"qovaro.exe_report.txt", 0},  // ASCII only: nothing to look for
      {u"\u5173", 2},
      {u"\u5173\u95ed", 2},
      {u"\u5173\u95ed\u5173\u95ed", 2},             // repeats count once
      {u"\u53d1\u9001\u95ee\u9898\u62a5\u544a", 3},  // six characters: a third of them, and the box
      {u"\u8be6\u7ec6\u4fe1\u606f >>", 1 + 1 + 1},  // ">" is one piece
      {u"\u5173 i%", 2 + 3 + 1 + 1},                // "i" two pieces, "%" three
      {u"\u5173\u3000\u95ed\u00a0", 2},            // wide and no-break spaces draw nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvwin::InkShapesNeeded(c.text), c.needed) << std::string(c.text.begin(), c.text.end());
  }
}

std::uint32_t BigEndianAt(const std::string& s, size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3]));
}

TEST(ScreenshotLookTest, PngHoldsThePixels) {
  Picture p(3, 2, kFace);
  p.Set(0, 0, 255, 0, 0);
  p.Set(2, 1, 1, 2, 3);
  const std::string png = qvwin::EncodePng(p);
  ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  // Walk the chunks: each one's CRC holds; IHDR, IDAT, IEND in that order.
  std::vector<std::string> types;
  std::string header, data;
  for (size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndianAt(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::string body = png.substr(at + 4, 4 + length);
    EXPECT_EQ(BigEndianAt(png, at + 8 + length),
              crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())))
        << type;
    types.push_back(type);
    if (type == "IHDR") header = body.substr(4);
    if (type == "IDAT") data += body.substr(4);
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  ASSERT_EQ(header.size(), 13u);
  EXPECT_EQ(BigEndianAt(header, 0), 3u);
  EXPECT_EQ(BigEndianAt(header, 4), 2u);
  EXPECT_EQ(header.substr(8), std::string("\x08\x02\x00\x00\x00", 5));

  std::string raw(2 * (1 + 3 * 3), '\xEE');
  uLongf raw_size = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size())),
            Z_OK);
  const std::string expected = std::string("\x00\xFF\x00\x00\xF0\xF0\xF0\xF0\xF0\xF0", 10) +
                               std::string("\x00\xF0\xF0\xF0\xF0\xF0\xF0\x01\x02\x03", 10);
  EXPECT_EQ(raw, expected);
}

}  // namespace
