#pragma once
#include <span>

namespace zorvan_resources {

/// One catalog entry as built into the program: key, default (English) text, Japanese text or null.
struct CatalogText {
  const char* key;
  const char* default_text;
  const char* japanese;
};

/// The entries in insertion order.
std::span<const CatalogText> catalog_texts();

}  // namespace zorvan_resources
