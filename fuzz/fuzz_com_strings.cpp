// Com strings from outside (the tagged message protocol's answers): parsed
// both ways, the type and the lookups, and the memory the parsed values hold
// (at most twice their bytes plus 64 KiB); and the block-by-block
// completeness test of the receive over a split of the same bytes into
// blocks, which must end the answer where the test of the whole text does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "environment/kxComTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const AnsiString text(reinterpret_cast<const char*>(data + 1), size - 1);
  AnsiString type;
  TComResExt records;
  if (TkxComTools::ParseComAnswer(text, type, records, true)) {
    // Heap bytes only: a short value lives inside its record.
    size_t size = 0, held = 0;
    for (const TComPart& p : records) {
      size += p.Value.size();
      if (p.Value.capacity() > std::string().capacity()) held += p.Value.capacity();
    }
    if (held > 2 * size + 65536) std::abort();
    for (const TComPart& p : records) {
      // Every record is found by the name it came with.
      if (!TkxComTools::ComParamExists(records, p.OrgParam)) std::abort();
      TkxComTools::GetComParamSize(records, p.OrgParam);
      TkxComTools::GetComParamExt(records, p.Value.substr(0, 16), "d");
    }
    TkxComTools::GetFreeComParam(records);
  }
  if (TkxComTools::ParseComAnswer(text, type, records, false)) {
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i].Param != std::to_string(i)) std::abort();
  }
  TkxComTools::GetComType(text);
  TComRes raw{text};
  TkxComTools::GetComListParamExt(raw, text.substr(0, 8), "d");

  // The split: block lengths from the first byte's bits. The receive takes
  // the bytes up to the first zero and stops at the shortest complete text,
  // wherever the blocks end: the block-by-block test must find exactly that
  // text, which the whole-text test finds one ">" at a time.
  const std::string stream = text.substr(0, text.find('\0'));
  size_t expected = std::string::npos;
  for (size_t gt = stream.find('>'); gt != std::string::npos && expected == std::string::npos;
       gt = stream.find('>', gt + 1))
    if (TkxComTools::detail::IsCompleteAnswer(std::string_view(stream).substr(0, gt + 1))) expected = gt + 1;
  TkxComTools::detail::AnswerCompleteness complete;
  std::string received;
  size_t found = std::string::npos;
  size_t step = data[0] % 13 + 1;
  while (received.size() < stream.size() && found == std::string::npos) {
    const size_t from = received.size();
    received.append(stream, from, step);
    step = step * 7 % 29 + 1;
    found = complete.Add(received, from);
  }
  if (found != expected) std::abort();
  return 0;
}
