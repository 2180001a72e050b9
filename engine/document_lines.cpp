#include "engine/document_lines.h"

#include "lib/text.h"

namespace kitspan {
namespace {

// The code of the assembly a special line was made from: its job reference,
// or the third word of a description written as quantity, " x ", code.
std::string SpecialLineAssembly(const DocumentLine& line, const std::string& description) {
  if (!line.jobReference.empty()) return line.jobReference;
  const std::string trimmed = TrimSpaces(description);
  return Word(trimmed, 2, " ") == "x" ? Word(trimmed, 3, " ") : std::string();
}

void FillAssemblyColumns(DocumentLine& line, std::string assemblyCode, const Variant& quantity,
                         const TopAssemblyTexts& top) {
  line.assemblyCode = std::move(assemblyCode);
  line.quantity = quantity.AsText();
  line.supplierPartNumber = top.supplierPartNumber;
  line.stockDescription = top.description;
  line.webDescription = top.webDescription;
  line.webLongDescription = top.webLongDescription;
}

// A line of an earlier document made ready for the next: emptied, its
// texts' room kept. The description and job reference are written for every
// line, the assembly columns only for an assembly line, and always with its
// quantity's text.
void ClearLine(DocumentLine& line) {
  if (!line.assemblyCode.empty() || !line.quantity.empty()) {
    for (std::string* text :
         {&line.assemblyCode, &line.quantity, &line.supplierPartNumber, &line.stockDescription,
          &line.webDescription, &line.webLongDescription}) {
      text->clear();
    }
  }
  line.earlierExplosion = false;
}

// Spaces taken off both ends, in place.
void TrimInPlace(std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  if (last == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(last + 1);
  text.erase(0, text.find_first_not_of(' '));
}

// An ASCII letter upper-cased; any other byte as it is.
inline unsigned char UpperByte(unsigned char byte) {
  return static_cast<unsigned char>(byte - (static_cast<unsigned char>(byte - 'a') < 26 ? 32 : 0));
}

// Whether `a` and `b` are the same upper-cased, byte for byte. In blocks of
// a fixed size that the compiler turns into vector code: every component
// line of every document is compared here.
bool EqualUpperCased(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  constexpr size_t kBlock = 16;
  const auto* x = reinterpret_cast<const unsigned char*>(a.data());
  const auto* y = reinterpret_cast<const unsigned char*>(b.data());
  const size_t size = a.size();
  size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    unsigned char difference = 0;
    for (size_t j = 0; j < kBlock; ++j) difference |= UpperByte(x[i + j]) ^ UpperByte(y[i + j]);
    if (difference != 0) return false;
  }
  unsigned char difference = 0;
  for (; i < size; ++i) difference |= UpperByte(x[i]) ^ UpperByte(y[i]);
  return difference == 0;
}

// Whether `description` begins with `upperPrefix` once upper-cased.
bool StartsWithUpperCased(std::string_view description, std::string_view upperPrefix) {
  return description.size() >= upperPrefix.size() &&
         EqualUpperCased(description.substr(0, upperPrefix.size()), upperPrefix);
}

// Whether `line`, upper-cased, is the upper-cased first `maxCharacters`
// characters of `text`, as the line a component entry was written to reads
// back.
bool IsEntryLine(std::string_view line, std::string_view text, size_t maxCharacters) {
  if (text.size() <= maxCharacters) {
    // No more bytes than characters allowed: nothing is cut.
    return EqualUpperCased(line, text);
  }
  size_t characters = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool continuation = (c & 0xC0) == 0x80;
    if (!continuation && characters++ == maxCharacters) break;
    if (i >= line.size() || UpperByte(static_cast<unsigned char>(line[i])) != UpperByte(c))
      return false;
  }
  return i == line.size();
}

// Whether the lines that follow each assembly line are exactly its entries,
// and every earlier-explosion line is one of them.
void Compare(DocumentLines& document, const std::vector<Expander::LineEntries>& entries,
             size_t maxDescriptionLength) {
  const size_t lineCount = document.lines.size();
  document.needsRewrite = false;
  size_t k = 0;     // the next line of entries to place
  size_t last = 0;  // highest line accounted for
  for (size_t i = 1; i <= lineCount; ++i) {
    if (document.lines[i - 1].earlierExplosion) {
      if (i > last) {
        document.needsRewrite = true;
        document.oldExplosion = true;
      }
      continue;
    }
    // Entries left over from an earlier line whose run did not match: the
    // decision is made already, but this line's own entries must meet it.
    while (k < entries.size() && entries[k].lineNumber < static_cast<int32_t>(i)) ++k;
    if (k >= entries.size()) continue;
    last = i;
    if (entries[k].lineNumber != static_cast<int32_t>(i)) continue;
    bool matched = true;
    for (const ComponentEntry& entry : *entries[k].entries) {
      ++last;
      if (last > lineCount ||
          !IsEntryLine(document.lines[last - 1].description, entry.text, maxDescriptionLength)) {
        document.needsRewrite = true;
        matched = false;
        break;
      }
    }
    if (matched) ++k;
  }
}

}  // namespace

