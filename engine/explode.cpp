#include "engine/explode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/document_form.h"
#include "engine/document_lines.h"
#include "engine/document_store.h"
#include "engine/expansion.h"
#include "engine/fingerprint.h"
#include "engine/journal_index.h"
#include "engine/journal_reader.h"
#include "engine/rebuild.h"
#include "lib/data_versions.h"
#include "lib/number.h"
#include "lib/text.h"
#include "sage/document_kind.h"
#include "settings/options_file.h"

namespace kitspan {
namespace {

constexpr const char* kErrorTitle = "Error Exploding Document";
constexpr const char* kNotJournalled = "ERROR - Not changed: the journal could not be written";
constexpr const char* kJournalDamaged = "ERROR - Not unexploded: the journal is damaged";
constexpr const char* kJournalIncomplete = "ERROR - Not unexploded: the journal is incomplete";
constexpr const char* kJournalFirst =
    ". Documents are only changed once their journal entry is safely stored.";

// The company could not be taken for writing: another run holds it. The
// run stops, rather than wait that long again for every document.
class CompanyHeld : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string IndentCharacters(const std::string& setting) {
  std::string indent = setting;
  for (char& c : indent) {
    if (c == '^') c = ' ';
  }
  return indent;
}

// The document the header record stands on, with its lines from `lines`,
// read once for an Unexplode that may put back its recorded form: into the
// journal's text in `room` (its form as read, for the Unexplode's entry) and
// into its fingerprint in `form` as it is read, which is returned, as
// FormFingerprint of ReadDocumentForm would make it. The field names are the call's, kept in
// `cache` (`lineFields` is set to those of its lines, none when it has
// none); `holdsExplosionLines` is told, as FormHoldsExplosionLines would,
// whether some line's job reference bears an explosion's mark. Throws
// SdoError from the data calls.
std::string ReadFormForJournal(SdoObject& header, SdoObject& lines, RebuildCache& cache,
                               FingerprintForm form, JournalScratch& room,
                               const std::vector<std::string>*& lineFields,
                               bool& holdsExplosionLines) {
  static const std::vector<std::string> noFieldNames;
  room.before.Clear();
  holdsExplosionLines = false;
  FingerprintBuilder hash(form);
  const std::vector<std::string>& headerFields = cache.FieldNames(header, false);
  hash.Names(headerFields);
  hash.Count(headerFields.size());
  for (const std::string& name : headerFields) {
    const Variant value = header.Field(name);
    room.before.HeaderValue(value);
    hash.Value(value);
  }
  lineFields = &noFieldNames;
  // The fingerprint counts the lines before it takes them: as ForEachLine
  // reads them, to the count or to the first that cannot be reached.
  const int32_t count = lines.Count();
  int32_t read = 0;
  size_t job = std::string::npos;
  for (int32_t line = 1; line <= count; ++line) {
    if (!(line == 1 ? lines.MoveFirst() : lines.MoveNext())) break;
    if (line == 1) {
      lineFields = &cache.FieldNames(lines, true);
      const auto found = std::find(lineFields->begin(), lineFields->end(), "JOB_REFERENCE");
      if (found != lineFields->end()) job = static_cast<size_t>(found - lineFields->begin());
      hash.Names(*lineFields);
      hash.Count(static_cast<uint64_t>(count));
    }
    ++read;
    room.before.BeginLine();
    hash.Count(lineFields->size());
    for (size_t f = 0; f < lineFields->size(); ++f) {
      const Variant value = lines.Field((*lineFields)[f]);
      if (f == job && !holdsExplosionLines)
        holdsExplosionLines = StartsWith(TrimSpaces(value.AsText()), "^^");
      room.before.LineValue(value);
      hash.Value(value);
    }
    const std::string text = lines.Text();
    room.before.EndLine(text);
    hash.Bytes(text);
  }
  if (read == 0) {
    hash.Names(noFieldNames);
    hash.Count(0);
  } else if (read != count) {
    // Fewer lines than the library counted: the fingerprint of those read.
    return FormFingerprint(ReadDocumentForm(header, lines), form);
  }
  return hash.Digest();
}

// True when `text` names the document `name` ("Invoice 12"), not one whose
// number merely begins the same ("Invoice 120").
bool Names(const std::string& text, const std::string& name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if (end == text.size() || text[end] < '0' || text[end] > '9') return true;
  }
  return false;
}

// The state of one call, built before its first document and kept to its end.
// What becomes of the documents its store held is told back to it
// (StoreOutcomes).
class ExplosionRun final : private StoreOutcomes {
 public:
  ExplosionRun(EngineServices& services, const ExplodeCall& call)
      : services_(services),
        host_(services.host),
        settings_(services.settings),
        kind_(call.kind),
        fullRescan_(call.fullRescan),
        inputs_(call.inputs),
        byNumber_(call.byNumber),
        tellNotFound_(call.tellNotFound),
        explodedBefore_(call.explodedBefore) {}

