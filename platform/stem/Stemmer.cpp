/*
 * Keeps the fixed table from the system's language codes to Snowball algorithm names, and wraps
 * one libstemmer stemmer per algorithm, opened for UTF-8 in the constructor and deleted in the
 * destructor. Every failure raises Exception through one helper that names the algorithm.
 */
#include "platform/stem/Stemmer.h"

#include <libstemmer.h>

#include <climits>

#include "platform/rtl/Exceptions.h"

namespace kx::platform {

namespace {

// Order matters, because lookups take the first matching entry.
constexpr StemLanguage kLanguages[] = {
    {u"en", u"en", "english"},    {u"fr", u"fr", "french"},   {u"sp", u"es", "spanish"},
    {u"it", u"it", "italian"},    {u"hu", u"hu", "hungarian"}, {u"da", u"da", "danish"},
    {u"fi", u"fi", "finnish"},    {u"no", u"no", "norwegian"}, {u"po", u"po", "porter"},
    {u"pt", u"pt", "portuguese"}, {u"ro", u"ro", "romanian"},  {u"ru", u"ru", "russian"},
    {u"sw", u"sv", "swedish"},    {u"de", u"de", "german"},
};

[[noreturn]] void RaiseStemmerError(const std::string& algorithm, const char* what) {
  throw Exception("Snowball stemmer \"" + algorithm + "\": " + what);
}

}  // namespace

std::span<const StemLanguage> StemLanguages() { return kLanguages; }

SnowballStemmer::SnowballStemmer(const char* Algorithm)
    : algorithm_(Algorithm), stemmer_(sb_stemmer_new(Algorithm, "UTF_8")) {
  if (stemmer_ == nullptr) RaiseStemmerError(algorithm_, "not available");
}

SnowballStemmer::~SnowballStemmer() { sb_stemmer_delete(stemmer_); }

std::string_view SnowballStemmer::StemView(std::string_view Word) {
  // libstemmer takes the length as int, so longer words are refused before the cast.
  if (Word.size() > static_cast<size_t>(INT_MAX)) RaiseStemmerError(algorithm_, "word too long");
  const sb_symbol* stem = sb_stemmer_stem(
      stemmer_, reinterpret_cast<const sb_symbol*>(Word.data()), static_cast<int>(Word.size()));
  if (stem == nullptr) RaiseStemmerError(algorithm_, "out of memory");
  // sb_stemmer_length gives the length of the last stem, so it is read right after that call.
  return std::string_view(reinterpret_cast<const char*>(stem),
                          static_cast<size_t>(sb_stemmer_length(stemmer_)));
}

}  // namespace kx::platform
