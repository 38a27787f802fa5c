// tests/support/PixelBlocks.h — whether a picture taken at a device pixel
// ratio was painted at that resolution or enlarged from 1x, and how heavy
// and how close the letters of a line of text in it are.
#pragma once

#include <QImage>

#include <algorithm>
#include <vector>

namespace kx::testing {

// Aligned Ratio x Ratio blocks of Image that hold more than one colour: none
// when the picture was painted at 1x and enlarged.
inline int MixedBlocks(const QImage& Image, int Ratio) {
  int mixed = 0;
  for (int y = 0; y + Ratio <= Image.height(); y += Ratio)
    for (int x = 0; x + Ratio <= Image.width(); x += Ratio) {
      bool same = true;
      for (int dy = 0; dy < Ratio && same; ++dy)
        for (int dx = 0; dx < Ratio && same; ++dx) same = Image.pixel(x + dx, y + dy) == Image.pixel(x, y);
      mixed += same ? 0 : 1;
    }
  return mixed;
}

// The ink of a line of dark text on Background in Image: its darkness (the
// sum over its device pixels of how much darker than Background each is,
// black on white counting 1) and the widest run of device columns without
// ink between its first and last inked columns (a column is inked where a
// pixel is more than 96 levels darker than Background).
struct TextInk {
  double darkness = 0;
  int widestGap = 0;
};

inline TextInk InkOf(const QImage& Image, QRgb Background) {
  const int background = qGray(Background);
  TextInk ink;
  std::vector<bool> inked(size_t(Image.width()), false);
  for (int x = 0; x < Image.width(); ++x)
    for (int y = 0; y < Image.height(); ++y) {
      const int darker = background - qGray(Image.pixel(x, y));
      ink.darkness += std::max(0, darker) / 255.0;
      if (darker > 96) inked[size_t(x)] = true;
    }
  const auto first = std::find(inked.begin(), inked.end(), true);
  const auto last = std::find(inked.rbegin(), inked.rend(), true).base();
  int run = 0;
  for (auto column = first; column < last; ++column) {
    run = *column ? 0 : run + 1;
    ink.widestGap = std::max(ink.widestGap, run);
  }
  return ink;
}

}  // namespace kx::testing
