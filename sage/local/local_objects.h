// The stand-in's objects, made by name as the workspace's CreateObject makes
// them. Internal to the stand-in (sage/local/local_sdo.h is the public face).
//
// How they read: a record object reads the documents of a scan in batches
// and a document's lines (Link) whole, and keeps no statement open between
// calls, so it never holds the company's data from other processes; a
// header record reads the few fields a scan tests with the key and the rest
// of the document when one of them is first asked for.
#pragma once

#include <memory>
#include <string_view>

#include "sage/local/local_connection.h"
#include "sage/sdo.h"

namespace kitspan::standin {

// The object of that name: "StockRecord", "SalesRecord", "PurchaseRecord",
// "InvoiceRecord", "SOPRecord", "POPRecord", "ControlData", "SetupData",
// "Pricing", "InvoicePost", "SOPPost" or "POPPost". Other names raise
// SdoError(kUnknownObject) naming the object.
std::unique_ptr<SdoObject> CreateLocalObject(const std::shared_ptr<LocalConnection>& connection,
                                             std::string_view name);

// A posting object of the document kind (sage/local/local_posting.cpp).
std::unique_ptr<SdoObject> CreatePosting(const std::shared_ptr<LocalConnection>& connection,
                                         DocumentKind kind);

}  // namespace kitspan::standin
