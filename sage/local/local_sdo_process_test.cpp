// The stand-in between processes: a login held by a process that dies, and
// a document whose writer is killed in the middle of writing it. The parent
// keeps no company open while it forks, so a child starts with none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "sage/document_kind.h"
#include "sage/local/company_io.h"
#include "sage/local/local_sdo.h"
#include "sage/local/standin_test_support.h"

namespace kitspan {
namespace {

using standin_test::kManager;
using standin_test::kManagerPassword;

// A child process that runs `body` and never returns into the test; the
// parent reads one byte from it once the child is ready.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int code = 0;
      try {
        body([fd = fds[1]] { (void)!::write(fd, "r", 1); });
      } catch (...) {
        code = 2;
      }
      ::_exit(code);
    }
    ::close(fds[1]);
    ready_ = fds[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    Kill();
    if (ready_ >= 0) ::close(ready_);
  }

  // True once the child said it is ready; false when it ended first.
  bool WaitUntilReady() {
    char byte = 0;
    return pid_ > 0 && ::read(ready_, &byte, 1) == 1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
};

class LocalSdoProcessTest : public testing::Test {
 protected:
  void SetUp() override { standin_test::MakeCompany(DataPath(), standin_test::SmallCompany()); }
  std::string DataPath() const { return folder_.Sub("company"); }

  standin_test::ScratchFolder folder_;
};

TEST_F(LocalSdoProcessTest, ALoginEndsWithTheProcessThatHeldIt) {
  Child holder([&](auto ready) {
    auto engine = CreateLocalSdoEngine();
    if (!engine->Workspace("MainSpace").Connect(DataPath(), kManager, kManagerPassword)) ::_exit(3);
    ready();
    for (;;) ::pause();
  });
  ASSERT_TRUE(holder.WaitUntilReady());

  auto engine = CreateLocalSdoEngine();
  EXPECT_FALSE(engine->Workspace("MainSpace").Connect(DataPath(), kManager, kManagerPassword));
  EXPECT_EQ(engine->LastError().code, SdoErrorCode::kUserInUse);
  holder.Kill();
  EXPECT_TRUE(engine->Workspace("MainSpace").Connect(DataPath(), kManager, kManagerPassword))
      << engine->LastError().text;
}

// A document held open by another process is refused until that process
// ends, however it ends; one held by nobody is stored.
TEST_F(LocalSdoProcessTest, ADocumentHeldByAnotherProcessIsRefusedUntilItEnds) {
  const auto update = [&](SdoEngine& engine, const std::string& note) {
    SdoWorkspace& workspace = engine.Workspace("MainSpace");
    auto record = workspace.CreateObject("InvoiceRecord");
    record->SetField("INVOICE_NUMBER", 1);
    if (!record->Find(false)) return false;
    auto posting = workspace.CreateObject("InvoicePost");
    for (const std::string& name : record->FieldNames())
      posting->Header().SetField(name, record->Field(name));
    posting->Header().SetField("NOTES_1", note);
    if (!posting->Update()) return false;
    workspace.CommitUpdates();
    return true;
  };
  for (const int32_t held : {1, 2}) {
    SCOPED_TRACE("invoice " + std::to_string(held) + " held");
    Child holder([&](auto ready) {
      Result<std::unique_ptr<DocumentLock>> lock = LockDocument(DataPath(), kInvoiceKind, held);
      if (!lock.ok()) ::_exit(3);
      ready();
      for (;;) ::pause();
    });
    ASSERT_TRUE(holder.WaitUntilReady());
    auto engine = CreateLocalSdoEngine();
    ASSERT_TRUE(engine->Workspace("MainSpace").Connect(DataPath(), kManager, kManagerPassword));
    EXPECT_EQ(update(*engine, "while held"), held != 1) << engine->LastError().text;
    holder.Kill();
    EXPECT_TRUE(update(*engine, "after")) << engine->LastError().text;
  }
}

// How many lines generation `generation` of the document has: it changes
// from one generation to the next, so a torn write would show.
int LinesOf(int generation) { return 1 + generation * 7 % 23; }

TEST_F(LocalSdoProcessTest, AKilledWriterLeavesEachDocumentOldOrNew) {
  std::mt19937 random(20240315);
  int lastGeneration = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Child writer([&](auto ready) {
      auto engine = CreateLocalSdoEngine();
      SdoWorkspace& workspace = engine->Workspace("MainSpace");
      if (!workspace.Connect(DataPath(), kManager, kManagerPassword)) ::_exit(3);
      auto record = workspace.CreateObject("InvoiceRecord");
      record->SetField("INVOICE_NUMBER", 1);
      if (!record->Find(false)) ::_exit(4);
      int generation = std::stoi("0" + record->Field("NOTES_1").AsText());
      ready();
      for (;;) {
        ++generation;
        auto posting = workspace.CreateObject("InvoicePost");
        for (const std::string& name : record->FieldNames()) {
          posting->Header().SetField(name, record->Field(name));
        }
        posting->Header().SetField("NOTES_1", std::to_string(generation));
        for (int n = 1; n <= LinesOf(generation); ++n) {
          SdoObject& item = posting->AddItem();
          item.SetField("DESCRIPTION", std::to_string(generation) + "/" + std::to_string(n));
          item.SetText(std::to_string(generation));
        }
        if (!posting->Update()) ::_exit(5);
        // Documents pending together are stored together; the kill may
        // come between.
        if (generation % 3 == 0) workspace.CommitUpdates();
      }
    });
    ASSERT_TRUE(writer.WaitUntilReady());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    writer.Kill();

    const Result<std::string> exported = ExportCompany(DataPath());
    ASSERT_TRUE(exported.ok()) << exported.message();
    const nlohmann::json company = nlohmann::json::parse(*exported);
    const nlohmann::json& invoice = company["invoices"][0];
    ASSERT_EQ(invoice["INVOICE_NUMBER"], 1);
    const int generation = std::stoi("0" + invoice["NOTES_1"].get<std::string>());
    EXPECT_GE(generation, lastGeneration);
    lastGeneration = generation;
    if (generation == 0) continue;  // still the imported document
    const nlohmann::json& items = invoice["items"];
    ASSERT_EQ(static_cast<int>(items.size()), LinesOf(generation));
    for (size_t n = 0; n < items.size(); ++n) {
      EXPECT_EQ(items[n]["DESCRIPTION"], std::to_string(generation) + "/" + std::to_string(n + 1));
      EXPECT_EQ(items[n]["Text"], std::to_string(generation));
    }
    // The other documents are as they were.
    EXPECT_EQ(company["invoices"][2]["items"].size(), 2u);
  }
  EXPECT_GT(lastGeneration, 20);
}

}  // namespace
}  // namespace kitspan
