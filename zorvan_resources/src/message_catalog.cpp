/*
 * Loads the built-in texts into a map of maps once, then answers lookups from it with fallbacks
 * for a missing language or key.
 */
#include "message_catalog.hpp"

#include "catalog_texts.hpp"

namespace zorvan_resources {

MessageCatalog::MessageCatalog() {
  const auto texts = catalog_texts();
  entries_.reserve(texts.size());
  for (const auto& t : texts) {
    LanguageMap languages;
    languages.emplace(std::string(kDefaultLanguage), t.default_text);
    if (t.japanese != nullptr) languages.emplace(std::string(kJapanese), t.japanese);
    // A repeated key keeps the key first inserted and takes the later texts.
    entries_.insert_or_assign(t.key, std::move(languages));
  }
}

std::string_view MessageCatalog::get_text(std::string_view language, std::string_view key) const noexcept {
  auto entry = entries_.find(key);
  if (entry == entries_.end()) return kNoText;
  if (auto text = entry->second.find(language); text != entry->second.end()) return text->second;
  // Recurses at most once: the second call has the empty language and cannot get here again.
  // "en-US" thus ends at the default text.
  if (!language.empty()) return get_text(kDefaultLanguage, key);
  return kNoText;
}

}  // namespace zorvan_resources
