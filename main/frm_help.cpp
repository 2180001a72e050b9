/*
 * Shows one of two RTF documents from the program's folder, the help or the licence agreement, in
 * a window that can be resized and printed from. The constructor picks the file, loads it and lays
 * out the controls, with a tick for the agreement that is stored in the registry. Arrange runs on
 * each resize and works out the places anew from the client size.
 */
#include "main/frm_help.h"

#include <algorithm>

#include "lib/file.h"

namespace kitspan {
namespace {

constexpr size_t kLargestDocument = 8 * 1024 * 1024;
constexpr int kMargin = 120;
constexpr int kButtonHeight = 375;

// RTF of a plain note, with the characters RTF treats specially escaped.
std::string RtfNote(const std::string& text) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 MS Sans Serif;}}\\f0\\fs18 ";
  for (char c : text) {
    // A backslash or brace in the text would be read as RTF: the path C:\Kitspan needs its
    // backslash doubled to be shown as it is.
    if (c == '\\' || c == '{' || c == '}') rtf += '\\';
    rtf += c;
  }
  return rtf + "}";
}

}  // namespace

FrmHelp::FrmHelp(HelpDocument document, const std::string& programFolder, UiServices& ui,
                 RegistryStore& registry)
    : Form("frmHelp", 9600, 7200), ui_(ui), registry_(registry) {
  const bool agreement = document == HelpDocument::kAgreement;
  SetCaption(agreement ? "Kitspan - Licence Agreement" : "Kitspan - Help");
  resizable = true;
  showInTaskbar = false;
  centred = true;

  const std::string name = agreement ? kAgreementFileName : kHelpFileName;
  const std::filesystem::path file = PathFromUtf8(programFolder) / name;
  Control& text = Add(ControlKind::kRichText, "rtfText", {kMargin, kMargin, 9360, 6360});
  const Result<std::string> contents = ReadWholeFile(file, kLargestDocument);
  // A document that cannot be read does not stop the window; a note with the file and the reason
  // takes its place.
  text.SetText(contents.ok() ? *contents
                             : RtfNote("The document " + Utf8OfPath(file) +
                                       " could not be read: " + contents.message()));
  text.SetTabIndex(0);

  Control& agree = Add(ControlKind::kCheckBox, "chkAgree", {kMargin, 6690, 4500, 285});
  agree.SetText("I &agree to the terms of this licence");
  agree.SetVisible(agreement);
  agree.SetTabIndex(1);
  if (agreement) {
    const Result<std::string> stored =
        registry_.GetRegistryValue(kProgramAppName, kProgramSection, kEulaAgreeKey);
    // An answer that is absent or unreadable counts as not agreed. The handler that saves is
    // attached after this.
    agree.SetValue(stored.ok() && IsSwitchOn(*stored) ? 1 : 0);
  }
  agree.onClick = [this] {
    const Status saved = registry_.SaveRegistryValue(
        kProgramAppName, kProgramSection, kEulaAgreeKey, SwitchText(chkAgree().Value() == 1));
    if (!saved.ok()) ui_.Tell(saved.message(), "Licence Agreement", MessageIcon::kExclamation);
  };

  Control& print = Add(ControlKind::kButton, "cmdPrint", {6855, 6645, 1215, kButtonHeight});
  print.SetText("&Print");
  print.SetTooltip("Press this button to print this document.");
  print.SetTabIndex(2);
  print.onClick = [this] {
    const Status printed = ui_.PrintRichText(*this, rtfText());
    if (!printed.ok()) ui_.Tell(printed.message(), "Print", MessageIcon::kExclamation);
  };
  Control& close = Add(ControlKind::kButton, "cmdClose", {8265, 6645, 1215, kButtonHeight});
  close.SetText("Close");
  close.SetTooltip("Press this button to close this window.");
  close.SetTabIndex(3);
  close.onClick = [this] { Close(); };
  defaultButton = &close;
  cancelButton = &close;
  onResize = [this] { Arrange(); };
}

// The document takes the room the buttons leave; they keep to the bottom
// right, the tick to the bottom left.
void FrmHelp::Arrange() {
  // Below these sizes the layout stops shrinking and the window cuts it off, which keeps the sizes
  // computed below positive.
  const int width = std::max(ClientWidth(), 3600);
  const int height = std::max(ClientHeight(), 2400);
  // At a height of 7200 the buttons start at 6705 and the document gets 6465.
  const int buttonTop = height - kMargin - kButtonHeight;
  rtfText().SetGeometry({kMargin, kMargin, width - 2 * kMargin, buttonTop - 2 * kMargin});
  cmdClose().SetGeometry({width - kMargin - 1215, buttonTop, 1215, kButtonHeight});
  cmdPrint().SetGeometry({width - kMargin - 2 * 1215 - 180, buttonTop, 1215, kButtonHeight});
  // The 45 units centre the tick, 285 high, beside buttons of 375. Its width gives way to the
  // buttons: 4500 at a window width of 9600, but 525 at 3600.
  chkAgree().SetGeometry(
      {kMargin, buttonTop + 45, std::min(4500, width - 2835 - 2 * kMargin), 285});
}

}  // namespace kitspan
