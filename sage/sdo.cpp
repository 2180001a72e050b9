/*
 * Gives the members of SdoObject default bodies that raise kNotSupported, so an implementation
 * overrides just those its kind of object has. NotSupported does not return, which is why the
 * bodies with a result need no return statement. ForEachLine works through the same virtual
 * members, so it walks the lines of any implementation.
 */
#include "sage/sdo.h"

namespace kitspan {

void SdoObject::NotSupported(std::string_view member) const {
  throw SdoError(SdoErrorCode::kNotSupported,
                 "Object doesn't support this property or method: " + std::string(member));
}

int32_t SdoObject::Count() { NotSupported("Count"); }
bool SdoObject::MoveFirst() { NotSupported("MoveFirst"); }
bool SdoObject::MoveNext() { NotSupported("MoveNext"); }
bool SdoObject::MoveLast() { NotSupported("MoveLast"); }
bool SdoObject::Find(bool) { NotSupported("Find"); }
bool SdoObject::Read(int32_t) { NotSupported("Read"); }
std::unique_ptr<SdoObject> SdoObject::Link() { NotSupported("Link"); }
Variant SdoObject::Field(std::string_view) { NotSupported("Fields"); }
void SdoObject::SetField(std::string_view, const Variant&) { NotSupported("Fields"); }
// Hands the value to the const overload through the virtual call, so an object that overrides only
// that one still serves both.
void SdoObject::SetField(std::string_view name, Variant&& value) {
  SetField(name, static_cast<const Variant&>(value));
}
std::vector<std::string> SdoObject::FieldNames() { NotSupported("Fields"); }
std::string SdoObject::Text() { NotSupported("Text"); }
void SdoObject::SetText(const std::string&) { NotSupported("Text"); }
void SdoObject::SetType(int16_t) { NotSupported("Type"); }
SdoObject& SdoObject::Header() { NotSupported("Header"); }
SdoObject& SdoObject::AddItem() { NotSupported("Items"); }
bool SdoObject::Update() { NotSupported("Update"); }
double SdoObject::CustomerUnitPrice(const std::string&, const std::string&) {
  NotSupported("CustomerUnitPrice");
}
double SdoObject::SupplierUnitPrice(const std::string&, const std::string&) {
  NotSupported("SupplierUnitPrice");
}

// Count is read once, before the first move. Since MoveNext goes on from the current line, `each`
// must not move the cursor itself.
void ForEachLine(SdoObject& lines, const std::function<void(int32_t line)>& each) {
  const int32_t count = lines.Count();
  for (int32_t line = 1; line <= count; ++line) {
    if (!(line == 1 ? lines.MoveFirst() : lines.MoveNext())) return;
    each(line);
  }
}

}  // namespace kitspan
