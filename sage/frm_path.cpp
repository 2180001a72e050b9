#include "sage/frm_path.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "lib/file.h"
#include "lib/text.h"
#include "sage/company.h"
#include "sage/company_path.h"
#include "ui/frm_please_wait.h"

namespace kitspan {
namespace {

constexpr const char* kTitle = "Sage Data Path";
constexpr int kPaleYellow = 0xFFFFC0;
constexpr int kMargin = 105;
constexpr int kGap = 60;
constexpr int kBoxLeft = 1050;
constexpr int kVersionWidth = 1035;
constexpr int kButtonTop = 870;
constexpr int kButtonHeight = 375;
// Greater than the 870 + 375 + 105 = 1350 height of the window without the list, so the list's
// area falls outside that window.
constexpr int kListTop = 1590;
constexpr int kStatusHeight = 330;
// The client height without the list: up to the buttons' bottom edge.
constexpr int kHeightWithoutList = kButtonTop + kButtonHeight + kMargin;

// A switch that cannot be read counts as off, so a registry error leaves the quick access list
// showing.
bool SwitchOn(RegistryStore& registry, std::string_view key) {
  const Result<bool> on = ReadGlobalSwitch(registry, key);
  return on.ok() && *on;
}

// The folder that names a company never opened: the data directory, the
// folder above ACCDATA.
std::string FolderNameOfDataPath(const std::string& path) {
  // A path ending in a separator has no filename, so the separator is dropped first.
  // "C:/Sage/Company.001/ACCDATA/" becomes ".../ACCDATA", then ".../Company.001", and gives
  // "Company.001". The last test in the condition below keeps "ACCDATA" itself when it sits
  // directly under a root, where the parent has no name to give.
  std::filesystem::path folder = PathFromUtf8(path);
  if (!folder.has_filename()) folder = folder.parent_path();
  if (ToLowerAscii(Utf8OfPath(folder.filename())) == ToLowerAscii(kAccDataFolderName) &&
      folder.has_parent_path() && folder.parent_path().has_filename()) {
    folder = folder.parent_path();
  }
  return Utf8OfPath(folder.filename());
}

// What the status bar says of the installed Sage's company list.
std::string CompanyListNote(const SageInstallation* installation) {
  if (!installation || installation->versionFolders.empty()) return std::string();
  // The installed version's list, which need not be the newest folder's.
  const auto& folders = installation->versionFolders;
  const auto installed =
      std::find_if(folders.begin(), folders.end(), [&](const SageVersionFolder& folder) {
        return folder.version == installation->MajorVersion();
      });
  const SageVersionFolder& newest = installed != folders.end() ? *installed : folders.front();
  if (!newest.note.empty()) return newest.note;
  const size_t count = CompaniesOfInstalledVersion(*installation).size();
  return "Sage v" + std::to_string(newest.version) + ": " + std::to_string(count) +
         (count == 1 ? " company" : " companies") + " in " + newest.companyFile;
}

// The versions of the installed companies, oldest first, as Get All's
// tooltip names them after "v": "32", "31 and v32", "30, v31 and v32"; the
// installed Sage's own version when no company is listed.
std::string CompanyVersionsText(const SageInstallation& installation) {
  std::vector<int> versions;
  for (const SageCompanyEntry& company : installation.companies) {
    const int version = company.dataVersion > 0 ? company.dataVersion : installation.MajorVersion();
    if (std::find(versions.begin(), versions.end(), version) == versions.end()) {
      versions.push_back(version);
    }
  }
  if (versions.empty()) versions.push_back(installation.MajorVersion());
  std::sort(versions.begin(), versions.end());
  std::string text;
  for (size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) text += i + 1 == versions.size() ? " and v" : ", v";
    text += std::to_string(versions[i]);
  }
  return text;
}

// Whether a company's folder can be reached now (a server's share may not
// be connected).
bool Reachable(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathFromUtf8(path), error);
}

}  // namespace

// An entry with data version 0 has no version of its own and counts as the installed one's. The
// pointers lead into installation.companies, so they hold only while that vector is neither
// changed nor destroyed.
std::vector<const SageCompanyEntry*> CompaniesOfInstalledVersion(
    const SageInstallation& installation) {
  std::vector<const SageCompanyEntry*> companies;
  const int version = installation.MajorVersion();
  for (const SageCompanyEntry& company : installation.companies) {
    if (company.dataVersion == 0 || company.dataVersion == version) companies.push_back(&company);
  }
  return companies;
}

