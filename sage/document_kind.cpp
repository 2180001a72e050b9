/*
 * Both lookups scan the three-entry table in kind-index order and return a copy, so callers hold
 * no reference into kDocumentKinds.
 */
#include "sage/document_kind.h"

namespace kitspan {

std::optional<DocumentKind> DocumentKindOfLetter(std::string_view letter) {
  for (const DocumentKind& kind : kDocumentKinds) {
    if (kind.letter == letter) return kind;
  }
  return std::nullopt;
}

std::optional<DocumentKind> DocumentKindOfCode(std::string_view code) {
  for (const DocumentKind& kind : kDocumentKinds) {
    if (kind.code == code) return kind;
  }
  return std::nullopt;
}

}  // namespace kitspan
