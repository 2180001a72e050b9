/*
 * Packs a document's lines into one byte string and reads them back, either whole or a field at a
 * time. LineEncoder appends line after line, and EncodeLines drives it for lines already gathered.
 * DecodeLines builds every value through the bounds-checked Reader. EncodedLines::Open walks the
 * same bytes with the same checks but keeps only offsets, from which Field and Text later decode
 * without checks, so they depend on an Open that succeeded. A change to the encoding must
 * therefore reach the encoder, ReadField, SkipField, the short cut in Open and the Checked
 * functions together.
 */
#include "sage/local/line_codec.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kitspan::standin {
namespace {

// Bytes a line usually takes, for reserving: a few per field and its texts.
constexpr size_t kLineBytesGuess = 128;
// Seven bits go in each byte: nine bytes hold 63 bits, so a full 64-bit value needs a tenth.
constexpr size_t kMostVarintBytes = 10;
// The form byte and the longest varint, which is more than the form byte and 8 IEEE bytes.
constexpr size_t kMostDoubleBytes = 1 + kMostVarintBytes;

// Writes a varint at `bytes` and returns how many bytes it took.
size_t VarintBytes(uint64_t value, char* bytes) {
  // The low seven bits go first, and a set top bit says that more follow: 300 becomes 0xAC 0x02.
  // The caller must have room for kMostVarintBytes.
  size_t size = 0;
  while (value >= 0x80) {
    bytes[size++] = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  bytes[size++] = static_cast<char>(value);
  return size;
}

uint64_t Zigzag(int64_t value) {
  // Interleaves the signs so that small negative numbers stay short too: 0, -1, 1, -2 become 0, 1,
  // 2, 3. The second shift gives all ones for a negative value, which flips every bit.
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

// Doubles: most amounts and quantities are 0 or whole, and take a byte or a
// few; any other value takes its 8 IEEE bytes.
enum DoubleForm : char { kZero = 0, kWhole = 1, kBytes = 2 };
// Below this size every whole double converts to int64_t and back exactly. The limit itself is
// already written as IEEE bytes.
constexpr double kLargestWhole = 9007199254740992.0;  // 2^53

// Writes a double at `bytes` and returns how many bytes it took.
size_t DoubleBytes(double value, char* bytes) {
  size_t size = 1;
  // Negative zero compares equal to 0, so the sign bit is looked at as well. It fails the next
  // test too and goes out as IEEE bytes, which keep its sign, as do infinities and NaN.
  if (value == 0 && !std::signbit(value)) {
    bytes[0] = kZero;
  } else if (value == std::trunc(value) && std::fabs(value) < kLargestWhole && value != 0) {
    bytes[0] = kWhole;
    // 2.0 takes two bytes: the form 1, then zigzag 4.
    size += VarintBytes(Zigzag(static_cast<int64_t>(value)), bytes + 1);
  } else {
    bytes[0] = kBytes;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    // Shifting, rather than copying memory, fixes the byte order whatever the machine's own is.
    for (int shift = 0; shift < 64; shift += 8)
      bytes[size++] = static_cast<char>((bits >> shift) & 0xff);
  }
  return size;
}

void PutVarint(std::string& out, uint64_t value) {
  char bytes[kMostVarintBytes];
  out.append(bytes, VarintBytes(value, bytes));
}

// Reads forward through bytes it does not own, which must outlive it. A read returns false on
// damaged or missing bytes, after which the reader's position means nothing. at_ never passes the
// end, so the subtractions from data_.size() cannot wrap.
class Reader {
 public:
  explicit Reader(std::string_view data, size_t at = 0) : data_(data), at_(at) {}
  size_t at() const { return at_; }
  // REQUIRES: `bytes` more are there.
  void Step(size_t bytes) { at_ += bytes; }
  bool SkipText() {
    uint64_t size = 0;
    // The size is compared with what is left because at_ + size could overflow when a damaged
    // length is huge.
    if (!Varint(size) || size > data_.size() - at_) return false;
    at_ += size;
    return true;
  }

  bool Varint(uint64_t& value) {
    value = 0;
    // The shifts 0 to 63 allow ten bytes. A value that still continues after them is refused.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= data_.size()) return false;
      const auto byte = static_cast<unsigned char>(data_[at_++]);
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool Signed(int64_t& value) {
    uint64_t raw = 0;
    if (!Varint(raw)) return false;
    // Undoes Zigzag: the right-hand side is 0 for an even number and all ones for an odd one. Raw
    // 3 gives 1 with every bit flipped, which is -2.
    value = static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
    return true;
  }
  bool Text(std::string& text) {
    uint64_t size = 0;
    if (!Varint(size) || size > data_.size() - at_) return false;
    text.assign(data_.substr(at_, size));
    at_ += size;
    return true;
  }
  bool Double(double& value) {
    if (at_ >= data_.size()) return false;
    const char form = data_[at_++];
    if (form == kZero) {
      value = 0;
      return true;
    }
    if (form == kWhole) {
      int64_t whole = 0;
      if (!Signed(whole)) return false;
      value = static_cast<double>(whole);
      return true;
    }
    // An unknown form byte counts as damage, as does a value with fewer than 8 bytes left.
    if (form != kBytes || data_.size() - at_ < 8) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
      bits |= static_cast<uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
    at_ += 8;
    value = std::bit_cast<double>(bits);
    return true;
  }
  bool AtEnd() const { return at_ == data_.size(); }

 private:
  std::string_view data_;
  size_t at_ = 0;
};

bool ReadField(Reader& reader, const FieldDef& field, Variant& value) {
  switch (field.type) {
    case FieldType::kText: {
      std::string text;
      if (!reader.Text(text)) return false;
      value = Variant(std::move(text));
      return true;
    }
    case FieldType::kInteger:
    case FieldType::kDate: {
      int64_t number = 0;
      // The varint can carry 64 bits, so the range is checked before the cast would cut it down.
      if (!reader.Signed(number) || number < INT32_MIN || number > INT32_MAX) return false;
      value = field.type == FieldType::kDate ? Variant(SdoDate{static_cast<int32_t>(number)})
                                             : Variant(static_cast<int32_t>(number));
      return true;
    }
    case FieldType::kDouble: {
      double number = 0;
      if (!reader.Double(number)) return false;
      value = Variant(number);
      return true;
    }
  }
  return false;
}

// Steps over a field as ReadField would read it, with the same checks.
bool SkipField(Reader& reader, const FieldDef& field) {
  switch (field.type) {
    case FieldType::kText: return reader.SkipText();
    case FieldType::kInteger:
    case FieldType::kDate: {
      int64_t number = 0;
      return reader.Signed(number) && number >= INT32_MIN && number <= INT32_MAX;
    }
    case FieldType::kDouble: {
      // The length depends on the form byte, so the double is decoded and the result dropped.
      double number = 0;
      return reader.Double(number);
    }
  }
  return false;
}

}  // namespace

LineEncoder::LineEncoder(const TableDef& table, size_t count) : table_(table) {
  out_.reserve(8 + count * kLineBytesGuess);
  // The count leads the encoding, so it must be known before the first Add.
  PutVarint(out_, count);
}

void LineEncoder::Add(const std::vector<Variant>& row, const std::string& text) {
  const std::vector<FieldDef>& fields = table_.fields();
  // The line is written straight into room made for the most it can take,
  // then the rest is cut off: appending field by field costs more than the
  // encoding. A varint takes at most 10 bytes, a double 11.
  size_t most = 2 * kMostVarintBytes + text.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    // Enough for any number, and for the length in front of a text, whose own bytes are added
    // below. The text KIT is given 11 + 3 = 14 bytes and uses 4.
    most += kMostDoubleBytes;
    if (fields[i].type == FieldType::kText) {
      // IfText gives access to a text already held as one. Other values have to be converted by
      // AsText, here for the size and again when written.
      const std::string* held = row[i].IfText();
      most += held ? held->size() : row[i].AsText().size();
    }
  }
  // Kept as an index because resize may move the buffer. The pointer is taken only afterwards, and
  // nothing may resize out_ while it is in use.
  const size_t start = out_.size();
  out_.resize(start + most);
  char* at = out_.data() + start;
  const auto putText = [&at](std::string_view bytes) {
    at += VarintBytes(bytes.size(), at);
    // memcpy must not be given a null pointer, even for no bytes.
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  };
  // The number of fields lets a reader with a longer schema tell where this line's fields stop.
  at += VarintBytes(fields.size(), at);
  for (size_t i = 0; i < fields.size(); ++i) {
    // A field never written is the field's empty value, whose encoding is a
    // single zero byte whatever the type: most fields of an added line.
    if (row[i].IsEmpty()) {
      *at++ = 0;
      continue;
    }
    switch (fields[i].type) {
      case FieldType::kText:
        if (const std::string* held = row[i].IfText()) {
          putText(*held);
        } else {
          putText(row[i].AsText());
        }
        break;
      case FieldType::kInteger: at += VarintBytes(Zigzag(row[i].AsInt32()), at); break;
      case FieldType::kDate: at += VarintBytes(Zigzag(row[i].AsDayNumber()), at); break;
      case FieldType::kDouble: at += DoubleBytes(row[i].AsDouble(), at); break;
    }
  }
  putText(text);
  out_.resize(static_cast<size_t>(at - out_.data()));
}

std::string EncodeLines(const TableDef& table, const DocumentLines& lines) {
  LineEncoder encoder(table, lines.rows.size());
  for (size_t n = 0; n < lines.rows.size(); ++n) {
    // There may be fewer texts than rows, and a line without one gets an empty text.
    encoder.Add(lines.rows[n], n < lines.texts.size() ? lines.texts[n] : std::string());
  }
  return encoder.encoded();
}

// After a false return `lines` may hold the lines read before the damage, so callers must not use
// it.
bool DecodeLines(const TableDef& table, std::string_view encoded, DocumentLines& lines) {
  lines.rows.clear();
  lines.texts.clear();
  // No bytes at all also means no lines, although EncodeLines writes a count of 0 for them.
  if (encoded.empty()) return true;
  Reader reader(encoded);
  uint64_t count = 0;
  // Every line takes at least two bytes, its field count and its text's length, so a larger count
  // is damage. Checking first keeps a bad count from reserving a vast amount of memory.
  if (!reader.Varint(count) || count > encoded.size()) return false;
  const std::vector<FieldDef>& fields = table.fields();
  lines.rows.reserve(count);
  lines.texts.reserve(count);
  for (uint64_t n = 0; n < count; ++n) {
    uint64_t written = 0;
    if (!reader.Varint(written) || written > fields.size()) return false;
    std::vector<Variant> row;
    row.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= written) {
        row.push_back(EmptyValue(fields[i]));
      } else if (!ReadField(reader, fields[i], row.emplace_back())) {
        return false;
      }
    }
    std::string text;
    if (!reader.Text(text)) return false;
    lines.rows.push_back(std::move(row));
    lines.texts.push_back(std::move(text));
  }
  // Bytes left over mean that the value is not what the encoder wrote.
  return reader.AtEnd();
}