CompanyFacts CompanyFactsOf(const SdoAccess& sdo, const std::string& path,
                            const SageInstallation* installation, const CompanyNameLookup& nameOf) {
  CompanyFacts facts;
  if (path.empty() || !HasSetupFile(path)) return facts;
  if (sdo.readStandInSetup) {
    const Result<std::optional<CompanySetup>> setup = sdo.readStandInSetup(path);
    if (!setup.ok()) return facts;
    if (setup->has_value()) {
      facts.name = (*setup)->name;
      facts.version = std::to_string((*setup)->dataVersion);
      return facts;
    }
  }
  if (!installation) return facts;
  for (const SageCompanyEntry& company : installation->companies) {
    if (!SameCompanyPath(company.path, path)) continue;
    facts.name = company.name;
    if (!company.nameKnown && nameOf) {
      if (std::string known = nameOf(path); !known.empty()) facts.name = std::move(known);
    }
    facts.version = std::to_string(company.dataVersion > 0 ? company.dataVersion
                                                           : installation->MajorVersion());
    return facts;
  }
  if (nameOf) facts.name = nameOf(path);
  if (facts.name.empty()) facts.name = FolderNameOfDataPath(path);
  facts.version = std::to_string(DataVersionOfCompany(*installation, path));
  return facts;
}

// The switch is read once for the base class and again for withList_, because the Form base is
// constructed before any member and cannot use withList_ yet. The state, registry and ui
// references are kept, so all three must outlive the window.
FrmPath::FrmPath(ConnectionState& state, RegistryStore& registry, UiServices& ui,
                 CompanySources sources)
    : Form("frmPath", 8790, SwitchOn(registry, kNoQuikListKey) ? kHeightWithoutList : 4380),
      state_(state),
      registry_(registry),
      ui_(ui),
      sources_(std::move(sources)),
      nameOf_(KnownCompanyNames(registry)),
      withList_(!SwitchOn(registry, kNoQuikListKey)) {
  SetCaption("Kitspan - Sage Data Path");
  resizable = true;
  showInTaskbar = false;
  centred = true;
  if (withList_) {
    Result<QuickAccessList> stored = LoadQuickAccessList(registry_);
    if (stored.ok()) {
      list_ = std::move(stored).value();
    } else {
      ui_.Tell(stored.message(), kTitle, MessageIcon::kExclamation);
    }
  }
  // Taken before any button can change list_; Cancel writes this copy back.
  opened_ = list_;
  Build(withList_);
  onResize = [this] { Arrange(); };
  // Cancel closes the form itself, so the handler declines the default close.
  onCloseRequest = [this] {
    Cancel();
    return false;
  };
  // The path goes in before ShowList, which selects the row matching the path box, and both need
  // the controls that Build has added.
  LoadPath(state_.DataPath);
  ShowList();
  Arrange();
}