bool IsConvertedLineCode(std::string_view code) {
  return code == "S1" || code == "S2" || code == "S3";
}

bool IsEarlierExplosionLine(const DocumentLine& line) {
  const auto startsWithTwo = [](const std::string& text, char mark) {
    return text.size() >= 2 && text[0] == mark && text[1] == mark;
  };
  return startsWithTwo(line.description, '.') || startsWithTwo(line.jobReference, '^');
}

DocumentLines ReadDocumentLines(SdoObject& cursor, Expander& expander,
                                const LineReadOptions& options) {
  DocumentLines document;
  ReadDocumentLines(cursor, expander, options, document);
  return document;
}

void ReadDocumentLines(SdoObject& cursor, Expander& expander, const LineReadOptions& options,
                       DocumentLines& document) {
  document.needsRewrite = false;
  document.oldExplosion = false;
  expander.Reset();
  const int32_t lineCount = cursor.Count();
  const size_t wanted = lineCount > 0 ? static_cast<size_t>(lineCount) : 0;
  if (document.room.size() < wanted) document.room.resize(wanted);
  document.lines = std::span<DocumentLine>(document.room.data(), wanted);
  for (DocumentLine& line : document.lines) ClearLine(line);

  const std::string indent = ToUpperAscii(options.indent);
  bool skippedLines = false;
  bool restorable = false;  // Unexplode: a converted line gets its product code back
  for (int32_t i = 1; i <= lineCount; ++i) {
    if (i == 1) {
      cursor.MoveFirst();
    } else {
      cursor.MoveNext();
    }
    DocumentLine& line = document.lines[i - 1];
    line.description = cursor.Field("DESCRIPTION").TakeText();
    const std::string& description = line.description;
    line.jobReference = cursor.Field("JOB_REFERENCE").TakeText();
    TrimInPlace(line.jobReference);

    line.earlierExplosion = IsEarlierExplosionLine(line);
    if (line.earlierExplosion ||
        (!indent.empty() && StartsWithUpperCased(line.description, indent))) {
      skippedLines = true;
      continue;
    }
    // Read only for a line that can carry an assembly: most lines of an
    // exploded document are component lines.
    const std::string code = cursor.Field("STOCK_CODE").TakeText();
    const size_t before = expander.entryCount();
    std::string assemblyCode;
    Variant quantity;  // QTY_ORDER, read once for the expansion and the line table
    if (IsSpecialCode(code)) {
      if (options.unexplode && IsConvertedLineCode(code) && !line.jobReference.empty() &&
          expander.IsStockItem(line.jobReference)) {
        restorable = true;
      }
      assemblyCode = SpecialLineAssembly(line, description);
      // Expanded like a stock line whatever the sign of its quantity: an
      // assembly line of negative quantity that an explosion converted must
      // still be recognised, or the next run would remove its components.
      quantity = cursor.Field("QTY_ORDER");
      if (assemblyCode.empty() || quantity.AsDouble() == 0) continue;
      expander.ExpandLine(i, assemblyCode, quantity.AsDouble(), options.unexplode);
    } else {
      quantity = cursor.Field("QTY_ORDER");
      expander.ExpandLine(i, code, quantity.AsDouble(), options.unexplode);
      assemblyCode = TrimSpaces(code);
    }
    if (expander.entryCount() > before) {
      FillAssemblyColumns(line, std::move(assemblyCode), quantity, expander.topAssembly());
    }
  }

  if (expander.entryCount() == 0 && !skippedLines) {
    document.needsRewrite = restorable;
    return;
  }
  Compare(document, expander.lineEntries(), options.maxDescriptionLength);
  document.needsRewrite = document.needsRewrite || restorable;
}

}  // namespace kitspan
