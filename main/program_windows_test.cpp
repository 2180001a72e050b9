#include "main/program_windows.h"

#include <gtest/gtest.h>

#include "main/main_window_fixture.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

TEST(LoginForm, OkStoresTheLoginAndCancelOrTheCloseBoxLeaveNone) {
  ScriptedUiServices ui;
  Form owner("frmMain", 1000, 1000);
  ConnectionState state;
  state.UserName = "CLERK";  // remembered: offered, the focus in the password box
  ui.OnModal("frmLogin", [](Form& form) {
    auto& login = static_cast<LoginForm&>(form);
    EXPECT_EQ(login.txtUsercode->Text(), "CLERK");
    EXPECT_EQ(login.Focused(), login.txtPassword);
    EXPECT_EQ(login.txtPassword->kind(), ControlKind::kPasswordBox);
    login.txtUsercode->SetTextFromView("MANAGER");
    login.txtPassword->SetTextFromView("secret");
    EXPECT_TRUE(login.PressEnter());
  });
  {
    LoginForm form(state, "Frame Test Ltd");
    ui.ShowModal(form, &owner);
  }
  EXPECT_EQ(state.UserName, "MANAGER");
  EXPECT_EQ(state.UserPassword, "secret");
  EXPECT_FALSE(state.LoginCancelled);

  for (bool escape : {true, false}) {
    ui.OnModal("frmLogin", [escape](Form& form) {
      static_cast<LoginForm&>(form).txtUsercode->SetTextFromView("SOMEONE");
      if (escape) form.PressEscape();  // else the script ends: the close box
    });
    LoginForm form(state, "Frame Test Ltd");
    ui.ShowModal(form, &owner);
    EXPECT_TRUE(state.LoginCancelled) << escape;
    EXPECT_EQ(state.UserName, "") << escape;
  }
}

TEST(ProgramWindows, TheDataPathIsTheFolderOfTheChosenSetupFile) {
  ScriptedUiServices ui;
  sage_test::MemoryRegistryStore registry;
  ConnectionState state;
  ProgramWindows windows(ui, state, registry);
  Form owner("frmMain", 1000, 1000);
  ui.QueueFileChoice(std::nullopt);  // cancelled
  windows.ShowDataPath(owner);
  EXPECT_EQ(state.DataPath, "");
  const std::string folder = Utf8OfPath(std::filesystem::path("company") / "ACCDATA");
  ui.QueueFileChoice(Utf8OfPath(PathFromUtf8(folder) / "setup.dta"));
  windows.ShowDataPath(owner);
  EXPECT_EQ(state.DataPath, folder);
  EXPECT_EQ(*registry.GetRegistryValue("Kitspan", "Settings", "DataPath"), folder);
  ASSERT_EQ(ui.fileQuestions().size(), 2u);
  EXPECT_EQ(ui.fileQuestions()[0].filters[0].second, "setup.dta");
}

TEST(ProgramWindows, ACompanyWithoutOptionsIsOfferedTheStandardOnes) {
  ScriptedUiServices ui;
  sage_test::MemoryRegistryStore registry;
  StandInCompany company(main_test::KitCompany("Frame Test Ltd", 1));
  ConnectionState state;
  state.DataPath = company.path();
  ProgramWindows windows(ui, state, registry);
  Form owner("frmMain", 1000, 1000);
  ui.QueueAnswer(MessageAnswer::kNo);
  windows.ShowOptions(owner);
  EXPECT_FALSE(LoadOptions(company.path())->has_value());
  windows.ShowOptions(owner);  // Yes, the default
  const Result<std::optional<SettingsTable>> loaded = LoadOptions(company.path());
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_EQ((*loaded)->Entry(1), "Y");
}

}  // namespace
}  // namespace kitspan
