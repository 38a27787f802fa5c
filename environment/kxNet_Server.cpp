/*
 * Builds the request and response objects a service works with and writes HTTP replies through the
 * server's response info. GetHTTPRequestObject fills a TkxHTTPRequest from the parsed request in a
 * fixed order: method, URI, path segments, body, headers, and the query last. Both objects key
 * headers by the upper-cased name and keep the name as it was set. RawHeader turns a request's
 * headers into a block of lines. The SetHTTPResponse overloads lead into the full-reply overload,
 * which sets status, type and body, can gzip the body, and writes head then body; the file
 * overload streams a file instead.
 */
#include "environment/kxNet_Server.h"


#include <algorithm>
#include <array>
#include <string_view>

#include "environment/kxNet_Url.h"
#include "environment/kxVanto_Paths.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Trim.h"
#include "platform/zlib/Zlib.h"
#include "system/kxBase64.h"
#include "system/kxDateTime.h"
#include "system/kxFiles_Contents.h"
#include "system/kxFiles_Mime.h"
#include "system/kxMD5.h"
#include "text/kxAnsiStringList.h"
#include "text/kxStrings_Edit.h"

namespace {

// The method texts: what Command writes, in enumeration order.
constexpr std::array<const char*, 22> kCommandTexts = {
    "PUT",   "PUT",    "HEAD",  "GET",   "POST",     "DELETE",    "PUT",  "TRACE",
    "OPTIONS", "OPTIONS", "PATCH", "COPY", "LOCK",   "UNLOCK",    "MKCOL", "MOVE",
    "PROPFIND", "PROPPATCH", "LINK", "UNLINK", "PURGE", "VIEW"};

// Used for both header dictionaries: entry.second.Name is the name as given to SetHeader, not the
// upper-cased key, so the list keeps each name's own case; a null List is allocated here and the
// caller owns it.
template <class Dict>
void ListNames(const Dict& Headers, TStringList*& List) {
  if (List == nullptr) List = new TStringList();
  List->Clear();
  for (const auto& entry : Headers) List->Add(ToUtf16(entry.second.Name));
}

// A false result from DeflateAll raises EZCompressionError, so a failed compression never yields a
// partial body.
AnsiString Gzip(const AnsiString& Content, int32_t Level) {
  AnsiString out;
  if (!kx::platform::zlib::DeflateAll({Content}, Level, true, out))
    throw EZCompressionError(u"Compression failed");
  return out;
}

// The system's status texts; any other code "Unknown".
std::string StatusText(int32_t Code) {
  switch (Code) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-authoritative Information ";
    case 204: return "No Content";
    case 205: return "Reset Content ";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method not allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Long";
    case 414: return "Request-URI Too Long. 256 Chars max";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway timeout";
    case 505: return "HTTP version not supported";
    default: return "Unknown";
  }
}

