/*
 * Supplies the fixed raw material for the demo company: a VAT rate lookup and two tables, one of
 * part families and one of towns. Each table is a function-local static, built on the first call
 * and handed out by const reference, so callers share one copy that stays valid until the program
 * exits. The rate lookup reads its pairs from the header instead. No call order is needed, and the
 * results depend on no input but the VAT code.
 */
#include "sage/local/demo_company_data.h"

namespace kitspan::demo_data {

// Scans the code and rate pairs in order and returns the rate of the first match, so code 5 gives
// 5 and code 8 gives 20. Codes serve as keys here, not as array positions, so the table could have
// gaps.
int TaxRate(int code) {
  for (const auto& [taxCode, rate] : kTaxRates) {
    if (taxCode == code) return rate;
  }
  // The same 0 comes back for codes that are in the table at a zero rate, such as 2 or 9, so a
  // caller can't tell an unknown code from those by the result.
  return 0;
}

// Lets a table row leave out the metres flag, which is false for all families but the cable. The
// flag therefore comes last here, although in PartFamily it stands before the variants.
static PartFamily Family(const char* prefix, const char* noun, const char* unit, int pricePence,
                         int taxCode, std::vector<const char*> variants, bool metres = false) {
  // The values fill the struct by position, so this order must follow the field order in
  // PartFamily. The variants arrive by value and are moved, which avoids a second copy of the
  // vector.
  return {prefix, noun, unit, pricePence, taxCode, metres, std::move(variants)};
}

// A family's position matters as well as its content. kFamilySupplier runs parallel to this list
// with 24 entries: CBL is at index 4, whose entry is 1, the second supplier name. Inserting or
// moving a family means changing that array in step, and the fixings must stay in the first four
// places for kFinishedFamilies. Prices are whole pence, so 850 is £8.50, and "Pack 100" already
// fills the eight characters a unit may have.
const std::vector<PartFamily>& PartFamilies() {
  static const std::vector<PartFamily> families = {
      Family("BOLT", "Hex bolt", "Box 100", 850, kStandardRated,
             {"M4 x 16mm", "M5 x 20mm", "M6 x 25mm", "M6 x 40mm", "M8 x 30mm", "M8 x 50mm",
              "M10 x 40mm", "M12 x 60mm"}),
      Family("NUT", "Hex nut", "Box 100", 320, kStandardRated,
             {"M4", "M5", "M6", "M8", "M10", "M12"}),
      Family("WSH", "Flat washer", "Box 250", 275, kStandardRated,
             {"M4", "M5", "M6", "M8", "M10", "M12"}),
      Family("SCR", "Wood screw, pozi", "Box 200", 410, kStandardRated,
             {"3.5 x 30mm", "4 x 40mm", "4 x 50mm", "5 x 60mm", "5 x 80mm"}),
      Family("CBL", "Cable", "Metre", 95, kStandardRated,
             {"1.5mm² twin & earth", "2.5mm² twin & earth", "6mm² twin & earth",
              "0.75mm² 3-core flex", "Cat6 U/UTP grey", "RG6 coax"},
             true),
      Family("RES", "Resistor 0.25W 1%", "Pack 100", 120, kStandardRated,
             {"100Ω", "220Ω", "470Ω", "1kΩ", "4.7kΩ", "10kΩ", "47kΩ", "100kΩ"}),
      Family("CAP", "Capacitor", "Pack 10", 180, kStandardRated,
             {"100nF 50V ceramic", "1µF 50V ceramic", "10µF 25V electrolytic",
              "100µF 25V electrolytic", "470µF 35V electrolytic"}),
      Family("LED", "LED", "Pack 10", 90, kStandardRated,
             {"5mm red", "5mm green", "5mm amber", "3mm blue", "3mm white"}),
      Family("SWT", "Switch", "Each", 240, kStandardRated,
             {"rocker DPST 16A", "push button SPST", "key, 2-position", "toggle SPDT",
              "emergency stop 40mm"}),
      Family("PSU", "Power supply", "Each", 1850, kStandardRated,
             {"5V 3A", "12V 2A", "12V 5A", "24V 2.5A", "24V 10A DIN rail"}),
      Family("FAN", "Cooling fan", "Each", 675, kStandardRated,
             {"40mm 5V", "80mm 12V", "120mm 12V", "120mm 230V", "172mm 230V"}),
      Family("PNL", "Panel", "Each", 1400, kStandardRated,
             {"front 1U aluminium", "front 2U aluminium", "rear 2U steel", "side 400mm steel",
              "gland plate 200mm"}),
      Family("BRK", "Bracket", "Each", 360, kStandardRated,
             {"angle 50mm", "L 100mm galvanised", "wall mount 300mm", "DIN rail 35mm x 1m",
              "shelf 1U"}),
      Family("HNG", "Hinge", "Pair", 520, kStandardRated,
             {"lift-off 40mm", "concealed 35mm", "piano 1m"}),
      Family("GSK", "Gasket", "Each", 110, kStandardRated,
             {"door 600mm", "door 800mm", "cable gland M20", "cable gland M25"}),
      Family("TRM", "Terminal block", "Pack 10", 390, kStandardRated,
             {"2.5mm² grey", "4mm² grey", "2.5mm² earth", "6mm² blue"}),
      Family("MCB", "Circuit breaker", "Each", 780, kStandardRated,
             {"6A type B", "10A type B", "16A type B", "32A type C", "RCD 40A 30mA"}),
      Family("LBL", "Label", "Roll 500", 999, kStandardRated,
             {"warning triangle 50mm", "asset tag 40 x 20mm", "earth symbol 25mm"}),
      Family("PKG", "Packaging", "Each", 145, kStandardRated,
             {"carton 400 x 300 x 200mm", "carton 600 x 400 x 400mm", "foam insert 2U",
              "pallet wrap 500mm"}),
      Family("MAN", "Printed manual", "Each", 450, kZeroRated,
             {"installation guide", "user guide", "service handbook"}),
      Family("INS", "Insulation", "Roll", 2200, kReducedRate,
             {"loft roll 100mm", "pipe lagging 15mm", "acoustic foam 25mm"}),
      Family("PCB", "Circuit board", "Each", 2400, kStandardRated,
             {"controller v2", "relay 8-channel", "display driver", "sensor interface"}),
      Family("SEN", "Sensor", "Each", 1150, kStandardRated,
             {"PIR detector", "temperature probe PT100", "door contact", "smoke detector"}),
      Family("LMP", "Lamp", "Each", 320, kStandardRated,
             {"LED GU10 5W warm white", "LED batten 1200mm", "LED panel 600 x 600"}),
  };
  return families;
}

// Each row keeps a town, its county and a postcode of that area together, so an address taken from
// one row agrees with itself.
const std::vector<Town>& Towns() {
  static const std::vector<Town> towns = {
      {"Leeds", "West Yorkshire", "LS1 4AP"},
      {"Bristol", "Avon", "BS1 6QF"},
      {"Norwich", "Norfolk", "NR2 1SH"},
      {"Glasgow", "Lanarkshire", "G2 5TD"},
      {"Cardiff", "South Glamorgan", "CF10 1EP"},
      {"Exeter", "Devon", "EX1 1JG"},
      {"Carlisle", "Cumbria", "CA3 8JH"},
      {"Reading", "Berkshire", "RG1 2LU"},
      {"Derby", "Derbyshire", "DE1 2FS"},
      {"Inverness", "Highland", "IV1 1QY"},
      {"Belfast", "County Antrim", "BT1 5GS"},
      {"Ipswich", "Suffolk", "IP1 3HS"},
      {"Swansea", "West Glamorgan", "SA1 3SN"},
      {"York", "North Yorkshire", "YO1 7HH"},
      {"Chester", "Cheshire", "CH1 2HU"},
      {"Lincoln", "Lincolnshire", "LN1 1HU"},
      {"Dundee", "Angus", "DD1 4QB"},
      {"Worcester", "Worcestershire", "WR1 2EH"},
      {"Truro", "Cornwall", "TR1 2RA"},
      {"Hull", "East Yorkshire", "HU1 2AR"},
  };
  return towns;
}

}  // namespace kitspan::demo_data
