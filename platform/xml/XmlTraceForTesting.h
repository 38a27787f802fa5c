// platform/xml/XmlTraceForTesting.h — for tests and fuzz targets: a
// document as both readers of this folder see it, one line a node, so a
// test can show that the pull reader gives what the document model gives.
// Header only.
//
// A node's line is its kind, its name, its attributes and its value, in
// document order (an element's start and its end are two lines). Texts of
// blanks, tabs, CR and LF only are left out: the model drops them beside
// child elements, the pull reader never.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlPullReader.h"

namespace kx::platform {

namespace xml_trace_detail {

inline bool Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

inline void Add(std::vector<std::string>& out, char kind, std::string_view a, std::string_view b = {}) {
  out.push_back(std::string(1, kind) + std::string(a) + '\x01' + std::string(b));
}

}  // namespace xml_trace_detail

// Reads R to its end. Raises what R raises.
inline std::vector<std::string> PullTrace(XmlPullReader& R) {
  using xml_trace_detail::Add;
  std::vector<std::string> out;
  while (R.Read()) {
    switch (R.Kind()) {
      case XmlPullNode::StartElement: {
        std::string attributes;
        for (const auto& a : R.Attributes())
          attributes += std::string(a.Name) + "=" + std::string(a.Value) + '\x02';
        Add(out, '<', R.Name(), attributes);
        break;
      }
      case XmlPullNode::EndElement: Add(out, '>', R.Name()); break;
      case XmlPullNode::Text:
        if (!xml_trace_detail::Blank(R.Value())) Add(out, 't', R.Value());
        break;
      case XmlPullNode::CData: Add(out, 'c', R.Value()); break;
      case XmlPullNode::Comment: Add(out, '!', R.Value()); break;
      case XmlPullNode::ProcessingInstruction: Add(out, '?', R.Name(), R.Value()); break;
      case XmlPullNode::None: break;
    }
  }
  return out;
}

inline std::vector<std::string> PullTrace(std::string_view Bytes) {
  XmlPullReader r(Bytes);
  return PullTrace(r);
}

// The loaded document's nodes, from its first top-level node on.
inline std::vector<std::string> ModelTrace(const XmlDocument& Doc) {
  using xml_trace_detail::Add;
  std::vector<std::string> out;
  // Depth first without recursion: a stack of the elements still to close.
  std::vector<XmlNode> open;
  XmlNode n = Doc.FirstChild();
  while (n || !open.empty()) {
    if (!n) {
      Add(out, '>', ToUtf8(open.back().Name()));
      n = open.back().NextSibling();
      open.pop_back();
      continue;
    }
    switch (n.Kind()) {
      case XmlNodeKind::Element: {
        std::string attributes;
        for (const auto& a : n.AsElement().Attributes())
          attributes += ToUtf8(a.Name) + "=" + ToUtf8(a.Value) + '\x02';
        Add(out, '<', ToUtf8(n.Name()), attributes);
        open.push_back(n);
        n = n.AsElement().FirstChild();
        continue;
      }
      case XmlNodeKind::Text:
        if (!xml_trace_detail::Blank(ToUtf8(n.Text()))) Add(out, 't', ToUtf8(n.Text()));
        break;
      case XmlNodeKind::CData: Add(out, 'c', ToUtf8(n.Text())); break;
      case XmlNodeKind::Other:
        if (n.Name() == u"#comment") Add(out, '!', ToUtf8(n.Text()));
        else Add(out, '?', ToUtf8(n.Name()), ToUtf8(n.Text()));
        break;
    }
    n = n.NextSibling();
  }
  return out;
}

// Raises EDOMParseError as XmlDocument::Load does.
inline std::vector<std::string> ModelTrace(std::string_view Bytes) {
  return ModelTrace(XmlDocument::Load(Bytes));
}

}  // namespace kx::platform
