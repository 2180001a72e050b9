// The labels of the main window for the document kinds a run processes: the
// module title (lblModule) and the number label (lblOne).
#pragma once

#include <string>
#include <vector>

#include "sage/document_kind.h"

namespace kitspan {

struct ModuleLabels {
  std::string title;        // "Invoice Explosion", "SO and Invoice Explosion", ...
  std::string numberLabel;  // "Invoice Number", "Invoice/Order Number", ...
};

// For the kinds a run processes (KindsToProcess, frontend/run_request.h): one
// kind's own labels, or those of two or three kinds together. With no kind
// the title is "No Module Selected" and the number label "Document Number".
ModuleLabels LabelsForKinds(const std::vector<DocumentKind>& kinds);

}  // namespace kitspan
