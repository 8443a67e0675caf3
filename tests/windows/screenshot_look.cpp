/*
 * Counts the differently shaped blobs of ink in part of a picture, works out how many a text must
 * show to pass as real glyphs, and packs pictures into PNG bytes. A caller compares the count with
 * the threshold; repeats add to neither, so the two can be set against each other. Pixels lie in
 * one row-by-row RGB array, which the counter reads through Luma and the encoder copies directly.
 * No state is kept between calls.
 */
#include "screenshot_look.h"

#include <zlib.h>

#include <algorithm>
#include <set>
#include <utility>

namespace qvwin {

Picture::Picture(int w, int h, std::uint8_t grey)
    : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, grey) {}

// The weights add up to 1000, so white gives exactly 255; the colour (10, 60, 150) gives 55310 /
// 1000 = 55. Coordinates are not checked: the caller must keep them inside the picture.
int Picture::Luma(int x, int y) const {
  const std::uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
}

void Picture::Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

int DistinctInkShapes(const Picture& picture, Area area, Ink ink) {
  // Clipping comes first, so the edge test below also applies to the picture's own border, and
  // Luma is never asked for a pixel outside.
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, picture.width);
  area.bottom = std::min(area.bottom, picture.height);
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return 0;

  // 1: ink not yet grouped; 0: background or grouped.
  std::vector<std::uint8_t> is_ink(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int luma = picture.Luma(area.left + x, area.top + y);
      is_ink[static_cast<size_t>(y) * w + x] = (ink == Ink::kDark ? luma < kInkLuma : luma > kLightInkLuma) ? 1 : 0;
    }
  }

  std::set<std::string> shapes;
  std::vector<std::pair<int, int>> group, stack;
  for (int y0 = 0; y0 < h; ++y0) {
    for (int x0 = 0; x0 < w; ++x0) {
      if (!is_ink[static_cast<size_t>(y0) * w + x0]) continue;
      group.clear();
      stack.assign(1, {x0, y0});
      is_ink[static_cast<size_t>(y0) * w + x0] = 0;
      bool touches_edge = false;
      int min_x = x0, max_x = x0, min_y = y0, max_y = y0;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        group.emplace_back(x, y);
        // The fill goes on after an edge is met. Stopping early would leave the rest of the group
        // marked as ink, to be counted later as a shape of its own.
        touches_edge = touches_edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            std::uint8_t& n = is_ink[static_cast<size_t>(ny) * w + nx];
            if (!n) continue;
            // Cleared when pushed, not when popped, so a pixel with several ink neighbours enters
            // the stack once and the group size stays exact.
            n = 0;
            stack.emplace_back(nx, ny);
          }
        }
      }
      if (touches_edge || group.size() < 3) continue;
      // The shape: its size, then its mask row by row.
      const int gw = max_x - min_x + 1, gh = max_y - min_y + 1;
      // The size is part of the key because solid blocks of 2x3 and 3x2 pixels both have the mask
      // "######".
      std::string key = std::to_string(gw) + "x" + std::to_string(gh) + ":";
      std::string mask(static_cast<size_t>(gw) * gh, '.');
      for (const auto& [x, y] : group) mask[static_cast<size_t>(y - min_y) * gw + (x - min_x)] = '#';
      shapes.insert(key + mask);
    }
  }
  return static_cast<int>(shapes.size());
}

namespace {

// At most how many separate pieces a printable ASCII character draws in.
int AsciiPieces(char16_t c) {
  // These must be upper bounds: a number too low would let boxes beside ASCII text reach the
  // threshold.
  switch (c) {
    case u'%':
      return 3;
    case u'i': case u'j': case u':': case u';': case u'=': case u'"': case u'!': case u'?':
      return 2;
    default:
      return 1;
  }
}

}  // namespace

int InkShapesNeeded(std::u16string_view text) {
  std::set<char16_t> ascii, other;
  for (const char16_t c : text) {
    if (c > 0x20 && c < 0x7F) {
      ascii.insert(c);
    } else if (c > 0x7F && c != 0x3000 && c != 0xA0) {
      other.insert(c);
    }
  }
  if (other.empty()) return 0;
  int ascii_shapes = 0;
  for (const char16_t c : ascii) ascii_shapes += AsciiPieces(c);
  // Missing glyphs: one shape, on top of the ASCII ones. Real glyphs at
  // dialog sizes draw most characters in one or two pieces; a third of them
  // as shapes of their own is a safe floor.
  return ascii_shapes + 1 + std::max(1, static_cast<int>(other.size()) / 3);
}

namespace {

void PutBigEndian(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers the type and the data. A chunk without
// data therefore takes 12 bytes.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  PutBigEndian(out, static_cast<std::uint32_t>(
                        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string EncodePng(const Picture& picture) {
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(picture.width));
  PutBigEndian(header, static_cast<std::uint32_t>(picture.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace

  const size_t stride = static_cast<size_t>(picture.width) * 3;
  std::string raw;
  raw.reserve((stride + 1) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    // Each row needs this byte in front, so a 3x2 picture gives 2 * (1 + 9) = 20 bytes before
    // packing.
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(&picture.rgb[stride * y]), stride);
  }
  // Holds the worst-case size on the way in and the real packed size after compress2, hence the
  // resize below. If packing fails, the caller gets an empty string.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace qvwin
