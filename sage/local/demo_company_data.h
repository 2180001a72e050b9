// The demo company's data tables: VAT codes, part families, towns, streets,
// names, messages and notes. The generator (demo_company.cpp) makes the
// company from them.
#pragma once

#include <array>
#include <utility>
#include <vector>

namespace kitspan::demo_data {

// --- VAT ---------------------------------------------------------------

inline constexpr int kStandardRated = 1;
inline constexpr int kZeroRated = 0;
inline constexpr int kExempt = 2;
inline constexpr int kReducedRate = 5;
inline constexpr int kOutsideScope = 9;

// The UK codes as Sage 50 sets them up: T0 zero rated, T1 standard, T2
// exempt, T4 sales to the EU, T5 reduced, T7 zero-rated purchases from the EU,
// T8 standard-rated purchases from the EU, T9 outside the scope of VAT.
inline constexpr std::array<std::pair<int, int>, 10> kTaxRates = {
    {{0, 0}, {1, 20}, {2, 0}, {3, 0}, {4, 0}, {5, 5}, {6, 0}, {7, 0}, {8, 20}, {9, 0}}};

struct PartFamily {
  const char* prefix;
  const char* noun;
  const char* unit;  // UNIT_OF_SALE holds eight characters
  int pricePence;
  int taxCode;
  bool metres;  // sold by length: quantities in halves of a metre
  std::vector<const char*> variants;
};

// The families of fixings come in two finishes.
inline constexpr int kFinishedFamilies = 4;
inline constexpr std::array<const char*, 2> kFinishes = {"zinc plated", "stainless A2"};

struct Town {
  const char* town;
  const char* county;
  const char* postcode;
};

inline constexpr std::array kStreets = {
    "Station Road",
    "Mill Lane",
    "Church Street",
    "Victoria Industrial Estate",
    "Riverside Way",
    "High Street",
    "Enterprise Park",
    "Canal Wharf",
    "Bridge Street",
    "Market Place",
    "Kingsway Business Centre",
    "Foundry Lane",
};
inline constexpr std::array kFirstNames = {"Sarah", "James", "Priya",  "Owen",  "Fiona",
                                           "Tom",   "Aisha", "Gareth", "Helen", "Callum",
                                           "Niamh", "David", "Rhian",  "Marek", "Joanne"};
inline constexpr std::array kSurnames = {"Hughes", "Patel", "MacLeod", "Evans",  "O'Neill",
                                         "Clarke", "Ahmed", "Jones",   "Murray", "Kowalski",
                                         "Taylor", "Brown", "Wright",  "Doyle",  "Singh"};

inline constexpr std::array kCustomerNames = {
    "Abbey Electrical Ltd",       "Ashford Controls",
    "Beacon Building Services",   "Bramley & Sons",
    "Brontë Country Joinery",     "Castle Automation Ltd",
    "Clyde Marine Engineering",   "Delta Fire & Security",
    "Eastgate Facilities",        "Elmwood Schools Trust",
    "Fenland Farm Supplies",      "Forth Valley Electrical",
    "Granite City Installations", "Greenfield Solar Ltd",
    "Harbour Lights Leisure",     "Highland Data Centres",
    "Ironbridge Fabrications",    "Jubilee Events",
    "Kestrel Security Systems",   "Kingsway Shopfitters",
    "Lakeland Caravans",          "Lomond Property Services",
    "Marlow Medical Supplies",    "Mersey Signs",
    "Northgate Rail Services",    "Oakridge Homes",
    "Pennine Plant Hire",         "Quayside Brewery",
    "Riverside Theatre Company",  "Saltire Communications",
    "Severn Valley Council",      "Solent Yacht Services",
    "Thames Gateway Logistics",   "Trent Mechanical",
    "Tyne Electrical Wholesale",  "Ulster Engineering Ltd",
    "Vale of York Farms",         "Wessex Audio Visual",
    "Whitby Holiday Parks",       "York Minster Works",
};

inline constexpr std::array kSupplierNames = {
    "Anglia Fasteners Ltd",     "Birmingham Cable Co",    "Britannia Enclosures",
    "Cambridge Components",     "Caledonian Electronics", "Derwent Metalwork",
    "Essex Packaging Supplies", "Fylde Fans & Filters",   "Glasgow Switchgear",
    "Hampshire Hardware",       "Lancashire Lighting",    "Midland Power Supplies",
    "Norfolk Print & Labels",   "Pennine Sensors",        "Thames Circuit Boards",
    "Welsh Insulation Co",
};

// Which supplier each part family comes from (indexes into kSupplierNames).
inline constexpr std::array<int, 24> kFamilySupplier = {0, 0, 0, 9, 1, 3,  3, 4,  8,  11, 7,  2,
                                                        5, 9, 2, 8, 8, 12, 6, 12, 15, 14, 13, 10};

inline constexpr std::array kMessages = {
    "Deliver to goods-in at the rear of the building",
    "Please quote our order number on all correspondence",
    "Balance of the order to follow next week",
    "Delivery by appointment only – call the site office first",
    "Goods to be left with security if the site is closed",
    "Price as agreed with your buyer",
};
inline constexpr std::array kLineTexts = {
    "Customer to collect from the trade counter",
    "Fit on site; engineer to bring the fixings",
    "Replacement under warranty",
    "Colour to match the existing units",
};
inline constexpr std::array kNotes = {
    "Urgent – site opens on Monday",
    "Part of the spring refurbishment",
    "Confirmed by telephone",
    "Invoice to head office",
};

// The rate of a VAT code, as a percentage; 0 for a code not set up.
int TaxRate(int code);
// Every family of parts, in the order their codes are made.
const std::vector<PartFamily>& PartFamilies();
// The towns the accounts are in.
const std::vector<Town>& Towns();

}  // namespace kitspan::demo_data
