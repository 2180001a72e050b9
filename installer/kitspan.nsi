; Kitspan's setup program: one 32-bit setup file carrying both builds of the
; program. It installs the build whose bitness matches the Sage Data Objects
; registered on the machine (the 32-bit one when none is), into
; "Corvane\Kitspan" under the program files of that bitness, with a Start
; menu entry and an entry in the list of installed programs. /S installs
; silently with the defaults.
;
; The build (installer/CMakeLists.txt) passes, with -D:
;   VERSION     the program's version, such as 1.0.0
;   OUTFILE     the setup file to write
;   PROGRAM32, CLI32, PROGRAM64, CLI64   Kitspan.exe and kitspan-cli.exe of each build
;   KITSPAN_BMP, A16_BMP, HELP_RTF, EULA_RTF   the files both builds share
;
; Sage's toolbar buttons are written by the install with "kitspan-cli
; toolbar update" (and by Kitspan.exe at its start); the uninstaller removes
; them with "kitspan-cli toolbar remove". An upgrade over an installed
; version in the same folder changes only the program's files: the user's
; options (kept with the company data), registry values and SAGE.INI lines
; stay as they are. Nothing is changed while an installed Kitspan.exe or
; kitspan-cli.exe is running: setup asks for it to be closed (Retry/Cancel),
; and a silent run ends with exit status 2.
;
; Exit statuses, of the setup program and of the uninstaller alike:
;   0  done
;   1  cancelled by the user
;   2  stopped with nothing changed: Kitspan running, a copy in another
;      folder that could not be uninstalled, a folder whose name holds a
;      comma; for the uninstaller also the buttons not removed (silent)
;   3  done, but Sage's toolbar buttons are not as they should be: not added
;      (SAGE.INI missing or read-only), or left behind by an uninstall whose
;      user chose to leave them
; What happened, and why, is in the log: %TEMP%\Kitspan-Setup.log, or
; %TEMP%\Kitspan-Uninstall.log, written afresh by every run, silent or not.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "Sections.nsh"

!define PRODUCT "Kitspan"
!define PUBLISHER "Corvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kitspan"
!define SHORTCUT "$SMPROGRAMS\Kitspan.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var Bits      ; 32 or 64: the build to install (the one installed, in the uninstaller)
Var SdoNote   ; why that build, shown on the folder page and in the details
Var LogFile   ; the log of this run
Var FinishText  ; the last page's text: done, and whether the buttons were added

!define EXIT_STOPPED 2
!define EXIT_BUTTONS 3

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

; The agreement asks to be accepted by ticking "I agree", as in the program.
!define MUI_PAGE_HEADER_TEXT "Licence Agreement"
!define MUI_PAGE_HEADER_SUBTEXT "Please read the licence agreement before installing ${PRODUCT}."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "If you accept the agreement, tick $\"I agree$\" below and click Next. You must accept it to install ${PRODUCT}."
!define MUI_LICENSEPAGE_CHECKBOX
!define MUI_LICENSEPAGE_CHECKBOX_TEXT "I agree"
!insertmacro MUI_PAGE_LICENSE "${EULA_RTF}"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$SdoNote$\r$\n$\r$\nSetup will install ${PRODUCT} in the following folder."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE LeaveFolderPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT} now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; The registry view of the build in $Bits: its entry in the list of
; installed programs is there.
!macro UseViewOfBuild
  ${If} $Bits = 64
    SetRegView 64
  ${Else}
    SetRegView 32
  ${EndIf}
!macroend

; ---------------------------------------------------------------------------
; Which build: the bitness of the registered Sage Data Objects.

