#include "environment/kxComTools.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/net/ProgressWindow.h"
#include "platform/net/TcpClient.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LargeBuffer.h"
#include "platform/rtl/Trim.h"
#include "platform/zlib/Zlib.h"
#include "system/internal/kxBase64.h"
#include "system/kxBase64.h"
#include "system/kxFiles_Contents.h"
#include "text/kxConversion.h"
#include "text/kxStrings_PlaceHolders.h"

namespace TkxComTools {
namespace {

constexpr size_t kBlock = 10000;
constexpr size_t kAnswerCap = size_t{1} << 30;
constexpr char kProbe[] = "<ALIVE><></ALIVE>";
// What a window of ConWait (sending) or of the answer, once begun, must
// move, else the exchange fails. The answer's window lasts ResWait but at
// least kLeastAnswerWindowMs, so that a short answer whose pauses stay under
// ResWait comes whole at small waits too.
constexpr size_t kProgressBytes = 4096;
constexpr uint32_t kLeastAnswerWindowMs = 5000;

std::atomic<size_t> g_answerCap{0};  // 0: kAnswerCap

// Answer texts kept between exchanges, so that an answer of some 100 KB
// neither regrows its text nor lands on fresh pages at every call. A few
// are kept, each of at most kKeptAnswerBytes; a larger one is given back.
constexpr size_t kKeptAnswers = 4;
constexpr size_t kKeptAnswerBytes = size_t{1} << 20;

// Set once the kept texts are gone (plain data, never destroyed): an
// exchange that ends after that, during the process's exit, keeps nothing.
std::atomic<bool> g_answerBuffersGone{false};

class AnswerBuffers {
 public:
  ~AnswerBuffers() { g_answerBuffersGone.store(true); }
  std::string Take() {
    if (g_answerBuffersGone.load()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) return {};
    std::string text = std::move(kept_.back());
    kept_.pop_back();
    return text;
  }
  void Give(std::string&& Text) noexcept {
    if (Text.capacity() > kKeptAnswerBytes || g_answerBuffersGone.load()) return;
    Text.clear();
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kept_.size() < kKeptAnswers) kept_.push_back(std::move(Text));
    } catch (...) {
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> kept_;
};

// Function-local: made on first use.
AnswerBuffers& KeptAnswerBuffers() {
  static AnswerBuffers buffers;
  return buffers;
}

// One exchange's answer text, in a kept buffer while it lives.
struct KeptAnswer {
  KeptAnswer() : text(KeptAnswerBuffers().Take()) {}
  ~KeptAnswer() { KeptAnswerBuffers().Give(std::move(text)); }
  KeptAnswer(const KeptAnswer&) = delete;
  KeptAnswer& operator=(const KeptAnswer&) = delete;
  std::string text;
};

size_t AnswerCap() {
  const size_t cap = g_answerCap.load();
  return cap != 0 ? cap : kAnswerCap;
}

// The content size that a compressed string declares in its first four
// bytes, inflated alone; 0 when the stream does not give four bytes (the
// decompression then says why).
uint64_t DeclaredSize(std::string_view Compressed) {
  kx::platform::zlib::Inflater z;
  if (!z.IsOpen()) return 0;
  unsigned char count[4];
  size_t have = 0;
  while (have < sizeof count) {
    size_t made = 0;
    const auto rc = z.Step(Compressed, reinterpret_cast<char*>(count) + have, sizeof count - have, made);
    have += made;
    if (rc != kx::platform::zlib::Result::Ok) break;
  }
  if (have < sizeof count) return 0;
  return uint64_t{count[0]} | uint64_t{count[1]} << 8 | uint64_t{count[2]} << 16 |
         uint64_t{count[3]} << 24;
}

// The memory a text holds beside its record: its room, unless it is short
// enough to live inside the record.
size_t HeldBytes(const std::string& Text) {
  static const size_t inside = std::string().capacity();
  return Text.capacity() > inside ? Text.capacity() : 0;
}

AnsiString Upper(std::string_view Text) { return ToUtf8(UpperText(ToUtf16(Text))); }
AnsiString Lower(std::string_view Text) { return ToUtf8(LowerText(ToUtf16(Text))); }

// The text before the first "=" and the text after it; without "=" an empty
// name and the whole text.
std::pair<std::string_view, std::string_view> NameAndValue(std::string_view Part) {
  const size_t eq = Part.find('=');
  if (eq == std::string_view::npos) return {std::string_view(), Part};
  return {Part.substr(0, eq), Part.substr(eq + 1)};
}

bool NumericHost(const UnicodeString& Server) {
  const size_t dot = Server.find(u'.');
  return TkxConversion::StrToInt(Server.substr(0, dot), -1) > 0;
}

// Connects, sends and receives. Raises on resolution, connect and socket
// errors; answers whether the receive succeeded. A peer is held to its
// progress, not to a deadline: a long answer that keeps coming is read
// however long it takes, a trickle is ended.
bool Exchange(const UnicodeString& Server, int32_t Port, int32_t ConWait, int32_t ResWait,
              const AnsiString& Quest, AnsiString& Answer) {
  using kx::platform::net::ProgressWindow;
  Answer.clear();
  kx::platform::net::TcpClient client;
  client.Connect(ToUtf8(Server), Port, NumericHost(Server), ConWait);
  ProgressWindow sending(static_cast<uint32_t>(std::max(ConWait, 0)), kProgressBytes);
  for (size_t sent = 0; sent < Quest.size();) {
    const size_t n = client.Send(Quest.data() + sent, std::min(kBlock, Quest.size() - sent));
    if (n == 0) break;
    sent += n;
    sending.Add(n);
    if (sent < Quest.size() && sending.Expired()) return false;
  }
  const size_t cap = AnswerCap();
  const int32_t wait = std::max(ResWait, 0);
  const uint32_t windowMs = std::max(static_cast<uint32_t>(wait), kLeastAnswerWindowMs);
  ProgressWindow answering;  // from the first byte on
  bool begun = false;
  detail::AnswerCompleteness complete;
  for (;;) {
    if (!client.WaitForData(wait)) {
      // A whole ResWait without data: the answer is what came.
      if (Answer.empty() || Answer.back() != '>') Answer.clear();
      break;
    }
    // Each block is read straight into the answer.
    const size_t from = Answer.size();
    Answer.resize(from + kBlock);
    size_t n = 0;
    try {
      n = client.Receive(Answer.data() + from, kBlock);
    } catch (...) {
      Answer.resize(from);
      throw;
    }
    Answer.resize(from + n);
    if (n == 0) break;
    // Bytes after a window that fell short: the peer is too slow, and what
    // came is no answer, whatever it ends with.
    if (answering.Expired()) {
      Answer.clear();
      return false;
    }
    // A zero byte ends the answer: nothing from it on is kept, in this
    // block or a later one. The answer ends as well with the byte that
    // completes its closing tag, wherever the block ends.
    const void* zero = std::memchr(Answer.data() + from, '\0', n);
    if (zero != nullptr) Answer.resize(static_cast<const char*>(zero) - Answer.data());
    const size_t whole = complete.Add(Answer, from);
    if (whole != std::string::npos) Answer.resize(whole);
    if (Answer.size() > cap || (whole == std::string::npos && zero != nullptr)) {
      Answer.clear();
      return false;
    }
    if (whole != std::string::npos) return true;
    if (!std::exchange(begun, true)) answering = ProgressWindow(windowMs, kProgressBytes);
    answering.Add(n);
  }
  return !Answer.empty() && Answer.back() == '>';
}

// An exchange whose answer is parsed; comres is left empty when it fails.
bool AskAndParse(const UnicodeString& Server, int32_t Port, int32_t ConWait, int32_t ResWait,
                 const AnsiString& Quest, AnsiString& ComTyp, TComResExt& comres) {
  KeptAnswer answer;
  return Exchange(Server, Port, ConWait, ResWait, Quest, answer.text) &&
         ParseComAnswer(answer.text, ComTyp, comres, true);
}

}  // namespace

namespace detail {

void SetAnswerCapForTesting(size_t Bytes) { g_answerCap = Bytes; }

namespace {

// Whether Text ends with "</" + Type + ">". Compared from the end: what
// matches before the ">" holds no ">" (Type holds none), so the matches
// tried at the ">" of an answer never overlap, and a block costs its size.
bool EndsWithClosingTag(std::string_view Text, std::string_view Type) {
  if (Text.size() < Type.size() + 3 || Text.back() != '>') return false;
  const char* at = Text.data() + Text.size() - 1;
  for (size_t i = Type.size(); i > 0; --i)
    if (*--at != Type[i - 1]) return false;
  return *--at == '/' && *--at == '<';
}

// The text between the first character and the first ">".
std::string_view TypeOf(std::string_view Text, size_t FirstGt) {
  return FirstGt == 0 ? std::string_view() : Text.substr(1, FirstGt - 1);
}

}  // namespace

bool IsCompleteAnswer(std::string_view Text) {
  const size_t firstGt = Text.find('>');
  return firstGt != std::string_view::npos && EndsWithClosingTag(Text, TypeOf(Text, firstGt));
}

size_t AnswerCompleteness::Add(std::string_view Text, size_t From) {
  if (firstGt_ == std::string_view::npos) {
    firstGt_ = Text.find('>', From);
    if (firstGt_ == std::string_view::npos) return std::string_view::npos;
    // The first ">" ends the type: a text up to it is shorter than the
    // closing tag.
    From = firstGt_ + 1;
  }
  const std::string_view type = TypeOf(Text, firstGt_);
  for (size_t gt = Text.find('>', From); gt != std::string_view::npos; gt = Text.find('>', gt + 1))
    if (EndsWithClosingTag(Text.substr(0, gt + 1), type)) return gt + 1;
  return std::string_view::npos;
}

}  // namespace detail

bool AddComParam(const AnsiString& Param, const AnsiString& Value, TComRes& ComList) {
  try {
    ComList.push_back(Param + "=" + Value);
    return true;
  } catch (...) {
    return false;
  }
}

bool AddObjectContentComParam(const AnsiString& filename, const AnsiString& content,
                              TComRes& ComList) {
  try {
    const size_t dot = filename.rfind('.');
    AnsiString extension;
    if (dot != std::string::npos && filename.find_first_of("\\/:", dot) == std::string::npos)
      extension = Lower(std::string_view(filename).substr(dot + 1));
    ComList.push_back("obj(" + extension + ")=" + content);
    return true;
  } catch (...) {
    return false;
  }
}

bool AddObjectComParam(const AnsiString& filename, TComRes& ComList) {
  try {
    AnsiString content;
    if (!TkxFiles::LoadFileToString(ToUtf16(filename), content)) return false;
    return AddObjectContentComParam(filename, content, ComList);
  } catch (...) {
    return false;
  }
}

AnsiString BuiltComString(const AnsiString& ComTyp, bool encode, bool compress, TComRes& ComList) {
  try {
    if (compress) encode = true;
    AnsiString body;
    for (AnsiString& part : ComList) {
      if (compress) part = TkxStrings::CompressString(part);
      if (encode) part = TkxBase64::StrToBase64(part, false);
      body += "<" + part + ">";
    }
    return "<" + ComTyp + ">" + (encode ? "<enc=mime>" : "<enc=none>") +
           (compress ? "<comp=true>" : "<comp=false>") + body + "</" + ComTyp + ">";
  } catch (...) {
    return {};
  }
}

bool ParseComAnswer(const AnsiString& Request, AnsiString& ComTyp, TComResExt& ComList,
                    bool ParseParVal) {
  try {
    ComList.clear();
    const std::string_view text(Request);
    std::vector<std::string_view> tags;
    size_t pos = 0;
    // Once no "<" is left, none is looked for again: a tail of ">" costs
    // its length, not its length for each ">".
    bool ltLeft = true;
    while (text.find('>', pos) != std::string_view::npos) {
      const size_t lt = ltLeft ? text.find('<', pos) : std::string_view::npos;
      if (lt != std::string_view::npos)
        pos = lt + 1;
      else
        ltLeft = false;
      const size_t gt = text.find('>', pos);
      if (gt == std::string_view::npos) break;
      if (gt > pos) tags.push_back(text.substr(pos, gt - pos));
      pos = gt + 1;
    }
    if (tags.size() < 2) return false;
    if (Upper(tags.back()) != "/" + Upper(tags.front())) return false;
    ComTyp = Upper(tags.front());
    std::vector<std::string_view> parts(tags.begin() + 1, tags.end() - 1);

    if (!ParseParVal) {
      for (size_t i = 0; i < parts.size(); ++i)
        ComList.push_back({std::to_string(i), "", AnsiString(parts[i])});
      return true;
    }
    bool encoded = false, compressed = false, haveEnc = false, haveComp = false;
    // The marks found are dropped and the other parts moved up in one pass,
    // however many marks an answer repeats.
    size_t kept = 0, at = 0;
    for (; at < parts.size() && !(haveEnc && haveComp); ++at) {
      const auto [name, value] = NameAndValue(parts[at]);
      // Only short texts can be marks (four characters of at most four bytes
      // each), so a large part is never case-mapped here.
      const AnsiString lowered = name.size() <= 16 ? Lower(name) : AnsiString();
      if (lowered == "comp") {
        compressed = TkxConversion::StrToBool(LowerText(ToUtf16(value)));
        haveComp = true;
      } else if (lowered == "enc") {
        encoded = value.size() <= 16 && Lower(value) == "mime";
        haveEnc = true;
      } else {
        parts[kept++] = parts[at];
      }
    }
    for (; at < parts.size(); ++at) parts[kept++] = parts[at];
    parts.resize(kept);
    // What the records hold may not pass the cap: the records themselves
    // and the room of their texts. A compressed part is refused by the size
    // it declares, before it is inflated.
    uint64_t budget = AnswerCap();
    const auto fits = [&budget](uint64_t Bytes) {
      if (Bytes > budget) throw EZDecompressionError(u"the decoded text is too large");
    };
    const auto take = [&](uint64_t Bytes) {
      fits(Bytes);
      budget -= Bytes;
    };
    take(uint64_t{parts.size()} * sizeof(TComPart));
    ComList.reserve(parts.size());
    for (std::string_view part : parts) {
      TComPart record;
      if (!encoded && !compressed) {
        // A plain part: name and value are taken from the answer as they are.
        const auto [name, value] = NameAndValue(part);
        record.OrgParam.assign(name);
        record.Value.assign(value);
      } else {
        // Decoded straight from the answer, and the value kept in the decoded
        // text: a file part of 100 MB is not copied again.
        AnsiString decoded;
        if (encoded) {
          kx::platform::ReserveLarge(decoded, 3 * ((part.size() + 3) / 4));
          kxInternal::Base64Decoder decoder;
          decoder.Update(part, decoded);
          decoder.Finish(decoded);
        } else {
          decoded.assign(part);
        }
        if (compressed) {
          fits(DeclaredSize(decoded));
          decoded = TkxStrings::DecompressString(decoded);
        }
        const size_t eq = decoded.find('=');
        if (eq != std::string::npos) {
          record.OrgParam = decoded.substr(0, eq);
          decoded.erase(0, eq + 1);
        }
        record.Value = std::move(decoded);
        // Room left by a long name or by characters the decoder skipped is
        // given back.
        if (record.Value.capacity() - record.Value.size() > record.Value.size() / 8 + 64)
          record.Value.shrink_to_fit();
      }
      record.Param = Upper(record.OrgParam);
      take(HeldBytes(record.Param) + HeldBytes(record.OrgParam) + HeldBytes(record.Value));
      ComList.push_back(std::move(record));
    }
    return true;
  } catch (...) {
    ComList.clear();
    return false;
  }
}

AnsiString GetComType(const AnsiString& Request) {
  try {
    std::string_view text(Request);
    const size_t lt = text.find('<');
    if (lt != std::string_view::npos) text.remove_prefix(lt + 1);
    const size_t gt = text.find('>');
    text = gt == std::string_view::npos ? std::string_view() : text.substr(0, gt);
    return Upper(TrimBlanks(text));
  } catch (...) {
    return {};
  }
}

int32_t GetComParamId(const TComResExt& ComList, const AnsiString& Param) {
  try {
    const AnsiString wanted = Upper(Param);
    for (size_t i = 0; i < ComList.size(); ++i)
      if (ComList[i].Param == wanted) return static_cast<int32_t>(i);
  } catch (...) {
  }
  return -1;
}

bool ComParamExists(const TComResExt& ComList, const AnsiString& Param) {
  try {
    const AnsiString wanted = Upper(Param);
    for (const TComPart& p : ComList)
      if (Upper(p.Param) == wanted) return true;
  } catch (...) {
  }
  return false;
}

AnsiString GetComParam(const TComResExt& ComList, const AnsiString& Param) {
  return GetComParamExt(ComList, Param, AnsiString());
}

AnsiString GetComParamExt(const TComResExt& ComList, const AnsiString& Param,
                          const AnsiString& Default) {
  const int32_t at = GetComParamId(ComList, Param);
  return at < 0 ? Default : ComList[static_cast<size_t>(at)].Value;
}

uint32_t GetComParamSize(const TComResExt& ComList, const AnsiString& Param) {
  const int32_t at = GetComParamId(ComList, Param);
  return at < 0 ? 0 : static_cast<uint32_t>(ComList[static_cast<size_t>(at)].Value.size());
}

int32_t GetFreeComParam(const TComResExt& ComList) {
  for (size_t i = 0; i < ComList.size(); ++i)
    if (ComList[i].Param.empty()) return static_cast<int32_t>(i);
  return -1;
}

AnsiString GetComListParamExt(const TComRes& ComList, const AnsiString& Param,
                              const AnsiString& Default) {
  try {
    const AnsiString wanted = Upper(Param);
    for (const AnsiString& text : ComList) {
      const auto [name, value] = NameAndValue(text);
      if (name == wanted) return AnsiString(value);
    }
  } catch (...) {
  }
  return Default;
}

bool AskServer(const UnicodeString& Server, int32_t Port, int32_t ConWait, int32_t ResWait,
               const AnsiString& Quest, AnsiString& ComTyp, TComResExt& comres) {
  bool ok = false;
  try {
    ok = AskAndParse(Server, Port, ConWait, ResWait, Quest, ComTyp, comres);
  } catch (...) {
    ok = false;
  }
  if (!ok) comres.clear();
  return ok;
}

bool AskServer(const UnicodeString& Server, int32_t Port, int32_t ConWait, int32_t ResWait,
               const AnsiString& Quest, AnsiString& ComText) {
  try {
    KeptAnswer answer;
    const bool ok = Exchange(Server, Port, ConWait, ResWait, Quest, answer.text);
    // An answer too large to be kept is handed over, not copied.
    if (answer.text.capacity() > kKeptAnswerBytes)
      ComText.swap(answer.text);
    else
      ComText.assign(answer.text);
    return ok;
  } catch (...) {
    ComText.clear();
    return false;
  }
}

bool AskServer(TServerList& ServerList, int32_t ConWait, int32_t ResWait, const AnsiString& Quest,
               AnsiString& ComTyp, TComResExt& comres, int32_t& ServerId) {
  ServerId = -1;
  bool ok = false;
  try {
    std::vector<TServer>& servers = ServerList.Server;
    const int32_t count = static_cast<int32_t>(servers.size());
    std::vector<bool> tried(servers.size(), false);
    while (count > 0 && !ok) {
      int32_t start = ServerList.ActId + (ServerList.Rotate ? 1 : 0);
      if (start >= count || start < 0) start = 0;
      int32_t found = -1;
      for (int32_t i = start; i < count && found < 0; ++i)
        if (servers[static_cast<size_t>(i)].Active) found = i;
      for (int32_t i = 0; i < count && found < 0; ++i)
        if (servers[static_cast<size_t>(i)].Active) found = i;
      if (found < 0) {
        ServerList.ActId = 0;
        ServerId = 0;
        for (TServer& s : servers) {
          AnsiString type;
          TComResExt answer;
          s.Active = AskServer(s.Host, s.Port, 2000, 5000, kProbe, type, answer);
        }
        break;
      }
      ServerId = found;
      ServerList.ActId = found;
      // The selection gives the same server again only when nothing has
      // changed since it was tried: the call ends there.
      if (tried[static_cast<size_t>(found)]) break;
      tried[static_cast<size_t>(found)] = true;
      TServer& s = servers[static_cast<size_t>(found)];
      try {
        ok = AskAndParse(s.Host, s.Port, ConWait, ResWait, Quest, ComTyp, comres);
      } catch (...) {
        s.Active = false;
      }
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) comres.clear();
  return ok;
}

}  // namespace TkxComTools
