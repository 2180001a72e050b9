#include "sage/local/line_codec.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kitspan::standin {
namespace {

void PutVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void PutSigned(std::string& out, int64_t value) {
  PutVarint(out, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}

void PutText(std::string& out, const std::string& text) {
  PutVarint(out, text.size());
  out += text;
}

// Doubles: most amounts and quantities are 0 or whole, and take a byte or a
// few; any other value takes its 8 IEEE bytes.
enum DoubleForm : char { kZero = 0, kWhole = 1, kBytes = 2 };
constexpr double kLargestWhole = 9007199254740992.0;  // 2^53

void PutDouble(std::string& out, double value) {
  if (value == 0 && !std::signbit(value)) {
    out += kZero;
  } else if (value == std::trunc(value) && std::fabs(value) < kLargestWhole && value != 0) {
    out += kWhole;
    PutSigned(out, static_cast<int64_t>(value));
  } else {
    out += kBytes;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((bits >> shift) & 0xff);
  }
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  bool Varint(uint64_t& value) {
    value = 0;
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

}  // namespace

LineEncoder::LineEncoder(const TableDef& table, size_t count) : table_(table) {
  PutVarint(out_, count);
}

void LineEncoder::Add(const std::vector<Variant>& row, const std::string& text) {
  const std::vector<FieldDef>& fields = table_.fields();
  PutVarint(out_, fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    switch (fields[i].type) {
      case FieldType::kText: PutText(out_, row[i].AsText()); break;
      case FieldType::kInteger: PutSigned(out_, row[i].AsInt32()); break;
      case FieldType::kDate: PutSigned(out_, row[i].AsDayNumber()); break;
      case FieldType::kDouble: PutDouble(out_, row[i].AsDouble()); break;
    }
  }
  PutText(out_, text);
}

std::string EncodeLines(const TableDef& table, const DocumentLines& lines) {
  LineEncoder encoder(table, lines.rows.size());
  for (size_t n = 0; n < lines.rows.size(); ++n) {
    encoder.Add(lines.rows[n], n < lines.texts.size() ? lines.texts[n] : std::string());
  }
  return encoder.encoded();
}

bool DecodeLines(const TableDef& table, std::string_view encoded, DocumentLines& lines) {
  lines.rows.clear();
  lines.texts.clear();
  if (encoded.empty()) return true;
  Reader reader(encoded);
  uint64_t count = 0;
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
      row.push_back(EmptyValue(fields[i]));
      if (i < written && !ReadField(reader, fields[i], row.back())) return false;
    }
    std::string text;
    if (!reader.Text(text)) return false;
    lines.rows.push_back(std::move(row));
    lines.texts.push_back(std::move(text));
  }
  return reader.AtEnd();
}

}  // namespace kitspan::standin