; Pushes the bitness of the program file whose path is on the stack (32 or
; 64; 0 when it is no program file or cannot be read). File system
; redirection is off while reading, so that a 64-bit system folder is seen
; as it is.
Function PeBitsOf
  Exch $R0  ; the path; then the answer
  Push $R1  ; the file
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R4 0
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
  ${EndIf}
  ClearErrors
  FileOpen $R1 $R0 r
  ${IfNot} ${Errors}
    FileReadByte $R1 $R2
    FileReadByte $R1 $R3
    ${If} $R2 = 77   ; "MZ"
    ${AndIf} $R3 = 90
      ; e_lfanew, four bytes at 60, little-endian
      FileSeek $R1 60 SET
      StrCpy $R0 0
      ${For} $R2 0 24
        FileReadByte $R1 $R3
        IntOp $R3 $R3 << $R2
        IntOp $R0 $R0 + $R3
        IntOp $R2 $R2 + 7
      ${Next}
      ; "PE\0\0", then the machine
      FileSeek $R1 $R0 SET
      FileReadByte $R1 $R2
      FileReadByte $R1 $R3
      ${If} $R2 = 80
      ${AndIf} $R3 = 69
        IntOp $R0 $R0 + 4
        FileSeek $R1 $R0 SET
        FileReadByte $R1 $R2
        FileReadByte $R1 $R3
        IntOp $R3 $R3 << 8
        IntOp $R2 $R2 + $R3
        ${If} $R2 = 0x014C
          StrCpy $R4 32
        ${ElseIf} $R2 = 0x8664
        ${OrIf} $R2 = 0xAA64
          StrCpy $R4 64
        ${EndIf}
      ${EndIf}
    ${EndIf}
    FileClose $R1
  ${EndIf}
  ${If} ${RunningX64}
    ${EnableX64FSRedirection}
  ${EndIf}
  StrCpy $R0 $R4
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Looks through the "SDOEngine.<data version>" classes of the registry view
; set with SetRegView. $0 holds the highest data version found so far and $1
; its bitness; a higher version replaces them, and so does the same version
; in 32 bits (the program's main build).
Function FindSdoInView
  Push $2  ; index
  Push $3  ; key name
  Push $4  ; data version
  Push $5  ; CLSID, then the server's path
  Push $6  ; bitness
  StrCpy $2 0
  ${Do}
    ClearErrors
    EnumRegKey $3 HKCR "" $2
    ${If} ${Errors}
    ${OrIf} $3 == ""
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    StrCpy $4 $3 10
    ${If} $4 != "SDOEngine."
      ${Continue}
    ${EndIf}
    StrCpy $4 $3 "" 10
    IntOp $6 $4 + 0
    ${If} "$6" != "$4"
    ${OrIf} $6 <= 0
      ${Continue}
    ${EndIf}
    ReadRegStr $5 HKCR "$3\CLSID" ""
    ${If} $5 == ""
      ${Continue}
    ${EndIf}
    ReadRegStr $5 HKCR "CLSID\$5\InprocServer32" ""
    ${If} $5 == ""
      ${Continue}
    ${EndIf}
    ExpandEnvStrings $5 $5
    ; A path in quotes is read without them.
    StrCpy $6 $5 1
    ${If} $6 == '"'
      StrCpy $5 $5 -1 1
    ${EndIf}
    Push $5
    Call PeBitsOf
    Pop $6
    ${If} $6 = 0
      ; The DLL cannot be read: the registry view it is in tells.
      ${If} $R9 = 64
        StrCpy $6 64
      ${Else}
        StrCpy $6 32
      ${EndIf}
    ${EndIf}
    ${If} $4 > $0
      StrCpy $0 $4
      StrCpy $1 $6
    ${ElseIf} $4 = $0
    ${AndIf} $6 = 32
      StrCpy $1 32
    ${EndIf}
  ${Loop}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
FunctionEnd

; ---------------------------------------------------------------------------
; For the installer and the uninstaller alike (un. is the uninstaller's).

; The log: each line also goes to the details. It is written as it goes, so
; that a silent run, which shows no details, leaves the same account.
!macro DefineLog un
Function ${un}StartLog
  Exch $R0  ; the log's file name
  Push $R1
  StrCpy $LogFile "$TEMP\$R0"
  ClearErrors
  FileOpen $R1 "$LogFile" w
  ${IfNot} ${Errors}
    FileWrite $R1 "${PRODUCT} ${VERSION}: $CMDLINE$\r$\n"
    FileClose $R1
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

Function ${un}LogLine
  Exch $R0  ; the line
  Push $R1
  DetailPrint "$R0"
  ${If} $LogFile != ""
    ClearErrors
    FileOpen $R1 "$LogFile" a
    ${IfNot} ${Errors}
      FileSeek $R1 0 END
      FileWrite $R1 "$R0$\r$\n"
      FileClose $R1
    ${EndIf}
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!macro LogLine un text
  Push "${text}"
  Call ${un}LogLine
!macroend
!define Log '!insertmacro LogLine ""'
!define un.Log '!insertmacro LogLine "un."'

; Sets $R1 to the program's path when it is there and in use. A running
; program cannot be opened for writing, whoever runs it on this computer, so
; one that cannot be opened is taken to be running.
!macro FindProgramInUse program
  ${If} ${FileExists} "${program}"
    ClearErrors
    FileOpen $R2 "${program}" a
    ${If} ${Errors}
      StrCpy $R1 "${program}"
    ${Else}
      FileClose $R2
    ${EndIf}
  ${EndIf}
!macroend

; Waits until neither Kitspan.exe nor kitspan-cli.exe in the folder on the
; stack is running: setup asks for them to be closed, and Cancel (the answer
; of a silent run) aborts before anything has been changed.
!macro DefineWaitForProgramsClosed un
Function ${un}WaitForProgramsClosed
  Exch $R0  ; the folder
  Push $R1  ; the program in use
  Push $R2
  ${Do}
    StrCpy $R1 ""
    !insertmacro FindProgramInUse "$R0\kitspan-cli.exe"
    !insertmacro FindProgramInUse "$R0\Kitspan.exe"
    ${If} $R1 == ""
      ${Break}
    ${EndIf}
    !insertmacro LogLine "${un}" "${PRODUCT} is running: $R1 is in use."
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running on this computer: $R1 is in use.$\r$\n$\r$\nClose ${PRODUCT} wherever it runs (for every user signed in, and any kitspan-cli run), then click Retry. Cancel leaves everything as it is." /SD IDCANCEL IDCANCEL`
      !insertmacro LogLine "${un}" "${PRODUCT} is running; nothing was changed."
      Abort
    ${EndIf}
  ${Loop}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend

; Puts each line of the text on the stack into the details, without its line
; ending (and without "kitspan-cli: " before it), and leaves the text on the
; stack with its lines joined by CR LF and no line ending at its end (for a
; message box).
!macro DefineDetailPrintLines un
Function ${un}DetailPrintLines
  Exch $R0  ; the text; then the lines joined
  Push $R1  ; index
  Push $R2  ; a character
  Push $R3  ; the line so far
  Push $R4  ; the lines joined
  Push $R5
  StrCpy $R1 0
  StrCpy $R3 ""
  StrCpy $R4 ""
  ${Do}
    StrCpy $R2 $R0 1 $R1
    ${If} $R2 == ""
    ${OrIf} $R2 == "$\n"
      ; The command's name before its messages says nothing here.
      StrCpy $R5 $R3 13
      ${If} $R5 == "kitspan-cli: "
        StrCpy $R3 $R3 "" 13
      ${EndIf}
      ${If} $R3 != ""
        Push $R3
        Call ${un}LogLine
        ${If} $R4 != ""
          StrCpy $R4 "$R4$\r$\n"
        ${EndIf}
        StrCpy $R4 "$R4$R3"
      ${EndIf}
      StrCpy $R3 ""
      ${If} $R2 == ""
        ${Break}
      ${EndIf}
    ${ElseIf} $R2 != "$\r"
      StrCpy $R3 "$R3$R2"
    ${EndIf}
    IntOp $R1 $R1 + 1
  ${Loop}
  StrCpy $R0 $R4
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
!macroend

!insertmacro DefineLog ""
!insertmacro DefineLog "un."
!insertmacro DefineWaitForProgramsClosed ""
!insertmacro DefineWaitForProgramsClosed "un."
!insertmacro DefineDetailPrintLines ""
!insertmacro DefineDetailPrintLines "un."

; ---------------------------------------------------------------------------
; Installing

; The program is started by the shell, as the user who is logged on, not
; with the setup program's administrator rights: its settings are that
; user's.
Function StartProgram
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\Kitspan.exe"'
FunctionEnd

; The same for a copy installed in another folder, which is to be removed.
!macro WaitForOtherCopyClosed view
  SetRegView ${view}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    Push $0
    Call WaitForProgramsClosed
  ${EndIf}
!macroend

; An installed version in another folder (or of the other bitness) is
; uninstalled first, buttons included; the buttons are then written for the
; new folder. When it cannot be uninstalled, setup stops there.
!macro RemoveOtherInstallation view
  SetRegView ${view}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${If} $0 == $INSTDIR
      ${If} ${view} != $Bits
        ; The same folder with the other build: its entry goes, the new one is written.
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
      ${EndIf}
    ${ElseIf} ${FileExists} "$0\Uninstall.exe"
      ${Log} "Removing the ${PRODUCT} installed in $0"
      ; Run in place (_?=), it cannot remove itself and its folders.
      ClearErrors
      ExecWait '"$0\Uninstall.exe" /S _?=$0' $1
      ${If} ${Errors}
      ${OrIf} $1 != 0
        ${Log} "The ${PRODUCT} installed in $0 could not be removed (its uninstaller ended with $1); nothing was changed."
        Abort
      ${EndIf}
      Delete "$0\Uninstall.exe"
      RMDir "$0"
      ${GetParent} "$0" $1
      ${GetFileName} "$1" $2
      ${If} $2 == "Corvane"
        RMDir "$1"
      ${EndIf}
    ${Else}
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
  ${EndIf}
!macroend

; Pushes 1 when the folder on the stack holds a comma, else 0. Sage's
; button lines are comma-separated fields, one of which is the folder: a
; comma there would split it and break the line.
Function HasComma
  Exch $R0  ; the folder; then the answer
  Push $R1  ; index
  Push $R2  ; a character
  StrCpy $R1 0
  ${Do}
    StrCpy $R2 $R0 1 $R1
    ${If} $R2 == ""
      StrCpy $R0 0
      ${Break}
    ${ElseIf} $R2 == ","
      StrCpy $R0 1
      ${Break}
    ${EndIf}
    IntOp $R1 $R1 + 1
  ${Loop}
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

!define COMMA_TEXT "A folder whose name holds a comma cannot be used: Sage's toolbar buttons name the folder in a line of comma-separated fields, which the comma would break. Choose a folder without one."

; The folder page lets no folder with a comma through.
Function LeaveFolderPage
  Push $INSTDIR
  Call HasComma
  Pop $0
  ${If} $0 = 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR$\r$\n$\r$\n${COMMA_TEXT}"
    Abort
  ${EndIf}
FunctionEnd

; The sections run in this order; .onInit selects the programs of one build,
; so that the space the folder page asks for is that of the files installed.
Section "-Kitspan"
  ${Log} "$SdoNote"
  ; A silent install has had no folder page to refuse a comma on.
  Push $INSTDIR
  Call HasComma
  Pop $0
  ${If} $0 = 1
    ${Log} "Not installed in $INSTDIR: ${COMMA_TEXT} Nothing was changed."
    SetErrorLevel ${EXIT_STOPPED}
    Abort
  ${EndIf}
  ; Nothing changes while a copy that would be replaced or removed runs.
  Push $INSTDIR
  Call WaitForProgramsClosed
  !insertmacro WaitForOtherCopyClosed 32
  ${If} ${RunningX64}
    !insertmacro WaitForOtherCopyClosed 64
  ${EndIf}

  !insertmacro RemoveOtherInstallation 32
  ${If} ${RunningX64}
    !insertmacro RemoveOtherInstallation 64
  ${EndIf}
  !insertmacro UseViewOfBuild

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=Kitspan.bmp" "${KITSPAN_BMP}"
  File "/oname=A16.bmp" "${A16_BMP}"
  File "/oname=Help.rtf" "${HELP_RTF}"
  File "/oname=Eula.rtf" "${EULA_RTF}"
SectionEnd

Section "-32-bit programs" SecPrograms32
  File "/oname=Kitspan.exe" "${PROGRAM32}"
  File "/oname=kitspan-cli.exe" "${CLI32}"
SectionEnd

Section "-64-bit programs" SecPrograms64
  File "/oname=Kitspan.exe" "${PROGRAM64}"
  File "/oname=kitspan-cli.exe" "${CLI64}"
SectionEnd

Section "-Entries and buttons"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\Kitspan.exe" "" "$INSTDIR\Kitspan.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kitspan.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  ; In place (_?=), so that it is waited for and ends with its own exit
  ; status; it removes itself once it has ended.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The buttons, so that a machine has them before anyone starts Kitspan
  ; (the lines there already stay as they are). A SAGE.INI that cannot be
  ; changed leaves the program installed: the last page and the log say
  ; why, the exit status is 3, and Kitspan.exe says it again at its start.
  nsExec::ExecToStack '"$INSTDIR\kitspan-cli.exe" toolbar update'
  Pop $0
  Call DetailPrintLines
  Pop $1
  ${If} $0 != 0
    ${Log} "${PRODUCT} was installed, but its buttons were not added to the Sage toolbars; Kitspan.exe adds them at its start once SAGE.INI can be changed."
    ; The last page has room for the reason, not for the first line, which
    ; names the file (the log has it).
    StrCpy $2 $1
    StrCpy $3 0
    ${Do}
      StrCpy $4 $1 2 $3
      ${If} $4 == ""
        ${Break}
      ${ElseIf} $4 == "$\r$\n"
        IntOp $3 $3 + 2
        StrCpy $2 $1 "" $3
        ${Break}
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
    StrCpy $FinishText "${PRODUCT} has been installed, but its buttons were not added to the Sage toolbars (in SAGE.INI, the settings file of Sage).$\r$\n$\r$\n$2"
    SetErrorLevel ${EXIT_BUTTONS}
  ${EndIf}
SectionEnd

; Which build, and the folder: after the sections, which it selects.
Function .onInit
  SetShellVarContext all
  Push "Kitspan-Setup.log"
  Call StartLog
  StrCpy $FinishText "${PRODUCT} has been installed on your computer.$\r$\n$\r$\nClick Finish to close Setup."
  StrCpy $0 0   ; highest SDO data version
  StrCpy $1 32  ; its bitness
  SetRegView 32
  StrCpy $R9 32
  Call FindSdoInView
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $R9 64
    Call FindSdoInView
  ${EndIf}
  ${If} $1 = 64
  ${AndIfNot} ${RunningX64}
    StrCpy $1 32
  ${EndIf}
  StrCpy $Bits $1
  ${If} $0 = 0
    StrCpy $SdoNote "No Sage Data Objects are registered on this computer yet, so setup installs the 32-bit ${PRODUCT}, which works with the 32-bit Sage 50 Accounts."
  ${Else}
    StrCpy $SdoNote "The Sage Data Objects registered on this computer (SDOEngine.$0) are $Bits-bit, so setup installs the $Bits-bit ${PRODUCT}."
  ${EndIf}

  ${If} $Bits = 64
    !insertmacro UnselectSection ${SecPrograms32}
  ${Else}
    !insertmacro UnselectSection ${SecPrograms64}
  ${EndIf}

  !insertmacro UseViewOfBuild
  ${If} $INSTDIR == ""
    ; An installed version keeps its folder.
    ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $Bits = 64
      StrCpy $INSTDIR "$PROGRAMFILES64\Corvane\Kitspan"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES32\Corvane\Kitspan"
    ${EndIf}
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------
; Uninstalling

; Run by the uninstaller in place once it has ended: removes what a running
; program cannot remove of itself, Uninstall.exe and the folders.
!define LEFTOVERS_COPY "$TEMP\Kitspan-Uninstall-leftovers.exe"
Function un.RemoveLeftovers
  ${For} $0 1 300
    Delete "$INSTDIR\Uninstall.exe"
    ${IfNot} ${FileExists} "$INSTDIR\Uninstall.exe"
      ${Break}
    ${EndIf}
    Sleep 200
  ${Next}
  RMDir "$INSTDIR"
  ${GetParent} "$INSTDIR" $0
  ${GetFileName} "$0" $1
  ${If} $1 == "Corvane"
    RMDir "$0"
  ${EndIf}
  Delete /REBOOTOK "$EXEPATH"
FunctionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LEFTOVERS" $1
  ${IfNot} ${Errors}
    Call un.RemoveLeftovers
    SetErrorLevel 0
    Quit
  ${EndIf}
  SetShellVarContext all
  Push "Kitspan-Uninstall.log"
  Call un.StartLog
  ; The entry is in the registry view of the installed build.
  StrCpy $Bits 32
  ${If} ${RunningX64}
    SetRegView 64
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
      StrCpy $Bits 64
    ${EndIf}
  ${EndIf}
  !insertmacro UseViewOfBuild
FunctionEnd

Section "Uninstall"
  ; A running copy keeps its files: nothing is removed while it runs.
  Push $INSTDIR
  Call un.WaitForProgramsClosed
  ; Buttons that start a removed program are a fault: they go first, with
  ; the same code the program uses to write them.
  ; Nothing is removed yet: the user can put right what stops them (such as
  ; a read-only SAGE.INI) and retry, stop, or leave them to be removed by
  ; hand, as a silent uninstall does.
  ${Do}
    nsExec::ExecToStack '"$INSTDIR\kitspan-cli.exe" toolbar remove'
    Pop $0
    Call un.DetailPrintLines
    Pop $1
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ; A silent uninstall stops: buttons that would start a removed program
    ; are not left behind without someone choosing to.
    MessageBox MB_ABORTRETRYIGNORE|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Kitspan's buttons could not be removed from the Sage toolbars:$\r$\n$\r$\n$1$\r$\n$\r$\nRetry tries again. Ignore goes on and leaves the buttons, to be removed by hand: the lines naming Kitspan.bmp in the [SFWAddIns] section of SAGE.INI. Abort stops here, with nothing removed." /SD IDABORT IDRETRY retry IDIGNORE ignore
    ${un.Log} "The uninstall was stopped; nothing was removed."
    SetErrorLevel ${EXIT_STOPPED}
    Abort
    retry:
  ${Loop}
  ignore:
  ${If} $0 != 0
    ${un.Log} "The buttons were left on the Sage toolbars, to be removed by hand: the lines naming Kitspan.bmp in the [SFWAddIns] section of SAGE.INI."
    SetErrorLevel ${EXIT_BUTTONS}
  ${EndIf}

  Delete "$INSTDIR\Kitspan.exe"
  Delete "$INSTDIR\kitspan-cli.exe"
  Delete "$INSTDIR\Kitspan.bmp"
  Delete "$INSTDIR\A16.bmp"
  Delete "$INSTDIR\Help.rtf"
  Delete "$INSTDIR\Eula.rtf"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  ; "Corvane" goes too when nothing else is in it.
  ${GetParent} "$INSTDIR" $0
  ${GetFileName} "$0" $1
  ${If} $1 == "Corvane"
    RMDir "$0"
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Run in place, the uninstaller cannot remove its own file and folder: a
  ; copy of it in the temporary folder does once it has ended.
  ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
    CopyFiles /SILENT "$EXEPATH" "${LEFTOVERS_COPY}"
    Exec '"${LEFTOVERS_COPY}" /S /LEFTOVERS _?=$INSTDIR'
  ${EndIf}
  ${un.Log} "${PRODUCT} was removed from $INSTDIR."
SectionEnd