  RunOutcome Run();

 private:
  void Start();
  void CreateObjects();
  void Scan();
  bool PositionFirst();
  void ExamineDocument();
  bool Selected(const std::string& number);
  void ProcessDocument(const std::string& number);
  void ReportCheck(const std::string& number, const DocumentLines& document);
  void End(bool connected);
  void ReportError(const std::string& text);
  void JournalFailed(const std::string& number, const std::string& reason, int lastRow);
  void NotSaved(const std::string& number);
  bool ReadAgainForWriting(const std::string& number);
  void CommitSaved();
  bool RestoredExactly(const std::string& number, SdoObject& lines, int& lastRow);
  bool RestoredFromJournalReadAgain(const std::string& number, bool documentReadAgain,
                                    std::unique_ptr<SdoObject>& lines, int& lastRow);
  bool Unaccounted(const std::string& number);
  void UnexplodeUnaccounted(bool ask);
  void StoreHeld();
  void Stored(const RebuiltDocument& document, int lastRow) override;
  void Refused(const RebuiltDocument& document, int& lastRow) override;
  void NotJournalled(const RebuiltDocument& document, int lastRow) override;

  EngineServices& services_;
  RunHost& host_;
  SettingsTable& settings_;
  const DocumentKind kind_;
  const bool fullRescan_;
  const RunInputs inputs_;
  const std::optional<DocumentByNumber> byNumber_;  // empty: every recent document
  const bool tellNotFound_;
  const int explodedBefore_;
  RunOutcome outcome_;
  bool stopAfterDocument_ = false;
  // The journal or the library could not store what the run gave them: the
  // scan ends before the next document.
  bool storingFailed_ = false;

  // Run context.
  int32_t cutOff_ = 0;
  std::string rowType_;
  std::string storedPointer_;
  std::string pointerToStore_;
  std::string lastNumber_;  // of the document examined last
  // The number field of the document in hand, as Sage gave it: what finds
  // the document again, never its text read back as a number.
  Variant documentKey_;
  std::string indent_;
  // How the document in hand's lines are read: set with the objects, at the
  // company's data version.
  LineReadOptions lineReads_;
  int32_t examined_ = 0;
  int32_t total_ = 0;
  bool firstSelected_ = false;