bool EncodedLines::Open(const TableDef& table, std::string encoded) {
  table_ = &table;
  data_ = std::move(encoded);
  // Set to the real count only once everything has been checked, so after a failed Open count() is
  // 0 and no line may be asked for.
  count_ = 0;
  offsets_.clear();
  if (data_.empty()) return true;
  // Offsets are kept as 32 bits: no document's lines come near 4 GB.
  if (data_.size() >= kNotWritten) return false;
  Reader reader(data_);
  uint64_t count = 0;
  if (!reader.Varint(count) || count > data_.size()) return false;
  const std::vector<FieldDef>& fields = table.fields();
  // One slot for each field and one for the line's text.
  const size_t width = fields.size() + 1;
  offsets_.resize(static_cast<size_t>(count) * width);
  uint32_t* offset = offsets_.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data());
  const size_t size = data_.size();
  for (uint64_t n = 0; n < count; ++n) {
    uint64_t written = 0;
    if (!reader.Varint(written) || written > fields.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= written) {
        *offset++ = kNotWritten;
        continue;
      }
      const size_t at = reader.at();
      *offset++ = static_cast<uint32_t>(at);
      // Most fields take one byte (an empty text, a small number, a zero
      // amount) or a short text: stepped over here, the rest by SkipField.
      if (at < size && bytes[at] < 0x80) {
        const FieldType type = fields[i].type;
        if (type == FieldType::kText) {
          // The length byte and the text must both fit: a text of 3 needs 4 bytes left, and 3 < 4
          // holds.
          if (bytes[at] < size - at) {
            reader.Step(1 + size_t{bytes[at]});
            continue;
          }
        } else if (type != FieldType::kDouble || bytes[at] == kZero) {
          // A byte below 0x80 is a complete varint and always within 32 bits, so whole numbers and
          // dates need no range check here. For a double only the zero form is a single byte.
          reader.Step(1);
          continue;
        }
      }
      // Longer varints, the other double forms and anything cut short end up here, where damage is
      // found.
      if (!SkipField(reader, fields[i])) return false;
    }
    *offset++ = static_cast<uint32_t>(reader.at());
    if (!reader.SkipText()) return false;
  }
  if (!reader.AtEnd()) return false;
  count_ = static_cast<size_t>(count);
  return true;
}

