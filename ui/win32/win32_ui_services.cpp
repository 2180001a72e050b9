#include "ui/win32/win32_ui_services.h"

#include <windows.h>
// After windows.h:
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "ui/form.h"
#include "ui/win32/form_window.h"

namespace kitspan {
namespace {

// Passes one message on: through IsDialogMessage when it is for a form,
// so that Tab, Enter, Esc and access keys work.
void Dispatch(MSG& message) {
  if (FormWindow* window = FormWindow::Of(message.hwnd); window && window->hwnd()) {
    // A true result means the message has been translated and dispatched already, so going on
    // would deliver it twice.
    if (IsDialogMessageW(window->hwnd(), &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

constexpr UINT kRunTaskMessage = WM_APP + 1;
constexpr wchar_t kPostClass[] = L"KitspanPostedTasks";

// The window of posted tasks: each message carries a task to run and free.
LRESULT CALLBACK PostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunTaskMessage) return DefWindowProcW(window, message, wParam, lParam);
  // Ownership is taken back before the task runs, so the task is freed even when it throws.
  std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
  // An exception must not unwind through the system code that called this procedure. It ends here
  // as a box and a quit request with exit code 1.
  try {
    (*task)();
  } catch (const std::exception& error) {
    MessageBoxW(nullptr, WideFromUtf8(error.what()).c_str(), L"Kitspan", MB_OK | MB_ICONERROR);
    PostQuitMessage(1);
  }
  return 0;
}

}  // namespace

Win32UiServices::Win32UiServices() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PostWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kPostClass;
  RegisterClassW(&windowClass);  // fails harmlessly when registered already
  // A message-only window is never visible and gets no broadcasts. It belongs to the constructing
  // thread, so posted tasks run on that thread, and only while it pumps messages.
  postWindow_ = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
}

void Win32UiServices::PostToUiThread(std::function<void()> task) {
  // The task goes to the heap because the queue carries just a pointer in LPARAM. Once the post
  // succeeds, PostWindowProc owns it and this method must not touch it again.
  auto* posted = new std::function<void()>(std::move(task));
  if (!postWindow_ ||
      !PostMessageW(postWindow_, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;  // no message loop to run it: it is dropped
  }
}

Win32UiServices::~Win32UiServices() {
  // DestroyWindow works only on the thread that created the window, so this object has to be
  // destroyed where it was constructed.
  if (postWindow_) DestroyWindow(postWindow_);
}

FormWindow* Win32UiServices::WindowOf(const Form& form) {
  // Gives null both for a form without a view and for one whose view is of another type.
  return dynamic_cast<FormWindow*>(form.view());
}

void Win32UiServices::ShowModal(Form& form, Form* owner) {
  FormWindow* ownerWindow = owner ? WindowOf(*owner) : nullptr;
  HWND ownerHandle = ownerWindow ? ownerWindow->hwnd() : nullptr;
  FormWindow window(form, ownerHandle);
  if (!window.Create()) return;
  if (ownerHandle) EnableWindow(ownerHandle, FALSE);
  // Saved on the stack so that modal forms can nest: each one puts back the owner it found when
  // its loop ends.
  HWND previousOwner = owner_;
  owner_ = window.hwnd();
  window.Show();
  const bool quit = !RunUntilClosed(form);
  owner_ = previousOwner;
  if (ownerHandle) {
    // Enabled before it is activated, since a disabled window takes no input.
    EnableWindow(ownerHandle, TRUE);
    SetActiveWindow(ownerHandle);
  }
  // The loop can also end by a quit request or a failed GetMessageW, with the form still open.
  if (!form.closed()) form.Close();
  // RunUntilClosed posts nothing when GetMessageW fails, so this is what ends the outer loops in
  // that case.
  if (quit) PostQuitMessage(1);
}

void Win32UiServices::ShowForm(Form& form) {
  // Windows whose forms closed or went away are let go.
  std::erase_if(windows_,
                [](const std::unique_ptr<FormWindow>& window) { return !window->hwnd(); });
  if (WindowOf(form)) {
    ShowWindow(WindowOf(form)->hwnd(), SW_SHOW);
    return;
  }
  auto window = std::make_unique<FormWindow>(form, nullptr);
  if (!window->Create()) return;
  // The first form shown becomes the owner of later boxes, unless SetOwner has named one already.
  if (!owner_) owner_ = window->hwnd();
  window->Show();
  windows_.push_back(std::move(window));
}

bool Win32UiServices::RunUntilClosed(Form& form) {
  MSG message;
  while (!form.closed()) {
    // The null window filter takes messages for the whole thread, so other forms keep painting and
    // posted tasks keep running.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageW has removed the quit request, so it is posted again with its exit code for the
      // loop outside this one.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got < 0) return false;
    Dispatch(message);
  }
  return true;
}

void Win32UiServices::ProcessPendingEvents() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

void Win32UiServices::Repaint(Form& form) {
  if (FormWindow* window = WindowOf(form); window && window->hwnd()) {
    window->ApplyGatheredChanges();
    // RDW_UPDATENOW paints before the call returns, so the change shows even while the caller is
    // busy and pumps no messages.
    RedrawWindow(window->hwnd(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

void Win32UiServices::SetHourglass(bool hourglass) {
  hourglass_ = hourglass;
  // The form windows answer WM_SETCURSOR with it: no hook that every
  // message of the thread would pass through.
  FormWindow::SetHourglass(hourglass);
  // WM_SETCURSOR comes with mouse movement, so the cursor is also set directly to change while the
  // mouse rests.
  SetCursor(LoadCursorW(nullptr, hourglass ? IDC_WAIT : IDC_ARROW));
}

void Win32UiServices::PopupMenu(Form& owner, Menu& menu, const Control* button) {
  FormWindow* window = WindowOf(owner);
  if (!window || !window->hwnd()) return;
  UniqueHmenu popup(CreatePopupMenu());
  if (!popup) return;
  for (size_t item = 0; item < menu.items.size(); ++item) {
    const MenuItem& entry = menu.items[item];
    if (!entry.visible) continue;
    AppendMenuW(popup.get(), MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED), item + 1,
                WideFromUtf8(entry.caption).c_str());
  }
  POINT at;
  GetCursorPos(&at);
  UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN;
  TPMPARAMS beside{sizeof(beside), {}};
  TPMPARAMS* keepClear = nullptr;
  if (HWND opener = button ? window->HandleOf(*button) : nullptr) {
    RECT rect;
    GetWindowRect(opener, &rect);
    // A click is on the button; with the mouse elsewhere the keyboard
    // pressed it, and the menu drops down from it (up when there is no room
    // below), leaving it in view.
    if (!PtInRect(&rect, at)) {
      at = {rect.left, rect.bottom};
      flags |= TPM_TOPALIGN | TPM_VERTICAL;
      beside.rcExclude = rect;
      keepClear = &beside;
    }
  }
  SetForegroundWindow(window->hwnd());
  const int chosen = static_cast<int>(
      TrackPopupMenuEx(popup.get(), flags, at.x, at.y, window->hwnd(), keepClear));
  PostMessageW(window->hwnd(), WM_NULL, 0, 0);
  if (chosen <= 0 || chosen > static_cast<int>(menu.items.size())) return;
  MenuItem& entry = menu.items[static_cast<size_t>(chosen - 1)];
  if (entry.enabled && entry.onClick) entry.onClick();
}

std::wstring FileFilterOf(const FileQuestion& question) {
  // The pair "Text" and "*.txt" gives Text NUL *.txt NUL NUL, 12 characters. The last NUL ends the
  // whole list.
  std::wstring filter;
  for (const auto& [description, patterns] : question.filters) {
    filter += WideFromUtf8(description);
    filter += L'\0';
    filter += WideFromUtf8(patterns);
    filter += L'\0';
  }
  filter += L'\0';
  return filter;
}

namespace {

// The common file dialog's question, to open a file or to save one (which
// offers the question's file name and asks before overwriting).
std::optional<std::string> AskFileName(const FileQuestion& question, HWND owner, bool save) {
  const std::wstring filter = FileFilterOf(question);
  const std::wstring title = WideFromUtf8(question.title);
  const std::wstring folder = WideFromUtf8(question.initialFolder);
  std::wstring file = save ? WideFromUtf8(question.fileName) : std::wstring();
  file.resize(MAX_PATH * 4, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = question.filters.empty() ? nullptr : filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // A name typed without an extension gets that of the name offered.
  const size_t dot = save ? question.fileName.rfind('.') : std::string::npos;
  const std::wstring extension =
      dot == std::string::npos ? std::wstring() : WideFromUtf8(question.fileName.substr(dot + 1));
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST) | OFN_PATHMUSTEXIST |
                 OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return std::nullopt;
  file.resize(wcslen(file.c_str()));
  return Utf8FromWide(file);
}

}  // namespace

std::optional<std::string> Win32UiServices::ChooseFile(const FileQuestion& question, Form* owner) {
  FormWindow* window = owner ? WindowOf(*owner) : nullptr;
  return AskFileName(question, window ? window->hwnd() : owner_, false);
}

std::optional<std::string> Win32UiServices::ChooseSaveFile(const FileQuestion& question,
                                                           Form* owner) {
  FormWindow* window = owner ? WindowOf(*owner) : nullptr;
  return AskFileName(question, window ? window->hwnd() : owner_, true);
}

Status Win32UiServices::OpenDocument(const std::string& target) {
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      owner_, L"open", WideFromUtf8(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number dressed as a handle: above 32 is success, anything else an
  // error code.
  if (result > 32) return Status::Ok();
  return Status::Error("Could not open " + target + " (error " + std::to_string(result) + ")");
}

unsigned MessageBoxStyleOf(const Message& message) {
  // Buttons, icon and default button occupy separate bit groups, so they can be combined with OR.
  // Yes/No with an exclamation icon and default button 2 gives 0x4 + 0x30 + 0x100 + 0x10000 =
  // 0x10134.
  unsigned style = MB_SETFOREGROUND;
  switch (message.buttons) {
    case MessageButtons::kOk: style |= MB_OK; break;
    case MessageButtons::kOkCancel: style |= MB_OKCANCEL; break;
    case MessageButtons::kYesNo: style |= MB_YESNO; break;
    case MessageButtons::kYesNoCancel: style |= MB_YESNOCANCEL; break;
    case MessageButtons::kRetryCancel: style |= MB_RETRYCANCEL; break;
    case MessageButtons::kAbortRetryIgnore: style |= MB_ABORTRETRYIGNORE; break;
  }
  switch (message.icon) {
    case MessageIcon::kNone: break;
    case MessageIcon::kInformation: style |= MB_ICONINFORMATION; break;
    case MessageIcon::kExclamation: style |= MB_ICONEXCLAMATION; break;
    case MessageIcon::kQuestion: style |= MB_ICONQUESTION; break;
    case MessageIcon::kCritical: style |= MB_ICONERROR; break;
  }
  switch (message.defaultButton) {
    case 2: style |= MB_DEFBUTTON2; break;
    case 3: style |= MB_DEFBUTTON3; break;
    default: style |= MB_DEFBUTTON1; break;
  }
  return style;
}

MessageAnswer AnswerOfMessageBoxResult(int result) {
  switch (result) {
    case IDCANCEL: return MessageAnswer::kCancel;
    case IDYES: return MessageAnswer::kYes;
    case IDNO: return MessageAnswer::kNo;
    case IDRETRY: return MessageAnswer::kRetry;
    case IDABORT: return MessageAnswer::kAbort;
    case IDIGNORE: return MessageAnswer::kIgnore;
    // Takes IDOK and any other value, 0 included, so ShowMessage must handle a failed box before
    // it calls this.
    default: return MessageAnswer::kOk;
  }
}

MessageAnswer Win32UiServices::ShowMessage(const Message& message) {
  const int result = MessageBoxW(owner_, WideFromUtf8(message.text).c_str(),
                                 WideFromUtf8(message.title).c_str(), MessageBoxStyleOf(message));
  if (result != 0) return AnswerOfMessageBoxResult(result);
  // A box that could not be shown takes the cautious answer: Cancel, else No.
  MessageAnswer cautious = AnswerOfButton(message.buttons, 1);
  // Cancel ends the search at once, while No is only remembered in case Cancel follows. With
  // neither present, the first button's answer stands.
  for (int button = 1; button <= 3; ++button) {
    MessageAnswer answer = AnswerOfButton(message.buttons, button);
    if (answer == MessageAnswer::kCancel) return answer;
    if (answer == MessageAnswer::kNo) cautious = answer;
  }
  return cautious;
}

Status Win32UiServices::PrintRichText(Form& form, Control& richText) {
  FormWindow* window = WindowOf(form);
  HWND box = window ? window->HandleOf(richText) : nullptr;
  if (!box) return Status::Error("The document is not shown, so it cannot be printed");
  PRINTDLGW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window->hwnd();
  dialog.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
  if (!PrintDlgW(&dialog)) {
    const DWORD error = CommDlgExtendedError();
    if (error == 0) return Status::Ok();  // the user cancelled
    return Status::Error("No printer could be used (print dialog error " + std::to_string(error) +
                         ")");
  }
  // The dialog allocated both blocks for its caller to free. The printer context does not depend
  // on them.
  if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
  if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
  HDC printer = dialog.hDC;
  if (!printer) return Status::Error("The printer chosen could not be opened");
  const std::wstring title = WideFromUtf8(form.Caption());
  DOCINFOW document{};
  document.cbSize = sizeof(document);
  document.lpszDocName = title.c_str();
  Status status;
  if (StartDocW(printer, &document) <= 0) {
    status = Status::Error("The printer refused the document");
  } else {
    // The page less an inch all round, in twips.
    const int width =
        MulDiv(GetDeviceCaps(printer, PHYSICALWIDTH), 1440, GetDeviceCaps(printer, LOGPIXELSX));
    // Pixels divided by pixels per inch, times 1440 twips: 6600 pixels at 600 per inch give 15840.
    const int height =
        MulDiv(GetDeviceCaps(printer, PHYSICALHEIGHT), 1440, GetDeviceCaps(printer, LOGPIXELSY));
    FORMATRANGE range{};
    range.hdc = printer;
    range.hdcTarget = printer;
    range.rcPage = {0, 0, width, height};
    // 1200 is the UTF-16 code page, so the length is counted in the same units as the character
    // positions below.
    GETTEXTLENGTHEX count{GTL_DEFAULT, 1200};
    const LONG length = static_cast<LONG>(
        SendMessageW(box, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));
    LONG start = 0;
    do {
      // Set anew for each page, as the control may alter it. The maximum keeps the area at least
      // one twip wide and high on paper under two inches.
      range.rc = {1440, 1440, std::max(1440 + 1, width - 1440), std::max(1440 + 1, height - 1440)};
      range.chrg.cpMin = start;
      range.chrg.cpMax = -1;
      StartPage(printer);
      // Draws one page and returns the position of the first character that did not fit, where the
      // next page starts. Empty text still yields one page.
      const LONG next = static_cast<LONG>(
          SendMessageW(box, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&range)));
      EndPage(printer);
      if (next <= start) break;  // nothing more fits: stop rather than loop
      start = next;
    } while (start < length);
    // Makes the control drop the formatting data it cached for this printer.
    SendMessageW(box, EM_FORMATRANGE, FALSE, 0);
    EndDoc(printer);
  }
  DeleteDC(printer);
  return status;
}

}  // namespace kitspan