  std::unique_ptr<SdoObject> stock_;
  std::unique_ptr<SdoObject> account_;
  std::unique_ptr<SdoObject> header_;
  std::unique_ptr<SdoObject> control_;
  std::unique_ptr<SdoObject> pricing_;
  std::unique_ptr<StockCache> stockCache_;  // over stock_
  std::unique_ptr<Expander> expander_;
  RebuildCache cache_;
  DocumentLines document_;                    // the document in hand; its room serves the next
  std::unique_ptr<RebuildContext> rebuild_;   // over the objects above
  std::unique_ptr<JournalRecorder> journal_;  // null when the call keeps none
  std::unique_ptr<DocumentStore> store_;      // over the workspace and journal_
  std::string firstNotJournalled_;  // of the documents a flush of held ones could not store
  // Unexplode with a journal: what earlier runs recorded of this kind.
  std::optional<JournalIndex> recorded_;
  // Unexplode: documents the journal, damaged, could not account for; and
  // whether the document in hand met a damaged entry.
  struct AwaitingWord {
    std::string rowType;
    std::string number;
    Variant key;  // its number field as read (documentKey_)
  };
  std::vector<AwaitingWord> unaccounted_;
  bool entryDamaged_ = false;
  bool withoutJournal_ = false;  // the host said to remove only Kitspan's lines
};

RunOutcome ExplosionRun::Run() {
  Start();
  if (!services_.connection.OpenSageConnection()) {
    outcome_.end = RunEnd::kNotConnected;
    End(false);
    return outcome_;
  }
  try {
    host_.RefreshStatus(false);
    CreateObjects();
    Scan();
    UnexplodeUnaccounted(outcome_.end == RunEnd::kCompleted);
    StoreHeld();
  } catch (const std::exception& error) {
    UnexplodeUnaccounted(false);
    ReportError(error.what());
    // Documents rebuilt before the error are still stored, after their
    // entries; a second error leaves the rest as they were.
    try {
      StoreHeld();
    } catch (const std::exception&) {
      if (store_) {
        outcome_.saveFailures += static_cast<int>(store_->Held());
        store_->Drop();
      }
    }
  }
  End(true);
  return outcome_;
}

void ExplosionRun::Start() {
  host_.SetHourglass(true);
  host_.SetBusy(true);
  pointerToStore_.clear();
  cutOff_ = CutOffDay(inputs_.today, settings_.NumberOf(setting::kLookBackDays));
  rowType_ = std::string(kind_.code);
  indent_ = IndentCharacters(settings_.Entry(setting::kIndentCharacters));
  host_.SetStatusText("Exploding " + std::string(kind_.displayName) + "s");
  storedPointer_ = settings_.Entry(PerKind(setting::kRecordPointer, kind_.index));
  host_.SetProgressMaximum(32767);
  host_.SetProgressValue(0);
  host_.ProcessPendingEvents();
}

void ExplosionRun::CreateObjects() {
  const double dataVersion = NumberValue(services_.connection.DataVersion());
  const size_t maxDescriptionLength = LineDescriptionLength(dataVersion);
  const int componentLimit = ComponentLimitAt(dataVersion);
  lineReads_ = LineReadOptions{indent_, maxDescriptionLength, inputs_.unexplode};
  SdoWorkspace& workspace = services_.connection.Workspace();
  stock_ = workspace.CreateObject("StockRecord");
  account_ = workspace.CreateObject(kind_.accountObject);
  header_ = workspace.CreateObject(kind_.headerObject);
  control_ = workspace.CreateObject("ControlData");
  control_->Read(1);
  if (dataVersion >= kPricingFrom) pricing_ = workspace.CreateObject("Pricing");

  const int k = kind_.index;
  ExpansionOptions options;
  options.showSubAssembly = settings_.IsChecked(PerKind(setting::kShowSubAssembly, k));
  options.firstLevelOnly = settings_.IsChecked(PerKind(setting::kFirstLevelOnly, k));
  options.bomLineLayout = settings_.Entry(PerKind(setting::kBomLineLayout, k));
  options.titleLineOne = settings_.Entry(PerKind(setting::kTitleLineOne, k));
  options.titleLineTwo = settings_.Entry(PerKind(setting::kTitleLineTwo, k));
  options.indent = indent_;
  options.componentLimit = componentLimit;
  StockReads reads =
      ComponentStockReads(kind_, settings_, dataVersion, pricing_ != nullptr, componentLimit);
  // Neither an Unexplode nor a check prices a line.
  if (inputs_.unexplode || services_.checkOnly) reads.pricing = false;
  stockCache_ = std::make_unique<StockCache>(*stock_, reads);
  expander_ = std::make_unique<Expander>(*stockCache_, std::move(options));
  rebuild_ = std::make_unique<RebuildContext>(MakeRebuildContext(
      workspace, kind_, settings_, host_, *header_, *account_, *stock_, *control_, pricing_.get(),
      dataVersion, maxDescriptionLength, cache_, *stockCache_));
  if (services_.journal && !services_.checkOnly) {
    journal_ = std::make_unique<JournalRecorder>(*services_.journal, kind_.code,
                                                 inputs_.unexplode ? kUnexplodeMode : kExplodeMode);
    journal_->RemoveOldRuns();
  }
  store_ = MakeDocumentStore(workspace, kind_, journal_.get());
  if (journal_ && inputs_.unexplode)
    recorded_ = JournalIndex::Build(journal_->folder(), kind_.code);
}

void ExplosionRun::Scan() {
  total_ = header_->Count();
  if (total_ <= 0) {
    // No documents at all: the one the box names is not there either.
    if (byNumber_) outcome_.end = RunEnd::kNotFound;
    return;
  }
  host_.SetProgressMaximum(total_);
  examined_ = 0;
  for (;;) {
    if (storingFailed_) return;
    if (stopAfterDocument_) {
      outcome_.end = RunEnd::kStopped;
      return;
    }
    if (byNumber_) {
      if (examined_ > 0) return;
      header_->SetField(kind_.numberField, byNumber_->number);
      if (!header_->Find(false)) {
        if (tellNotFound_) {
          host_.Ui().ShowMessage(
              Message{inputs_.numberLabel + " " + std::to_string(byNumber_->number) + " not found",
                      kErrorTitle, MessageIcon::kExclamation, MessageButtons::kOk, 1});
        }
        outcome_.end = RunEnd::kNotFound;
        return;
      }
      total_ = 1;
      host_.SetProgressMaximum(2);
    } else if (examined_ > 0) {
      if (!header_->MoveNext()) return;
      // A scan that stands still would run for ever: the library said it
      // moved, yet the same document is current again.
      const std::string number = header_->Field(kind_.numberField).AsText();
      if (number == lastNumber_) {
        throw SdoError(SdoErrorCode::kFailed,
                       "Sage gave " + std::string(kind_.displayName) + " " + number +
                           " twice in a row; the company data may be damaged. The run stops here.");
      }
    } else if (!PositionFirst()) {
      return;
    }
    ExamineDocument();
  }
}

// Positions the header record on the first document of an all-documents
// scan: the stored record pointer's document when it is still there and the
// scan is not a full rescan, else the first one.
bool ExplosionRun::PositionFirst() {
  const double stored = NumberValue(storedPointer_);
  if (stored > 0 && !fullRescan_) {
    if (!header_->MoveLast()) return false;
    const Result<int32_t> last = ToInt32(header_->Field(kind_.numberField).AsDouble());
    const Result<int32_t> start = ToInt32(stored);
    if (last.ok() && start.ok() && *last >= *start) {
      header_->SetField(kind_.numberField, storedPointer_);
      if (header_->Find(false)) {
        total_ = *last + 1 - *start;
        host_.SetProgressMaximum(total_);
        return true;
      }
    }
  }
  return header_->MoveFirst();
}

// The document the header record stands on: counted, shown, and rebuilt
// when the call selects it; then what is due is stored and committed.
void ExplosionRun::ExamineDocument() {
  ++examined_;
  if (examined_ <= total_) host_.SetProgressValue(examined_);
  documentKey_ = header_->Field(kind_.numberField);
  const std::string number = documentKey_.AsText();
  lastNumber_ = number;
  host_.SetStatusText("Processing " + std::string(kind_.displayName) + " " + number);
  if (!firstSelected_) pointerToStore_ = number;
  if (examined_ % 20 == 0) {
    host_.ProcessPendingEvents();
    // A stop ends the scan after this document, never in the middle of it.
    if (host_.StopRequested()) stopAfterDocument_ = true;
  }
  if (!Selected(number)) return;
  firstSelected_ = true;
  ProcessDocument(number);
  if (store_->FlushDue()) StoreHeld();
  if (store_->CommitDue()) CommitSaved();
}

bool ExplosionRun::Selected(const std::string& number) {
  const bool unposted = header_->Field(kind_.statusField).AsDouble() == 0;
  if (kind_.IsInvoice()) {
    rowType_ = InvoiceRowType(header_->Field("INVOICE_TYPE_CODE").AsDouble());
  }
  const bool inRange = (byNumber_ && byNumber_->typed == number) ||
                       header_->Field(kind_.dateField).AsDayNumber() >= cutOff_;
  return inRange && header_->Field("DELETED_FLAG").AsDouble() == 0 &&
         (!settings_.IsChecked(PerKind(setting::kIgnoreStatus, kind_.index)) || unposted);
}

void ExplosionRun::ProcessDocument(const std::string& number) {
  int lastRow = -1;
  bool rebuilding = false;
  try {
    std::unique_ptr<SdoObject> lines = header_->Link();
    const bool unexplode = inputs_.unexplode;
    entryDamaged_ = false;
    if (unexplode && recorded_ && recorded_->Knows(number)) {
      rebuilding = true;
      if (RestoredExactly(number, *lines, lastRow)) return;
      rebuilding = false;
    }
    ReadDocumentLines(*lines, *expander_, lineReads_, document_);
    bool readAgain = false;
    if (document_.needsRewrite && !services_.checkOnly && ReadAgainForWriting(number)) {
      readAgain = true;
      lines = header_->Link();
      ReadDocumentLines(*lines, *expander_, lineReads_, document_);
    }
    const DocumentLines& document = document_;
    for (const std::string& path : expander_->circularAssemblies()) {
      host_.AddResultRow(ResultRow{rowType_, number, path.substr(0, path.find(' ')),
                                   "ERROR - Circular Assembly " + path});
    }
    if (services_.checkOnly) {
      ReportCheck(number, document);
    } else if (document.needsRewrite &&
               // Put back exactly when another run stored it since the journal was read.
               !(unexplode && recorded_ &&
                 RestoredFromJournalReadAgain(number, readAgain, lines, lastRow)) &&
               !(unexplode && Unaccounted(number))) {
      rebuilding = true;
      // Counted only once saved: a document that was never stored is not
      // exploded.
      RebuiltForm rebuilt =
          RebuildDocument(*rebuild_, RebuiltDocument{rowType_, number, unexplode}, *lines,
                          document, expander_->lineEntries(), lastRow, store_->JournalRoom());
      // Counted as it is stored (Stored), now or once held ones are (StoreHeld).
      const Status stored = store_->Store(rebuilt, *this);
      lastRow = rebuilt.lastRow;
      if (!stored.ok()) JournalFailed(number, stored.message(), lastRow);
    }
  } catch (const CompanyHeld&) {
    throw;
  } catch (const std::exception& error) {
    ++(rebuilding ? outcome_.saveFailures : outcome_.documentErrors);
    // One document's failure goes into that document's row; the scan goes on.
    std::string text = error.what();
    if (!StartsWith(text, "ERROR")) text = "ERROR - " + text;
    DescribeInLastRow(host_, lastRow, rowType_, number, text);
  }
}

void ExplosionRun::ReportCheck(const std::string& number, const DocumentLines& document) {
  DocumentCheck check{rowType_, number, document.needsRewrite, document.oldExplosion, {}};
  for (const Expander::LineEntries& line : expander_->lineEntries()) {
    for (const ComponentEntry& entry : *line.entries) {
      check.entries.push_back(
          CheckedEntry{line.lineNumber, entry.marker, entry.stockCode, entry.quantity, entry.text});
    }
  }
  host_.ReportCheck(check);
}

void ExplosionRun::End(bool connected) {
  if (connected) {
    CommitSaved();
    // The journal's end line says how many of its documents the run stored.
    if (journal_) journal_->SetStored(static_cast<uint64_t>(std::max(outcome_.exploded, 0)));
    // A run by number leaves the record pointer as it was: the number is not
    // where the next run over every recent document should start, and storing
    // it would make that run skip the documents before it.
    if (!services_.checkOnly && !byNumber_) {
      settings_.SetEntry(PerKind(setting::kRecordPointer, kind_.index), pointerToStore_);
      if (services_.saveOptions) {
        if (const Status saved = services_.saveOptions(); !saved.ok()) {
          outcome_.optionsNotSaved = true;
          host_.Ui().ShowMessage(Message{saved.message(), kOptionsNotSavedTitle,
                                         MessageIcon::kExclamation, MessageButtons::kOk, 1});
        }
      }
    }
    store_.reset();
    rebuild_.reset();
    expander_.reset();
    stockCache_.reset();
    header_.reset();
    stock_.reset();
    account_.reset();
    control_.reset();
    pricing_.reset();
    services_.connection.CloseSageConnection();
  }
  host_.SetProgressValue(0);
  outcome_.examined = examined_;
  host_.SetStatusText(
      ExplodedSummary(explodedBefore_ + outcome_.exploded, outcome_.end == RunEnd::kStopped));
  host_.RefreshStatus(false);
  host_.SetBusy(false);
  host_.SetHourglass(false);
}

void ExplosionRun::ReportError(const std::string& text) {
  // Other writers wait for pending documents: not while a message is open.
  CommitSaved();
  outcome_.end = RunEnd::kFailed;
  outcome_.error = text;
  host_.Ui().ShowMessage(
      Message{text, kErrorTitle, MessageIcon::kCritical, MessageButtons::kOk, 1});
}

// Unexplode of a document whose current form an explosion stored: the form
// it had before Kitspan first changed it is put back whole. False, with
// nothing done, when the journal does not know the current form (changed
// since); the plain Unexplode then removes Kitspan's own lines.
bool ExplosionRun::RestoredExactly(const std::string& number, SdoObject& lines, int& lastRow) {
  // Read once: for the look-up, and for the Unexplode's own entry; in
  // another form of fingerprint only for a file of that form (read again).
  JournalScratch& room = *store_->JournalRoom();
  const std::vector<std::string>* lineFields = nullptr;
  bool currentHoldsExplosionLines = false;
  const FingerprintForm form = journal_->PrintForm();
  const std::string print = ReadFormForJournal(*header_, lines, cache_, form, room, lineFields,
                                               currentHoldsExplosionLines);
  JournalIndex::Original found =
      recorded_->OriginalOf(number, [&](FingerprintForm asked) {
        return asked == form ? print : FormFingerprint(ReadDocumentForm(*header_, lines), asked);
      });
  entryDamaged_ = found.damaged;
  std::optional<DocumentForm>& original = found.form;
  const std::vector<std::string>& headerFields = cache_.FieldNames(*header_, false);
  // A form the journal leads back to itself is an original already; one that
  // still holds an explosion's lines was not the document's own (it had been
  // exploded before the journal saw it). An original holds no explosion's
  // lines: it can be the current form only when that holds none either.
  if (!original || FormHoldsExplosionLines(*original) || original->headerFields != headerFields ||
      (!currentHoldsExplosionLines && FormFingerprint(*original, form) == print)) {
    return false;
  }
  // Its row is the one an Unexplode gives a document it takes lines from.
  lastRow = host_.AddResultRow(ResultRow{rowType_, number, "", "Old Explosion Removed"});
  RecordedPosting restored = MakeRecordedPosting(services_.connection.Workspace(), kind_, *original,
                                                 journal_->PrintForm());
  const RebuiltDocument document{rowType_, number, true};
  const Result<bool> saved = store_->StoreRestored(
      DocumentRow{rowType_, number, lastRow}, headerFields, *lineFields, room.before, restored);
  if (!saved.ok()) {
    JournalFailed(number, saved.message(), lastRow);
  } else if (*saved) {
    Stored(document, lastRow);
  } else {
    Refused(document, lastRow);
  }
  return true;
}

// Unexplode of a document about to lose only Kitspan's lines, the company
// taken for its write (ReadAgainForWriting): the journal is read again
// first, so that a document another run exploded since the journal was
// read is put back exactly from that run's entry. Its entry is on the disk
// by now: a run stores a document only after its entry, and the company is
// taken only once other writers committed. `documentReadAgain`: the
// document was read again for the write, in a form the journal was not yet
// asked about. True when it was put back so.
bool ExplosionRun::RestoredFromJournalReadAgain(const std::string& number, bool documentReadAgain,
                                                std::unique_ptr<SdoObject>& lines, int& lastRow) {
  const bool journalGrew = recorded_->Refresh(journal_->RunName());
  if ((!journalGrew && !documentReadAgain) || !recorded_->Knows(number)) return false;
  lines = header_->Link();
  return RestoredExactly(number, *lines, lastRow);
}

// Unexplode of a document the journal does not account for, which the plain
// Unexplode would change: while some of the kind's entries are damaged, or
// some run of the kind is not known to have ended whole, its own entry may
// be among those lost, so it waits for the host's word (true).
bool ExplosionRun::Unaccounted(const std::string& number) {
  if (!recorded_ || withoutJournal_ ||
      (recorded_->damaged().empty() && recorded_->unfinished().empty() && !entryDamaged_))
    return false;
  unaccounted_.push_back(AwaitingWord{rowType_, number, documentKey_});
  return true;
}

// The documents the damaged journal could not account for: unexploded
// without it when the host says so (`ask`, once per call), else each left
// as it is with a row saying why.
void ExplosionRun::UnexplodeUnaccounted(bool ask) {
  if (unaccounted_.empty()) return;
  std::vector<AwaitingWord> documents = std::move(unaccounted_);
  unaccounted_.clear();
  // With neither damage nor unfinished runs, an entry a walk needed was
  // damaged. The damage is named first: it is what the user can mend.
  const bool damagedLines = !recorded_->damaged().empty() || recorded_->unfinished().empty();
  std::vector<JournalDamage> why = recorded_->damaged();
  why.insert(why.end(), recorded_->unfinished().begin(), recorded_->unfinished().end());
  std::string damage;
  for (size_t i = 0; i < why.size() && i < 3; ++i)
    damage += (i > 0 ? "; " : "") + JournalDamageText(why[i]);
  if (why.size() > 3) damage += "; and " + std::to_string(why.size() - 3) + " more";
  if (damage.empty()) damage = "an entry a document's Unexplode needed cannot be read";
  outcome_.journalDamage = damage;
  outcome_.journalDamaged = damagedLines;
  const UnaccountedDocuments question{std::string(kind_.displayName),
                                      static_cast<int>(documents.size()), damage, damagedLines};
  if (!ask || storingFailed_ || !host_.UnexplodeWithoutJournal(question)) {
    for (const AwaitingWord& document : documents) {
      host_.AddResultRow(ResultRow{document.rowType, document.number, "",
                                   damagedLines ? kJournalDamaged : kJournalIncomplete});
      ++outcome_.journalRefusals;
    }
    return;
  }
  withoutJournal_ = true;
  for (const AwaitingWord& document : documents) {
    if (storingFailed_) break;
    documentKey_ = document.key;
    header_->SetField(kind_.numberField, documentKey_);
    if (!header_->Find(false)) continue;
    rowType_ = document.rowType;
    ProcessDocument(document.number);
    if (store_->FlushDue()) StoreHeld();
    if (store_->CommitDue()) CommitSaved();
  }
}

// Stores the documents the store holds for the journal's disk, once their
// entries are on it. When they cannot be made so, none of them is stored
// and the run ends there. An error from Sage leaves the documents after the
// one it hit held, for the end of the call to store.
void ExplosionRun::StoreHeld() {
  if (!store_) return;
  firstNotJournalled_.clear();
  Status flushed;
  try {
    flushed = store_->Flush(*this);
  } catch (const std::exception&) {
    ++outcome_.saveFailures;
    throw;
  }
  if (flushed.ok()) return;
  storingFailed_ = true;
  ReportError(StoppedForTheJournal("run", std::string(kind_.displayName), firstNotJournalled_,
                                   flushed.message()) +
              kJournalFirst);
}

// A document whose Update returned true: counted as exploded now, and taken
// back should the commit that stores it fail (CommitSaved).
void ExplosionRun::Stored(const RebuiltDocument&, int) { ++outcome_.exploded; }

void ExplosionRun::Refused(const RebuiltDocument& document, int& lastRow) {
  lastRow = DescribeInLastRow(host_, lastRow, document.rowType, document.number, kUpdateFailed);
  NotSaved(document.number);
}

void ExplosionRun::NotJournalled(const RebuiltDocument& document, int lastRow) {
  if (firstNotJournalled_.empty()) firstNotJournalled_ = document.number;
  ++outcome_.saveFailures;
  DescribeInLastRow(host_, lastRow, document.rowType, document.number, kNotJournalled);
}

// A document that could not be journalled was not stored; nor is any after
// it, since their entries could not be written either.
void ExplosionRun::JournalFailed(const std::string& number, const std::string& reason,
                                 int lastRow) {
  ++outcome_.saveFailures;
  storingFailed_ = true;
  DescribeInLastRow(host_, lastRow, rowType_, number, kNotJournalled);
  ReportError(StoppedForTheJournal("run", std::string(kind_.displayName), number, reason) +
              kJournalFirst);
}

// Before a document is rebuilt, the company is taken for writing, which waits
// for another run to commit what it has pending: true, with the header record
// on the document again, when the company changed since the document was
// read, so that it is read again as committed (another run may have exploded
// it meanwhile) rather than refused at its Update as changed since. Raises
// CompanyHeld when the company cannot be taken.
bool ExplosionRun::ReadAgainForWriting(const std::string& number) {
  bool changed = false;
  try {
    changed = store_->TakeForWriting();
  } catch (const SdoError& error) {
    throw CompanyHeld(StoppedBeforeChanging("run", std::string(kind_.displayName), number) + ": " +
                      error.what() + ". Run it again when the other run has ended.");
  }
  if (!changed) return false;
  header_->SetField(kind_.numberField, documentKey_);
  if (!header_->Find(false)) {
    throw SdoError(SdoErrorCode::kFailed, std::string(kind_.displayName) + " " + number +
                                              " was removed by another user after it was read");
  }
  return true;
}

// A document whose Update returned false, its row saying so already: the
// reason the library gave goes to the host, naming the document.
void ExplosionRun::NotSaved(const std::string& number) {
  ++outcome_.saveFailures;
  const std::string name = std::string(kind_.displayName) + " " + number;
  const std::string why = TrimSpaces(services_.connection.LastError().text);
  std::string reason;
  if (why.empty()) {
    reason = name + " was not saved; Sage gave no reason";
  } else if (Names(why, name)) {
    reason = why;
  } else {
    reason = name + " was not saved: " + why;
  }
  host_.ReportNotSaved(reason);
}

// Stores the documents saved since the last commit, once their journal
// entries are on the disk. When they cannot be stored, none of them is: the
// last row of each says so (a document is reported once, with what became
// of it), none is counted as exploded, and the run stops with the reason.
void ExplosionRun::CommitSaved() {
  // Commits come between documents (ExamineDocument), never among the
  // documents of one journal flush.
  if (!store_) return;
  CommitResult committed = store_->Commit();
  if (committed.kind == CommitResult::kCommitted) return;
  const std::vector<DocumentRow>& saved = committed.notStored;
  const auto markNotStored = [&](const std::string& row) {
    const int lost = static_cast<int>(saved.size());
    outcome_.exploded -= lost;
    outcome_.saveFailures += lost;
    for (const DocumentRow& document : saved) {
      DescribeInLastRow(host_, document.lastRow, document.rowType, document.number, row);
    }
    const std::string kind(kind_.displayName);
    return lost == 1 ? kind + " " + saved[0].number
                     : std::to_string(lost) + " " + kind + "s, " + saved.front().number + " to " +
                           saved.back().number + ",";
  };
  if (committed.kind == CommitResult::kNotJournalled) {
    storingFailed_ = true;
    const std::string which = markNotStored(kNotJournalled);
    ReportError("The run stopped: the journal entries of " + which +
                " could not be written, so those documents are as they were: " + committed.reason +
                kJournalFirst);
  } else if (committed.kind == CommitResult::kNotCommitted) {
    storingFailed_ = true;
    const std::string which = markNotStored(kUpdateFailed);
    ReportError("The run stopped: the changes to " + which +
                " could not be stored and those documents are as they were: " + committed.reason);
  }
}

}  // namespace

RunOutcome ExplodeDocuments(EngineServices& services, const ExplodeCall& call) {
  return ExplosionRun(services, call).Run();
}

int32_t CutOffDay(int32_t today, double lookBackDays) {
  const double day = std::nearbyint(today - lookBackDays);
  if (!(day > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (day > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(day);
}

Result<DocumentByNumber> DocumentOfNumberBox(const std::string& trimmedBox,
                                             const std::string& label) {
  const Result<int32_t> number = ToInt32(NumberValue(trimmedBox));
  if (!number.ok() || *number < 1) {
    return Status::Error(label + " " + trimmedBox +
                         " is not a document number: type a number of 1 or more, or leave the box "
                         "empty for every recent document");
  }
  return DocumentByNumber{*number, trimmedBox};
}

DocumentByNumber DocumentOfNumber(int32_t number) {
  return DocumentByNumber{number, std::to_string(number)};
}

std::string ExplodedSummary(int count, bool stopped) {
  return std::to_string(count) + (count == 1 ? " Document" : " Documents") + " Exploded" +
         (stopped ? " (stopped)" : "");
}

}  // namespace kitspan
