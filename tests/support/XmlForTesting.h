// tests/support/XmlForTesting.h — what tests expect of every XML text the
// system writes.
#pragma once

#include <string>

namespace kx::testing {

// The start of every XML text the system writes: the declaration and the
// line break after it.
inline const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

}  // namespace kx::testing
