// tests/support/PixelBlocks.h — whether a picture taken at a device pixel
// ratio was painted at that resolution or enlarged from 1x.
#pragma once

#include <QImage>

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

}  // namespace kx::testing