void FrmPath::Build(bool withList) {
  int tab = 0;
  auto label = [this](const std::string& name, const std::string& text, const Geometry& where) {
    Control& control = Add(ControlKind::kLabel, name, where);
    control.SetText(text);
    return &control;
  };
  label("lblPath", "Sage &Path", {kMargin, 135, 900, 225});
  Control& path = Add(ControlKind::kTextBox, "txtPath", {kBoxLeft, 105, 7635, 285});
  path.SetTabIndex(tab++);
  path.onChange = [this] { PathChanged(); };
  label("lblCompany", "Company", {kMargin, 510, 900, 225});
  Control& company = Add(ControlKind::kTextBox, "txtCompany", {kBoxLeft, 480, 5000, 285});
  label("lblVer", "Version", {6200, 510, 700, 225});
  Control& version = Add(ControlKind::kTextBox, "txtVer", {6950, 480, kVersionWidth, 285});
  for (Control* box : {&company, &version}) {
    box->SetReadOnly(true);
    box->SetBackColor(kPaleYellow);
  }

  struct ButtonDesign {
    const char* name;
    const char* caption;
    std::string tooltip;
    std::function<void()> action;
  };
  const SageInstallation* installation = sources_.installation;
  const std::string allTip = "Click this button to add all " +
                             std::to_string(installation ? installation->companies.size() : 0) +
                             " of your v" +
                             (installation ? CompanyVersionsText(*installation) : std::string()) +
                             " companies to the quick access company selection list";
  const ButtonDesign buttons[] = {
      {"cmdAll", "&Get All", allTip, [this] { GetAll(); }},
      {"cmdAdd", "&Add", "", [this] { AddOrRemove(); }},
      {"cmdPractice", "P&ractice", "Click this button to load the path to the Sage Practice Data.",
       [this] {
         if (sources_.installation) LoadPath(PracticeDataPath(*sources_.installation));
       }},
      {"cmdDemo", "&Demo", "Click this button to load the path to the Sage Demo Data.",
       [this] {
         if (sources_.installation) LoadPath(DemoDataPath(*sources_.installation));
       }},
      {"cmdLast", "&Last",
       "Click this button to load the path to the Last Company that was accessed by Sage on this "
       "computer.",
       [this] { Last(); }},
      {"cmdBrowse", "&Browse", "Click this button to browse for the Sage data path.",
       [this] { Browse(); }},
      {"cmdOk", "OK", "Click this button to use the path entered above.", [this] { Ok(); }},
      {"cmdCancel", "Cancel", "Click this button to exit this dialog without making any changes.",
       [this] { Cancel(); }},
  };
  for (const ButtonDesign& design : buttons) {
    Control& button =
        Add(ControlKind::kButton, design.name, {kMargin, kButtonTop, 990, kButtonHeight});
    button.SetText(design.caption);
    button.SetTooltip(design.tooltip);
    button.onClick = design.action;
    button.SetTabIndex(tab++);
  }
  defaultButton = &cmdOk();
  cancelButton = &cmdCancel();
  for (Control* needsSage : {&cmdAll(), &cmdPractice(), &cmdDemo()}) {
    needsSage->SetEnabled(installation != nullptr);
  }

  label("lblList", "Quick Access List", {kMargin, 1350, 2000, 225});
  Control& list = Add(ControlKind::kListView, "lviMain", {kMargin, kListTop, 8580, 2685});
  list.SetColumns({{"Company Name", 3000}, {"Version", 900}, {"Data Path", 4500}});
  list.SetTabIndex(tab++);
  list.onChange = [this] {
    const int row = lviMain().Value();
    if (row >= 0 && row < static_cast<int>(list_.entries.size())) {
      LoadPath(list_.entries[static_cast<size_t>(row)].path);
    }
  };
  // A double-click chooses the company at once.
  list.onClick = [this] {
    if (lviMain().Value() >= 0) Ok();
  };
  for (Control* part : {&cmdAll(), &cmdAdd(), Find("lblList"), &list}) part->SetVisible(withList);

  Control& status = Add(ControlKind::kStatusBar, "StatusBar",
                        {0, ClientHeight() - kStatusHeight, 8790, kStatusHeight});
  status.SetPanels({{1440, PanelSizing::kSpring, CompanyListNote(installation)}});
  // It tells of the company list that Get All loads: gone with the list.
  status.SetVisible(withList);
}

