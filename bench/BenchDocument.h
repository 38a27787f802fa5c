// bench/BenchDocument.h — the document of the document benchmarks: one blob
// of pseudo-random bytes, read from its file or held in memory.
#pragma once

#include <cstdint>
#include <string>

#include "export/kxQueueManager_Record.h"
#include "platform/rtl/Text.h"

namespace kx::bench {

// A document with one blob "random.bin" of Bytes: with InMemory held in
// BlobData, else linked to BlobFile (which holds the same bytes).
inline TDocumentQueueRecord BlobDocument(const std::string& Bytes, const std::string& BlobFile,
                                         bool InMemory) {
  TDocumentQueueRecord q;
  q.Id = TIdType("BENCH");
  q.Subject = u"bench";
  TkxBlob blob;
  blob.BlobName = u"random.bin";
  blob.BlobSize = static_cast<int64_t>(Bytes.size());
  if (InMemory)
    blob.BlobData = ByteBuffer(Bytes.data(), Bytes.size());
  else
    blob.BlobLink = ToUtf16(BlobFile);
  q.Blobs = {blob};
  return q;
}

}  // namespace kx::bench