// A document path that leaves the folder it is read below: a ".." segment
// between "/" or "\", or a zero byte.
bool LeavesItsFolder(std::u16string_view Path) {
  // A zero byte anywhere rejects the path before any segment is examined.
  if (Path.find(u'\0') != std::u16string_view::npos) return true;
  size_t start = 0;
  // Walks the segments between separators; the <= lets the segment after the last separator be
  // checked. "a/../b" yields "a" and "..", so the result is true; "a/..b" yields "a" and "..b", so
  // it is false. Only an exact ".." matches, and after the last segment start becomes size+1,
  // which ends the loop.
  while (start <= Path.size()) {
    size_t end = Path.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = Path.size();
    if (Path.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// ---- TkxHTTPRequest -------------------------------------------------------------------

TkxHTTPRequest::TkxHTTPRequest()
    : authentication_(std::make_unique<TkxHTTPAuthentication>()),
      contentStream_(std::make_unique<MemoryStream>()),
      uriPathSegments_(std::make_unique<TStringList>()) {}

TkxHTTPRequest::~TkxHTTPRequest() = default;

void TkxHTTPRequest::Clear() {
  header_.Clear();
  contentType_.clear();
  contentEncoding_.clear();
  contentText_.clear();
  contentStream_->SetSize(0);
}

void TkxHTTPRequest::SetHeader(const UnicodeString& Item, const AnsiString& Value) {
  // A second SetHeader with the same name in any case replaces Name and Value in place, so the
  // header keeps its first position but takes the latest spelling.
  header_.AddOrSetValue(UpperText(Item), TkxHTTPHeader{ToUtf8(Item), Value});
}

AnsiString TkxHTTPRequest::GetHeader(const UnicodeString& Item) const {
  // A missing key gives the default header, whose Value is empty.
  return header_.GetValue(UpperText(Item), TkxHTTPHeader{}).Value;
}

void TkxHTTPRequest::GetHeaderList(TStringList*& List) const { ListNames(header_, List); }

void TkxHTTPRequest::GetQueryList(TStringList*& List) const {
  if (List == nullptr) List = new TStringList();
  List->Clear();
  for (const auto& entry : uriQuery_) List->Add(entry.first);
}

UnicodeString TkxHTTPRequest::GetURIQueryItem(const UnicodeString& Item) const {
  Variant value;
  // Keys are lower-cased when stored, so Item is lower-cased too; "ID" finds a value stored under
  // "id".
  if (!uriQuery_.TryGetValue(LowerText(Item), value)) return {};
  return VarToStr(value);
}

void TkxHTTPRequest::SetURIQueryItem(const UnicodeString& Item, const UnicodeString& Value) {
  uriQuery_.AddOrSetValue(LowerText(Item), Variant::FromUString(Value));
}

void TkxHTTPRequest::LoadFromFile(const UnicodeString& AFile) {
  AnsiString bytes;
  if (!TkxFiles::LoadFileToString(AFile, bytes))
    throw EFOpenError(u"cannot read file \"" + AFile + u"\"");
  contentText_ = std::move(bytes);
  contentType_ = TkxFiles::GetMIMEType(AFile, u"text/plain");
}

void TkxHTTPRequest::SetCommand(TkxHTTPCommands Value) {
  command_ = Value;
  // A value past the table's end falls back to "PUT".
  commandStr_ = Value < kCommandTexts.size() ? kCommandTexts[Value] : "PUT";
}

void TkxHTTPRequest::SetCommandStr(const AnsiString& Value) {
  commandStr_ = AsciiUpper(Value);
  command_ = kxHC_Unknown;
  // Because the Unknown, None and Option entries are skipped, the first remaining entry with the
  // same text wins; a text in none of them leaves kxHC_Unknown.
  for (size_t i = 0; i < kCommandTexts.size(); ++i) {
    // Unknown, None and Option are never read from a text.
    if (i == kxHC_Unknown || i == kxHC_None || i == kxHC_Option) continue;
    if (commandStr_ == kCommandTexts[i]) {
      command_ = static_cast<TkxHTTPCommands>(i);
      break;
    }
  }
}

AnsiString TkxHTTPRequest::RawHeader() {
  // RawHeader writes into header_ itself, so each call stamps a fresh Date and overwrites these
  // fixed headers, replacing values a caller set for them earlier, while other headers keep their
  // places.
  SetHeader(u"Date", kx::platform::http::HttpDate(TkxDateTime::GMTNow()));
  SetHeader(u"Accept-Encoding", "gzip");
  SetHeader(u"User-Agent", "VANTO 5.2");
  if (authentication_->AuthType == kxHAT_Basic) {
    SetHeader(u"Authorization",
              "Basic " + TkxBase64::StrToBase64(
                             ToUtf8(authentication_->UserName + u":" + authentication_->Password), false));
  }
  if (!contentType_.empty()) {
    SetHeader(u"Content-Type", ToUtf8(contentType_));
  } else {
    SetHeader(u"Content-Type",
              command_ == kxHC_Post ? "multipart/form-data" : "application/octet-stream");
  }
  // Length and MD5 come from ContentText, not from the content stream; an empty body gives the
  // length "0".
  SetHeader(u"Content-Length", std::to_string(contentText_.size()));
  SetHeader(u"Content-MD5", TkxBase64::StrToBase64(TkxMD5::GetMD5FromString(contentText_), false));
  AnsiString block;
  for (const auto& entry : header_) block += entry.second.Name + ": " + entry.second.Value + "\r\n";
  return block;
}

// ---- TkxHTTPResponse ------------------------------------------------------------------

TkxHTTPResponse::TkxHTTPResponse() : contentStream_(std::make_unique<MemoryStream>()) {}

TkxHTTPResponse::~TkxHTTPResponse() = default;

void TkxHTTPResponse::Clear() {
  header_.Clear();
  contentType_.clear();
  contentEncoding_.clear();
  contentText_.clear();
  contentStream_->SetSize(0);
  // Code drops to 0 here while a new response starts at 200, so a cleared response sent without
  // SetCode goes out as status 0 with the text "Unknown".
  code_ = 0;
}

void TkxHTTPResponse::SetHeader(const UnicodeString& Item, const AnsiString& Value) {
  header_.AddOrSetValue(UpperText(Item), TkxHTTPHeader{ToUtf8(Item), Value});
}

AnsiString TkxHTTPResponse::GetHeader(const UnicodeString& Item) const {
  return header_.GetValue(UpperText(Item), TkxHTTPHeader{}).Value;
}

void TkxHTTPResponse::GetHeaderList(TStringList*& List) const { ListNames(header_, List); }

// ---- TkxIndy ----------------------------------------------------------------------------

namespace TkxIndy {

bool SetHTTPResponse(TIdHTTPResponseInfo& AResponseInfo, int32_t HTTPCode, const AnsiString& Content,
                     const UnicodeString& ContentType, const UnicodeString& Charset, bool Compress,
                     int32_t CompressionLevel) {
  TIdHeaderList& custom = AResponseInfo.CustomHeaders;
  // These list settings are applied on every reply, after any custom headers the other overloads
  // added and before WriteHeader uses them.
  custom.NameValueSeparator = ":";
  custom.CaseSensitive = true;
  custom.UnfoldLines = true;
  AResponseInfo.ContentType = ToUtf8(ContentType);
  AResponseInfo.CharSet = ToUtf8(Charset);
  AResponseInfo.ResponseNo = HTTPCode;
  AResponseInfo.ResponseText = StatusText(HTTPCode);
  // Levels 0 and 1 as given, 2 zlib's default, anything else the best.
  int level = 9;
  if (CompressionLevel == 0 || CompressionLevel == 1) level = CompressionLevel;
  if (CompressionLevel == 2) level = -1;
  if (Compress) {
    AResponseInfo.ContentText = Gzip(Content, level);
    AResponseInfo.ContentEncoding = "gzip";
  } else {
    AResponseInfo.ContentText = Content;
    AResponseInfo.ContentEncoding.clear();
  }
  // The length is the size of what is actually sent, so with Compress it is the gzip size, not
  // Content's size.
  AResponseInfo.ContentLength = static_cast<int64_t>(AResponseInfo.ContentText.size());
  AResponseInfo.WriteHeader();
  AResponseInfo.WriteContent();
  return true;
}

bool SetHTTPResponse(TIdHTTPResponseInfo& AResponseInfo, int32_t HTTPCode, const AnsiString& Content,
                     const std::vector<AnsiString>& CustomHeaders, const UnicodeString& ContentType,
                     const UnicodeString& Charset) {
  AResponseInfo.CustomHeaders.UnfoldLines = true;
  for (const AnsiString& line : CustomHeaders) AResponseInfo.CustomHeaders.Add(line);
  // Compress is false, so the level 3 passed here has no effect.
  return SetHTTPResponse(AResponseInfo, HTTPCode, Content, ContentType, Charset, false, 3);
}

bool SetHTTPResponse(TIdHTTPRequestInfo& ARequestinfo, TIdHTTPResponseInfo& AResponseInfo,
                     TIdContext& AContext, const UnicodeString& FileName, int32_t Expires) {
  UnicodeString path = FileName;
  if (path.empty()) {
    const UnicodeString root = TkxVanto::GetPubRootPath();
    const UnicodeString document = ToUtf16(ARequestinfo.Document);
    // The first five characters of the decoded document are dropped. A document of five or fewer
    // characters leaves below empty, so path is the public folder itself.
    const UnicodeString below = document.size() > 5 ? document.substr(5) : UnicodeString();
    // The check runs on the request's part before it is joined to the root; an explicit FileName
    // does not pass through it.
    if (LeavesItsFolder(below)) throw EFOpenError(u"invalid file path");
    // Separators are converted only when the root uses backslashes alone. A root with any '/'
    // keeps the request's slashes, and so does a root with neither. Example: root "x\pub\" and
    // below "a/b.html" give "x\pub\a\b.html".
    const bool backslashes =
        root.find(u'\\') != UnicodeString::npos && root.find(u'/') == UnicodeString::npos;
    path = root + below;
    if (backslashes) std::replace(path.begin(), path.end(), u'/', u'\\');
  }
  // Removes each '?' character wherever it stands, an explicit FileName included: "a?.html"
  // becomes "a.html".
  std::erase(path, u'?');
  AResponseInfo.ContentType = ToUtf8(TkxFiles::GetMIMEType(path, u"text/plain"));
  // Expires is added to the day count of the current UTC time, so 7 gives seven days ahead and 0
  // gives now.
  AResponseInfo.Expires = TDateTime(TkxDateTime::GMTNow().Val + Expires);
  AResponseInfo.ResponseNo = 200;
  AResponseInfo.ServeFile(AContext, path);
  return true;
}

bool SetHTTPResponse(TIdHTTPResponseInfo& AResponseInfo, TkxHTTPResponse& AResponse) {
  // Headers go out under their upper-cased keys, not the names as set: a header set as "X-Tag" is
  // sent as "X-TAG".
  for (const auto& [key, header] : AResponse.Headers())
    AResponseInfo.CustomHeaders.AddValue(ToUtf8(key), header.Value);
  return SetHTTPResponse(AResponseInfo, AResponse.Code(), AResponse.ContentText(),
                         AResponse.ContentType(), ToUtf16(AResponse.CharSet()), false, 3);
}

AnsiString GetPostStreamString(TIdHTTPRequestInfo& ARequestInfo) {
  // A null PostStream means there is no body and gives an empty string.
  return ARequestInfo.PostStream ? *ARequestInfo.PostStream : AnsiString();
}

std::unique_ptr<TkxHTTPRequest> GetHTTPRequestObject(TIdHTTPRequestInfo& ARequestInfo) {
  auto request = std::make_unique<TkxHTTPRequest>();
  request->SetCommandStr(ARequestInfo.Command);
  request->SetURIPath(ARequestInfo.URI);
  request->SetURIQueryUnparsed(ARequestInfo.UnparsedParams);
  // Starts at kxENC_None and is overwritten once ParseUrlParams reports the encoding it found.
  request->SetURIQueryEncoding(kxENC_None);
  request->SetContentType(ToUtf16(ARequestInfo.ContentType));
  request->SetContentEncoding(ToUtf16(ARequestInfo.ContentEncoding));
  // host_ and ip_ have no setters; friendship with this function is what lets it fill them.
  request->host_ = ToUtf16(ARequestInfo.Host);
  request->ip_ = ToUtf16(ARequestInfo.RemoteIP);
  // The body is reset first and filled from PostStream only when one exists.
  request->SetContentText({});
  request->SetURI(ARequestInfo.UnparsedParams.empty()
                      ? ARequestInfo.URI
                      : ARequestInfo.URI + "?" + ARequestInfo.UnparsedParams);

  TStringList& segments = request->URIPathSegments();
  segments.Clear();
  AnsiString path = request->URIPath();
  // Paths of one character, such as "/", give no segments. "/a//b" trims to "a//b" and gives "a",
  // "" and "b", keeping the empty piece.
  if (path.size() > 1) {
    if (path.front() == '/') path.erase(0, 1);
    if (!path.empty() && path.back() == '/') path.pop_back();
    TAnsiStringList pieces;
    TkxStrings::SplitString(path, "/", pieces);
    for (int32_t i = 0; i < pieces.Count(); ++i) segments.Add(TkxNet::PercentDecode(pieces[i]));
  }

  if (ARequestInfo.PostStream) request->SetContentText(*ARequestInfo.PostStream);

  // Each raw line is split at its first colon, so "Host: h:80" gives the name "Host" and the value
  // "h:80". Lines without a colon or with a blank name are skipped. A repeated name keeps its
  // first position but takes the last value.
  for (const std::string& line : ARequestInfo.RawHeaders) {
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name = TrimBlanks(std::string_view(line).substr(0, colon));
    if (name.empty()) continue;
    request->SetHeader(ToUtf16(name), AnsiString(TrimBlanks(std::string_view(line).substr(colon + 1))));
  }

  TkxEncoding encoding = kxENC_None;
  // Runs last: if ParseUrlParams raises, the unique_ptr frees the half-built request during
  // unwinding and the caller gets only the exception.
  const TkxUrlParams params = TkxNet::ParseUrlParams(request->URIQueryUnparsed(), encoding);
  request->SetURIQueryEncoding(encoding);
  for (const TkxUrlParam& p : params) request->SetURIQueryItem(p.Param, p.Value);
  return request;
}

UnicodeString GetRequestURI(TIdHTTPRequestInfo& ARequestInfo) {
  UnicodeString uri = ToUtf16(ARequestInfo.URI);
  // Joins the URI and the raw query as SetURI does above, but in 16-bit text; no '?' is added when
  // the query is empty.
  if (!ARequestInfo.UnparsedParams.empty()) uri += u"?" + ToUtf16(ARequestInfo.UnparsedParams);
  return uri;
}

}  // namespace TkxIndy