namespace {

// The decoding of a field that Open has checked: no bounds to look at.
uint64_t CheckedVarint(const char*& at) {
  uint64_t value = 0;
  // The shift has no limit because Open has already found the last byte of this varint.
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

int32_t CheckedSigned(const char*& at) {
  const uint64_t raw = CheckedVarint(at);
  // The cast loses nothing, since Open refuses numbers outside 32 bits.
  return static_cast<int32_t>(static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1)));
}

std::string CheckedText(const char* at) {
  // Moves the local `at` past the length, to the first byte of the text.
  const uint64_t size = CheckedVarint(at);
  return std::string(at, static_cast<size_t>(size));
}

}  // namespace

Variant EncodedLines::Field(size_t line, int index) const {
  const FieldDef& field = table_->field(index);
  const uint32_t offset =
      offsets_[line * (table_->fields().size() + 1) + static_cast<size_t>(index)];
  if (offset == kNotWritten) return EmptyValue(field);
  const char* at = data_.data() + offset;
  switch (field.type) {
    case FieldType::kText: return Variant(CheckedText(at));
    case FieldType::kInteger: return Variant(CheckedSigned(at));
    case FieldType::kDate: return Variant(SdoDate{CheckedSigned(at)});
    case FieldType::kDouble: {
      const char form = *at++;
      if (form == kZero) return Variant(0.0);
      if (form == kWhole) {
        const uint64_t raw = CheckedVarint(at);
        return Variant(static_cast<double>(static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1))));
      }
      // Only the IEEE form is left, since Open let no other form byte through.
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
      return Variant(std::bit_cast<double>(bits));
    }
  }
  return Variant();
}

std::string EncodedLines::Text(size_t line) const {
  const size_t fields = table_->fields().size();
  return CheckedText(data_.data() + offsets_[line * (fields + 1) + fields]);
}

}  // namespace kitspan::standin
