// A look at screenshots of the crash dialog, as a person would look at them:
// is a text drawn in real glyphs, or as a row of empty boxes (or not at all)
// because the display has no font for its script?
//
// A text without a font shows every missing character as the same shape (the
// font's "missing glyph" box) or as nothing. Real glyphs of different
// characters differ. So the look counts the distinct ink shapes in the area
// of a text and asks for more than missing glyphs could ever give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvwin {

// 24-bit pixels, top row first, red-green-blue.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3

  Picture() = default;
  Picture(int w, int h, std::uint8_t grey);
  // 0 (black) .. 255 (white).
  int Luma(int x, int y) const;
  void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);
};

// Half-open: [left, right) x [top, bottom).
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Ink: pixels darker than this. Dialog texts are black on a light face; the
// controls' grey edge shades (3D shadows) are lighter.
inline constexpr int kInkLuma = 100;
// Light ink (the caption's title, light on its blue): pixels lighter than this.
inline constexpr int kLightInkLuma = 150;

enum class Ink { kDark, kLight };

// The number of distinct shapes among the connected (8-neighbour) groups of
// ink pixels inside `area` (clipped to the picture). Groups that touch the
// area's edge (control borders, cut-off parts) and specks under three pixels
// (focus-rectangle dots) do not count. Two groups are the same shape when
// their ink masks are equal pixel for pixel.
int DistinctInkShapes(const Picture& picture, Area area, Ink ink = Ink::kDark);

// How many distinct shapes `text` must show to be drawn in real glyphs. When
// missing glyphs all look alike (one box shape, or nothing), the text can show
// at most one shape for them plus the pieces of its distinct ASCII characters
// (which every font has): the answer is more than that, and grows with the
// number of distinct characters outside ASCII. 0 for a text with none.
int InkShapesNeeded(std::u16string_view text);

// The picture as a PNG file (8-bit RGB, no interlace).
std::string EncodePng(const Picture& picture);

}  // namespace qvwin
