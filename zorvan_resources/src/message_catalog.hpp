#pragma once
// The built-in table of screen texts by message key and language, with its two fallbacks.
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorvan_resources {

/// Language name of the Japanese texts; the default (English) language is the empty name.
inline constexpr std::string_view kJapanese = "ja-JP";
inline constexpr std::string_view kDefaultLanguage = "";
inline constexpr std::string_view kNoText = "(no text)";

class MessageCatalog {
 public:
  /// Builds the complete catalog. It is never changed afterwards, so any thread may read it without a lock.
  MessageCatalog();

  /// The text of `key` in `language`; the default text where the entry has none in that language;
  /// "(no text)" for a key the catalog does not hold. Never fails, never allocates; the view lives as
  /// long as the catalog.
  std::string_view get_text(std::string_view language, std::string_view key) const noexcept;

  std::size_t size() const noexcept { return entries_.size(); }

  /// Every key, for checks over the whole catalog.
  template <class F>
  void for_each_key(F&& f) const {
    for (const auto& [key, _] : entries_) f(std::string_view(key));
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using LanguageMap = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  std::unordered_map<std::string, LanguageMap, Hash, std::equal_to<>> entries_;
};

}  // namespace zorvan_resources