// The path box and the list take the width and height the window is given;
// the version box keeps to the right edge; the buttons share the width.
void FrmPath::Arrange() {
  // Narrower windows are laid out as if 6000 wide, which keeps the widths derived below positive:
  // the company box gets 4860 - 750 - 60 - 1050 = 3000 at that limit.
  const int width = std::max(ClientWidth(), 6000);
  const int height = ClientHeight();
  txtPath().SetWidth(width - kBoxLeft - kMargin);
  const int versionLeft = width - kMargin - kVersionWidth;
  txtVer().SetLeft(versionLeft);
  Find("lblVer")->SetLeft(versionLeft - 750);
  txtCompany().SetWidth(versionLeft - 750 - kGap - kBoxLeft);

  // Only visible buttons take part, so with the list switched off the remaining six close up to
  // the left margin.
  std::vector<Control*> row;
  for (const char* name : {"cmdAll", "cmdAdd", "cmdPractice", "cmdDemo", "cmdLast", "cmdBrowse",
                           "cmdOk", "cmdCancel"}) {
    if (Find(name)->Visible()) row.push_back(Find(name));
  }
  const int count = static_cast<int>(row.size());
  // The width left after margins and gaps is shared equally: at 8790 with eight buttons, (8790 -
  // 210 - 420) / 8 = 1020. The count cannot be zero, since only cmdAll and cmdAdd are ever hidden.
  const int buttonWidth = std::clamp((width - 2 * kMargin - (count - 1) * kGap) / count, 735, 1500);
  for (int at = 0; at < count; ++at) {
    row[static_cast<size_t>(at)]->SetGeometry(
        {kMargin + at * (buttonWidth + kGap), kButtonTop, buttonWidth, kButtonHeight});
  }
  StatusBar().SetGeometry({0, std::max(0, height - kStatusHeight), width, kStatusHeight});
  Control& list = lviMain();
  // The list ends one margin above the status bar: at a height of 4380 it gets 4380 - 330 - 1590 -
  // 105 = 2355. The floor of 600 keeps the height positive in a very low window.
  list.SetGeometry({kMargin, kListTop, width - 2 * kMargin,
                    std::max(600, height - kStatusHeight - kListTop - kMargin)});
  // The Data Path column takes what the other two leave. The 3000 and 900 repeat the widths given
  // to SetColumns in Build and must change together with them.
  list.SetColumnWidth(2, std::max(1500, list.geometry().width - 3000 - 900 - 360));
}

// Calls PathChanged itself, so the other fields follow the new path without depending on SetText
// to raise onChange.
void FrmPath::LoadPath(const std::string& path) {
  txtPath().SetText(path);
  PathChanged();
}

void FrmPath::PathChanged() {
  const std::string path = CompanyDataPathOf(TrimSpaces(txtPath().Text()));
  const CompanyFacts facts = CompanyFactsOf(sources_.sdo, path, sources_.installation, nameOf_);
  txtCompany().SetText(facts.name);
  txtVer().SetText(facts.version);
  const bool listed = list_.Find(path) >= 0;
  cmdAdd().SetText(listed ? "Remove" : "&Add");
  cmdAdd().SetTooltip(std::string("Click this button to ") +
                      (listed ? "remove this company from" : "add this company to") +
                      " your quick access company selection list");
}

// Clearing the rows loses the selection, so the row of the current path is selected again at the
// end. A path not in the list selects nothing.
void FrmPath::ShowList() {
  Control& list = lviMain();
  list.ClearRows();
  const std::string path = TrimSpaces(txtPath().Text());
  for (const QuickAccessEntry& entry : list_.entries) {
    list.AddRow({entry.name, entry.version, entry.path});
  }
  if (const int current = list_.Find(path); current >= 0) list.SetValue(current);
}

// listStored_ turns true at the first successful save and stays so; it tells Cancel that the
// registry no longer holds the list as it was found. On failure the user is told here, and the
// caller takes back its change to list_.
bool FrmPath::StoreList() {
  if (const Status saved = SaveQuickAccessList(registry_, list_); !saved.ok()) {
    ui_.Tell(saved.message(), kTitle, MessageIcon::kExclamation);
    return false;
  }
  listStored_ = true;
  return true;
}

void FrmPath::AddOrRemove() {
  const std::string path = CompanyDataPathOf(TrimSpaces(txtPath().Text()));
  const QuickAccessList before = list_;
  if (const int listed = list_.Find(path); listed >= 0) {
    list_.entries.erase(list_.entries.begin() + listed);
  } else {
    if (!HasSetupFile(path)) {
      ui_.Tell("Invalid Data Path " + path, kTitle, MessageIcon::kExclamation);
      return;
    }
    if (list_.Full()) {
      ui_.Tell("The quick access list is full: it holds at most " + std::to_string(list_.maximum) +
                   " companies. Remove one first.",
               kTitle, MessageIcon::kExclamation);
      return;
    }
    const CompanyFacts facts = CompanyFactsOf(sources_.sdo, path, sources_.installation, nameOf_);
    list_.entries.push_back({facts.name, facts.version, path});
  }
  if (!StoreList()) list_ = before;
  ShowList();
  PathChanged();
}

