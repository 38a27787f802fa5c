// tests/support/GreyCanvasFixture.h — a test of what paints on a canvas
// (platform/ui/Canvas.h): the Qt application made, and canvases filled grey
// beforehand, so that every pixel the painter left alone shows. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/rtl/Graphics.h"
#include "platform/ui/Canvas.h"
#include "tests/support/QtTestApplication.h"

namespace kx::testing {

class GreyCanvasTest : public ::testing::Test {
 protected:
  // The colour of a pixel nothing painted on.
  static constexpr TColor kGrey = RGB(0x77, 0x77, 0x77);

  void SetUp() override { QtTestApplication(); }

  // A canvas of w × h pixels, all grey.
  static std::unique_ptr<kx::platform::ui::TCanvas> Canvas(int32_t w, int32_t h) {
    auto canvas = std::make_unique<kx::platform::ui::TCanvas>(w, h);
    canvas->Brush.Color = kGrey;
    canvas->FillRect(TRect(0, 0, w, h));
    return canvas;
  }
};

}  // namespace kx::testing