void FrmPath::GetAll() {
  if (!sources_.installation) return;
  const QuickAccessList before = list_;
  int added = 0;
  int left = 0;
  std::vector<std::string> outOfReach;
  {
    PleaseWait wait(ui_, "Loading your Sage companies into the quick access list");
    // Every installed version's companies, newest version first.
    for (const SageCompanyEntry& entry : sources_.installation->companies) {
      const SageCompanyEntry* company = &entry;
      if (list_.Find(company->path) >= 0) continue;
      if (list_.Full()) {
        ++left;
        continue;
      }
      if (!Reachable(company->path)) outOfReach.push_back(company->path);
      // A company out of reach (a server's share not connected) is listed as Sage lists it.
      CompanyFacts facts =
          CompanyFactsOf(sources_.sdo, company->path, sources_.installation, nameOf_);
      if (facts.name.empty()) facts.name = company->name;
      if (facts.version.empty())
        facts.version =
            std::to_string(company->dataVersion > 0 ? company->dataVersion
                                                    : sources_.installation->MajorVersion());
      list_.entries.push_back({facts.name, facts.version, company->path});
      ++added;
    }
  }
  if (added > 0 && !StoreList()) list_ = before;
  ShowList();
  PathChanged();
  if (!outOfReach.empty()) {
    std::string text = outOfReach.size() == 1 ? "1 company added cannot be reached now:"
                                              : std::to_string(outOfReach.size()) +
                                                    " companies added cannot be reached now:";
    for (const std::string& path : outOfReach) text += "\n" + path;
    text += "\nIs the server's share connected? They open once their folders can be reached.";
    ui_.Tell(text, kTitle, MessageIcon::kInformation);
  }
  if (left > 0) {
    ui_.Tell(std::to_string(left) +
                 " of your companies did not fit: the quick access list holds at most " +
                 std::to_string(list_.maximum) + " companies.",
             kTitle, MessageIcon::kInformation);
  }
}

void FrmPath::Last() {
  // A source without a lastDataPath function is treated like an empty answer: the user is told
  // that nothing is recorded. An error is reported separately, and in both cases the path box
  // keeps its text.
  const Result<std::string> last = sources_.lastDataPath ? sources_.lastDataPath() : std::string();
  if (!last.ok()) {
    ui_.Tell(last.message(), kTitle, MessageIcon::kExclamation);
    return;
  }
  if (last->empty()) {
    ui_.Tell("Sage has not recorded the last company it opened on this computer.", kTitle,
             MessageIcon::kInformation);
    return;
  }
  LoadPath(*last);
}

void FrmPath::Browse() {
  FileQuestion question;
  question.title = "Find the Sage Data Path";
  question.filters = {{"Sage Data Files (Setup.dta)", "setup.dta"}};
  const std::string current = TrimSpaces(txtPath().Text());
  // The error_code overload reports an unreachable path as "not a directory" instead of throwing,
  // and the dialog then opens without an initial folder.
  std::error_code error;
  if (!current.empty() && std::filesystem::is_directory(PathFromUtf8(current), error)) {
    question.initialFolder = current;
  }
  const std::optional<std::string> chosen = ui_.ChooseFile(question, this);
  if (!chosen) return;
  // The dialog picks a file, but the data path is the folder around it: choosing
  // "C:/Sage/ACCDATA/setup.dta" loads "C:/Sage/ACCDATA".
  LoadPath(Utf8OfPath(PathFromUtf8(*chosen).parent_path()));
}

void FrmPath::Ok() {
  // The company's data directory (the folder above ACCDATA) opens its data.
  const std::string path = CompanyDataPathOf(TrimSpaces(txtPath().Text()));
  if (!HasSetupFile(path)) {
    ui_.Tell("Invalid Data Path " + path, kTitle, MessageIcon::kExclamation);
    SetFocus(txtPath());
    return;
  }
  state_.DataPath = path;
  if (const Status saved =
          registry_.SaveRegistryValue(kProgramAppName, kProgramSection, kDataPathKey, path);
      !saved.ok()) {
    // The company is in use for this session all the same.
    ui_.Tell(saved.message(), kTitle, MessageIcon::kExclamation);
  }
  accepted_ = true;
  Close();
}

// Writes to the registry only if this window has stored a list. The data path needs no undoing,
// since only Ok sets it. A failed restore is reported by StoreList and the window closes
// regardless.
void FrmPath::Cancel() {
  if (listStored_) {
    list_ = opened_;
    StoreList();
  }
  Close();
}

}  // namespace kitspan
