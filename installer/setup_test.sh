#!/usr/bin/env bash
# The setup program under Wine, in a Wine prefix of the test's own (made
# afresh in WORK_DIR, null graphics driver):
#   1. a silent install with no Sage Data Objects registered: the 32-bit
#      program in "Program Files (x86)\Corvane\Kitspan", the Start menu entry,
#      the uninstall entry and the three SAGE.INI lines naming that folder;
#      the installed kitspan-cli.exe runs the demo from the installed folder;
#      the installed Kitspan.exe starts on the demo company and writes the
#      three lines again once they are gone;
#      while it runs, a silent install and the registered quiet uninstall
#      change nothing and end with status 2, saying why in their logs, and a
#      visible install (the licence page ticked, the space it asks for that
#      of the files) asks for it to be closed and goes on with Retry once it
#      is;
#      with SAGE.INI read-only, the quiet uninstall removes nothing and ends
#      with status 2, its log saying why, and a visible uninstall says that the buttons
#      could not be removed and why, leaves SAGE.INI as it is and removes
#      nothing until Retry, once SAGE.INI can be written, and shows its
#      details without stray characters; it then removes the files, the
#      entries and the three lines and leaves the rest of SAGE.INI byte for
#      byte;
#   2. a silent install leaves a read-only SAGE.INI as it is, and a missing
#      one missing, and ends with status 3, its log saying why; a visible
#      one says so on its last page; a folder with a comma is refused, by a
#      silent install with status 2, by the folder page with a message, and
#      nothing installed; an install over an installed copy keeps
#      the SAGE.INI lines, the registry values and the company's options; a
#      visible uninstall told to leave the buttons of a read-only SAGE.INI
#      removes the rest and ends with status 3, its log saying so;
#   3. with a 64-bit SDO of the highest data version registered (and a
#      32-bit one of a lower version), the 64-bit program in "Program Files"
#      in place of the 32-bit copy (not while that runs), with the buttons
#      starting it; the registered quiet uninstall is waited for, ends with 0
#      and removes the files, the entries and the three lines and leaves the
#      rest of SAGE.INI byte for byte.
#
#   setup_test.sh SETUP.exe WORK_DIR SETUP-WINDOW.exe
#
# SETUP-WINDOW.exe reads and presses the setup program's windows.
set -euo pipefail
setup=$1
work=$2
window_tool=$3
version=$(basename "$setup" .exe)
version=${version#Kitspan-Setup-}
setup_title="Kitspan $version Setup"
uninstall_title="Kitspan $version Uninstall"

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
trap 'wineserver -k 2>/dev/null || true' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }
window() { wine "$window_tool" "$@"; }

wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w

drive=$WINEPREFIX/drive_c
# The logs of the setup program and the uninstaller, in the user's temporary folder.
temp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
[ -d "$temp" ] || fail "no temporary folder: $temp"
setup_log=$temp/Kitspan-Setup.log
uninstall_log=$temp/Kitspan-Uninstall.log
menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Kitspan.lnk
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kitspan'
files=(Kitspan.exe kitspan-cli.exe Help.rtf Eula.rtf Kitspan.bmp A16.bmp Uninstall.exe)

# The bitness of a program file: 32, 64 or 0.
pe_bits() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read(4096)
offset = struct.unpack_from("<I", data, 60)[0]
machine = struct.unpack_from("<H", data, offset + 4)[0]
print({0x14C: 32, 0x8664: 64}.get(machine, 0))
EOF
}

# Another add-in's button, settings around it, a pound sign in the ANSI code
# page and no line ending at the end.
ini=$drive/ProgramData/Sage/Accounts/SAGE.INI
mkdir -p "$(dirname "$ini")"
printf '[Config]\r\nlastdatapath=C:\\Old\\\r\n[SFWAddIns]\r\nAddin1=Stock Tool,C:\\Other,Other.bmp,Other.exe,-M,INVOICE,A16.bmp\r\n\r\n[Last]\r\nx=\xa3 1' >"$ini"
cp "$ini" "$work/SAGE.INI.before"

# SAGE.INI as it is once the program in FOLDER has written its buttons.
expected_ini() {
  local folder=$1
  printf '[Config]\r\nlastdatapath=C:\\Old\\\r\n[SFWAddIns]\r\nAddin1=Stock Tool,C:\\Other,Other.bmp,Other.exe,-M,INVOICE,A16.bmp\r\n'
  printf 'Addin2=Explode Inv,%s,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp\r\n' "$folder"
  printf 'Addin3=Explode SOP,%s,Kitspan.bmp,Kitspan.exe,S,SOP,A16.bmp\r\n' "$folder"
  printf 'Addin4=Explode POP,%s,Kitspan.bmp,Kitspan.exe,P,POP,A16.bmp\r\n' "$folder"
  printf '\r\n[Last]\r\nx=\xa3 1'
}

# The uninstall entry in the registry view of BITS; fails when there is none.
uninstall_entry() {
  wine reg query "$uninstall_key" "/reg:$1" 2>/dev/null | tr -d '\r'
}

install() {
  wine "$setup" /S || fail "the silent install failed"
  wineserver -w
}

# A silent uninstall run in place, which is waited for and gives the
# uninstaller's own exit status (run by itself, Uninstall.exe hands over to a
# copy of itself and ends at once). Its argument "_?=FOLDER" takes no quotes,
# which a batch file passes as it is.
uninstall_in_place_status() {
  local windows_folder=$1
  printf '"%s\\Uninstall.exe" /S _?=%s\r\nexit /b %%errorlevel%%\r\n' "$windows_folder" \
    "$windows_folder" >"$drive/uninstall-in-place.bat"
  local status=0
  wine cmd /c 'C:\uninstall-in-place.bat' >/dev/null 2>&1 || status=$?
  echo "$status"
}

# The uninstall command registered for deployment tools (QuietUninstallString),
# run as such a tool runs it and waited for: its exit status.
quiet_uninstall_status() {
  local command
  command=$(wine reg query "$uninstall_key" /v QuietUninstallString "/reg:$1" 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *QuietUninstallString *REG_SZ *//p')
  [ -n "$command" ] || fail "no QuietUninstallString in the $1-bit registry view"
  printf '%s\r\nexit /b %%errorlevel%%\r\n' "$command" >"$drive/quiet-uninstall.bat"
  local status=0
  wine cmd /c 'C:\quiet-uninstall.bat' >/dev/null 2>&1 || status=$?
  echo "$status"
}

# The log holds each text.
log_says() {
  local log=$1
  shift
  [ -f "$log" ] || fail "no log $log"
  for text in "$@"; do
    grep -qF "$text" "$log" || fail "$(basename "$log") lacks \"$text\": $(cat "$log")"
  done
}

read_only() { [ "$(stat -c %a "$1")" = 444 ]; }

check_installed() {
  local folder=$1 windows_folder=$2 bits=$3
  for file in "${files[@]}"; do
    [ -f "$folder/$file" ] || fail "$file is not in $folder"
  done
  [ "$(pe_bits "$folder/Kitspan.exe")" = "$bits" ] || fail "Kitspan.exe is not $bits-bit"
  [ "$(pe_bits "$folder/kitspan-cli.exe")" = "$bits" ] || fail "kitspan-cli.exe is not $bits-bit"
  [ -f "$menu" ] || fail "no Start menu entry"
  local entry
  entry=$(uninstall_entry "$bits") || fail "no uninstall entry in the $bits-bit registry view"
  for value in "DisplayName    REG_SZ    Kitspan" "Publisher    REG_SZ    Corvane" \
    "DisplayVersion    REG_SZ    " "EstimatedSize    REG_DWORD    0x" \
    "UninstallString    REG_SZ    \"$windows_folder\\Uninstall.exe\"" \
    "InstallLocation    REG_SZ    $windows_folder"; do
    grep -qF "$value" <<<"$entry" || fail "the uninstall entry lacks \"$value\": $entry"
  done
}

check_uninstalled() {
  local folder=$1
  [ ! -e "$folder" ] || fail "$folder is still there: $(ls "$folder")"
  [ ! -e "$(dirname "$folder")" ] || fail "$(dirname "$folder") is still there"
  [ ! -e "$menu" ] || fail "the Start menu entry is still there"
  ! uninstall_entry 32 >/dev/null || fail "the 32-bit uninstall entry is still there"
  ! uninstall_entry 64 >/dev/null || fail "the 64-bit uninstall entry is still there"
  cmp "$ini" "$work/SAGE.INI.before" || fail "SAGE.INI is not as it was before the install"
}

step "1. a silent install with no Sage Data Objects registered"
folder32=$drive/Program\ Files\ \(x86\)/Corvane/Kitspan
windows32='C:\Program Files (x86)\Corvane\Kitspan'
expected_ini "$windows32" >"$work/SAGE.INI.started"
install
check_installed "$folder32" "$windows32" 32
cmp "$ini" "$work/SAGE.INI.started" || fail "the silent install did not add the three buttons"

step "the installed kitspan-cli.exe runs the demo"
demo=$( (cd "$folder32" && wine ./kitspan-cli.exe demo 'C:\demo-company') 2>&1) ||
  fail "the demo failed: $demo"
grep -q "Documents Exploded" <<<"$demo" || fail "the demo exploded nothing: $demo"

step "the installed Kitspan.exe writes its buttons at its start"
(cd "$folder32" && wine ./kitspan-cli.exe toolbar remove >/dev/null) || fail "toolbar remove failed"
cmp "$ini" "$work/SAGE.INI.before" || fail "toolbar remove did not take out the three lines"
wine reg add 'HKCU\Software\Corvane\Kitspan\Settings' /v DataPath /d 'C:\demo-company' /f \
  >/dev/null 2>&1
(cd "$work" && KITSPAN_USER=MANAGER KITSPAN_PASSWORD=demo exec wine "$folder32/Kitspan.exe" \
  >/dev/null 2>&1) &
kitspan_pid=$!
# It then says so in a message box that nobody answers; it runs on.
for _ in $(seq 120); do
  cmp -s "$ini" "$work/SAGE.INI.started" && break
  sleep 0.5
done
cmp "$ini" "$work/SAGE.INI.started" || fail "Kitspan.exe did not write its three lines"

step "while Kitspan.exe runs, a silent install and a silent uninstall change nothing and fail"
# A mark in an installed file shows whether it was replaced.
printf 'mark' >>"$folder32/Help.rtf"
cp "$folder32/Help.rtf" "$work/Help.rtf.marked"
status=0
wine "$setup" /S || status=$?
[ "$status" = 2 ] || fail "a silent install over a running Kitspan.exe ended with $status, not 2"
cmp -s "$folder32/Help.rtf" "$work/Help.rtf.marked" || fail "the refused install replaced files"
check_installed "$folder32" "$windows32" 32
log_says "$setup_log" "$windows32\Kitspan.exe is in use" "nothing was changed"
status=$(quiet_uninstall_status 32)
[ "$status" = 2 ] || fail "the quiet uninstall of a running Kitspan.exe ended with $status, not 2"
log_says "$uninstall_log" "$windows32\Kitspan.exe is in use" "nothing was changed"
check_installed "$folder32" "$windows32" 32
status=$(uninstall_in_place_status "$windows32")
[ "$status" = 2 ] || fail "an uninstall in place of a running Kitspan.exe ended with $status, not 2"
cmp -s "$folder32/Help.rtf" "$work/Help.rtf.marked" || fail "the refused uninstall changed files"
cmp "$ini" "$work/SAGE.INI.started" || fail "the refused uninstall changed SAGE.INI"

step "a visible install: the licence, the space asked for, and Retry once Kitspan.exe is closed"
wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
window wait "$setup_title" 'tick "I agree" below' 60 || fail "no licence page"
texts=$(window texts "$setup_title")
grep -qx "I agree" <<<"$texts" || fail "the licence page has no \"I agree\" box: $texts"
grep -qF 'ticking "I agree"' "$folder32/Eula.rtf" || fail "the licence no longer asks for a tick"
! window click "$setup_title" "Next >" 1 2>/dev/null || fail "Next is enabled before the tick"
window click "$setup_title" "I agree" || fail "no \"I agree\" box to tick"
window click "$setup_title" "Next >" || fail "Next stays disabled after the tick"
window wait "$setup_title" "Space required" || fail "no folder page"
required=$(window texts "$setup_title" | sed -n 's/^Space required: \([0-9.]*\) MB$/\1/p')
installed=$(du -sb "$folder32" | cut -f1)
awk -v mb="$required" -v bytes="$installed" \
  'BEGIN { d = mb - bytes / 1048576; exit !(mb != "" && d < 0.2 && d > -0.2) }' ||
  fail "the folder page asks for \"$required\" MB; the installed files take $installed bytes"
window click "$setup_title" "Install" || fail "no Install button"
window wait "$setup_title" "$windows32\\Kitspan.exe is in use" 60 ||
  fail "the install did not ask for the running Kitspan.exe to be closed"
kill "$kitspan_pid"
wait "$kitspan_pid" 2>/dev/null || true
window click "$setup_title" "Retry" || fail "no Retry button"
window wait "$setup_title" "Start Kitspan now" 120 || fail "the install did not finish"
window click "$setup_title" "Start Kitspan now" || fail "no \"Start Kitspan now\" box"
window click "$setup_title" "Finish" || fail "no Finish button"
status=0
wait "$setup_pid" || status=$?
[ "$status" = 0 ] || fail "the visible install ended with $status"
wineserver -w
check_installed "$folder32" "$windows32" 32
! cmp -s "$folder32/Help.rtf" "$work/Help.rtf.marked" || fail "the install after Retry kept old files"
cmp "$ini" "$work/SAGE.INI.started" || fail "the install changed the buttons there"

step "with SAGE.INI read-only, the quiet uninstall removes nothing and ends with 2"
chmod a-w "$ini"
status=$(quiet_uninstall_status 32)
[ "$status" = 2 ] || fail "the quiet uninstall with a read-only SAGE.INI ended with $status, not 2"
wineserver -w
log_says "$uninstall_log" "Could not write C:\ProgramData\Sage\Accounts\SAGE.INI" \
  "The file is read-only" "The uninstall was stopped; nothing was removed."
check_installed "$folder32" "$windows32" 32
cmp "$ini" "$work/SAGE.INI.started" || fail "the stopped uninstall changed SAGE.INI"

step "a visible uninstall with SAGE.INI read-only says why the buttons stay, and retries"
# The uninstaller hands over to a copy of itself, whose windows these are.
wine "$windows32\\Uninstall.exe" >/dev/null 2>&1
window click "$uninstall_title" "Uninstall" 60 || fail "no Uninstall button"
window wait "$uninstall_title" "read-only" 60 || fail "the uninstaller did not say SAGE.INI is read-only"
message=$(window texts "$uninstall_title")
for text in "Kitspan's buttons could not be removed from the Sage toolbars" \
  "Could not write C:\ProgramData\Sage\Accounts\SAGE.INI" "The file is read-only"; do
  grep -qF "$text" <<<"$message" || fail "the uninstaller's message lacks \"$text\": $message"
done
! grep -qF "kitspan-cli:" <<<"$message" || fail "the uninstaller's texts name the command: $message"
read_only "$ini" || fail "SAGE.INI is no longer read-only"
cmp "$ini" "$work/SAGE.INI.started" || fail "the uninstaller changed a read-only SAGE.INI"
[ -f "$folder32/Kitspan.exe" ] || fail "the uninstaller removed files before asking"
# Put right, as the message says; Retry then removes the buttons.
chmod u+w "$ini"
window click "$uninstall_title" "Retry" || fail "no Retry button"
window wait "$uninstall_title" "Uninstall was completed" 60 || fail "the uninstall did not finish"
details=$(window texts "$uninstall_title")
for text in "The file is read-only" "Removed 3 Kitspan button lines from"; do
  grep -qF "$text" <<<"$details" || fail "the details lack \"$text\": $details"
done
! grep -qF '\x' <<<"$details" || fail "stray characters in the details: $(grep -F '\x' <<<"$details")"
window click "$uninstall_title" "Close" || fail "no Close button"
wineserver -w
check_uninstalled "$folder32"

step "2. a silent install leaves a read-only SAGE.INI as it is and ends with 3"
chmod a-w "$ini"
status=0
wine "$setup" /S || status=$?
wineserver -w
[ "$status" = 3 ] || fail "a silent install with a read-only SAGE.INI ended with $status, not 3"
check_installed "$folder32" "$windows32" 32
read_only "$ini" || fail "SAGE.INI is no longer read-only"
cmp "$ini" "$work/SAGE.INI.before" || fail "the install changed a read-only SAGE.INI"
log_says "$setup_log" "The file is read-only" "its buttons were not added to the Sage toolbars"

step "a visible install with SAGE.INI read-only says so on its last page"
wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
window click "$setup_title" "I agree" 60 || fail "no licence page"
window click "$setup_title" "Next >" || fail "no Next button"
window click "$setup_title" "Install" || fail "no Install button"
window wait "$setup_title" "Start Kitspan now" 120 || fail "the install did not finish"
texts=$(window texts "$setup_title")
for text in "its buttons were not added to the Sage toolbars" "The file is read-only"; do
  grep -qF "$text" <<<"$texts" || fail "the last page lacks \"$text\": $texts"
done
window click "$setup_title" "Start Kitspan now" || fail "no \"Start Kitspan now\" box"
window click "$setup_title" "Finish" || fail "no Finish button"
status=0
wait "$setup_pid" || status=$?
[ "$status" = 3 ] || fail "the visible install with a read-only SAGE.INI ended with $status, not 3"
wineserver -w
chmod u+w "$ini"

step "a silent install without SAGE.INI makes none and ends with 3"
mv "$ini" "$work/SAGE.INI.away"
status=0
wine "$setup" /S || status=$?
wineserver -w
[ "$status" = 3 ] || fail "a silent install without SAGE.INI ended with $status, not 3"
[ ! -e "$ini" ] || fail "the install made a SAGE.INI"
log_says "$setup_log" "Could not open C:\ProgramData\Sage\Accounts\SAGE.INI" \
  "Sage 50 Accounts is not installed on this computer"
mv "$work/SAGE.INI.away" "$ini"

step "a folder with a comma is refused"
status=0
wine "$setup" /S '/D=C:\Kit,span' || status=$?
wineserver -w
[ "$status" = 2 ] || fail "a silent install in a folder with a comma ended with $status, not 2"
[ ! -e "$drive/Kit,span" ] || fail "the refused install made its folder"
cmp "$ini" "$work/SAGE.INI.before" || fail "the refused install changed SAGE.INI"
log_says "$setup_log" "Not installed in C:\Kit,span" "holds a comma" "Nothing was changed."
# The folder page does not let it through.
wine "$setup" '/D=C:\Kit,span' >/dev/null 2>&1 &
setup_pid=$!
window click "$setup_title" "I agree" 60 || fail "no licence page"
window click "$setup_title" "Next >" || fail "no Next button"
window click "$setup_title" "Install" || fail "no Install button"
window wait "$setup_title" "holds a comma" 60 || fail "the folder page took a folder with a comma"
window click "$setup_title" "OK" || fail "no OK button"
window wait "$setup_title" "Space required" || fail "not back on the folder page"
window click "$setup_title" "Cancel" || fail "no Cancel button"
window click "$setup_title" "Yes" || fail "no Yes to cancelling"
status=0
wait "$setup_pid" || status=$?
[ "$status" = 1 ] || fail "a cancelled install ended with $status, not 1"
[ ! -e "$drive/Kit,span" ] || fail "the cancelled install made its folder"
check_installed "$folder32" "$windows32" 32

step "an install over an installed copy keeps lines, registry values and options"
(cd "$folder32" && wine ./kitspan-cli.exe toolbar update >/dev/null) || fail "toolbar update failed"
cmp "$ini" "$work/SAGE.INI.started" || fail "toolbar update did not write the three lines"
wine reg add 'HKCU\Software\Corvane\Kitspan\Settings' /v UserName /d MANAGER /f >/dev/null 2>&1
options=$drive/demo-company/CORVANE/DEF-KITSPAN.DTA
[ -f "$options" ] || fail "the demo company has no options file"
cp "$options" "$work/options.before"
wineserver -w
install
check_installed "$folder32" "$windows32" 32
cmp "$ini" "$work/SAGE.INI.started" || fail "the upgrade changed SAGE.INI"
cmp "$options" "$work/options.before" || fail "the upgrade changed the company's options"
wine reg query 'HKCU\Software\Corvane\Kitspan\Settings' /v UserName 2>/dev/null | grep -q MANAGER ||
  fail "the upgrade lost the remembered user name"
! uninstall_entry 64 >/dev/null || fail "an uninstall entry in the 64-bit view too"

step "a visible uninstall told to leave the buttons of a read-only SAGE.INI ends with 3"
chmod a-w "$ini"
# In place, so that its exit status is its own.
printf '"%s\\Uninstall.exe" _?=%s\r\nexit /b %%errorlevel%%\r\n' "$windows32" "$windows32" \
  >"$drive/uninstall-visible.bat"
wine cmd /c 'C:\uninstall-visible.bat' >/dev/null 2>&1 &
uninstall_pid=$!
window click "$uninstall_title" "Uninstall" 60 || fail "no Uninstall button"
window wait "$uninstall_title" "read-only" 60 || fail "the uninstaller did not say SAGE.INI is read-only"
window click "$uninstall_title" "Ignore" || fail "no Ignore button"
window wait "$uninstall_title" "Uninstall was completed" 60 || fail "the uninstall did not finish"
window click "$uninstall_title" "Close" || fail "no Close button"
status=0
wait "$uninstall_pid" || status=$?
[ "$status" = 3 ] || fail "an uninstall that left the buttons ended with $status, not 3"
wineserver -w
[ ! -e "$folder32" ] || fail "$folder32 is still there: $(ls "$folder32")"
cmp "$ini" "$work/SAGE.INI.started" || fail "the buttons the user chose to leave are not there"
log_says "$uninstall_log" "The file is read-only" "The buttons were left on the Sage toolbars"
# Removed by hand, as the log says, and installed again.
chmod u+w "$ini"
cp "$work/SAGE.INI.before" "$ini"
install
check_installed "$folder32" "$windows32" 32
cmp "$ini" "$work/SAGE.INI.started" || fail "the install again did not add the three buttons"

step "3. the 64-bit program for a 64-bit SDO, in place of the 32-bit one"
mkdir -p "$drive/Sage64" "$drive/Sage32"
cp "$drive/windows/system32/ole32.dll" "$drive/Sage64/sdo.dll"
cp "$drive/windows/syswow64/ole32.dll" "$drive/Sage32/sdo.dll"
[ "$(pe_bits "$drive/Sage64/sdo.dll")" = 64 ] || fail "no 64-bit DLL to register"
register() {
  local version=$1 clsid=$2 dll=$3 view=$4
  wine reg add "HKLM\\Software\\Classes\\SDOEngine.$version\\CLSID" /ve /d "$clsid" /f "/reg:$view" \
    >/dev/null 2>&1
  wine reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve /d "$dll" /f "/reg:$view" \
    >/dev/null 2>&1
}
register 29 '{0E9C3A51-7A43-4C1B-9C6E-5D2A1F000029}' 'C:\Sage32\sdo.dll' 32
register 30 '{0E9C3A51-7A43-4C1B-9C6E-5D2A1F000030}' 'C:\Sage64\sdo.dll' 64
wineserver -w
folder64=$drive/Program\ Files/Corvane/Kitspan
# The copy to be replaced is running: nothing moves.
(cd "$work" && KITSPAN_USER=MANAGER KITSPAN_PASSWORD=demo exec wine "$windows32\\Kitspan.exe" \
  >/dev/null 2>&1) &
kitspan_pid=$!
window wait "Kitspan" "Kitspan" 60 >/dev/null 2>&1 || fail "Kitspan.exe did not start"
status=0
wine "$setup" /S || status=$?
[ "$status" = 2 ] || fail "a move from a running Kitspan.exe ended with $status, not 2"
check_installed "$folder32" "$windows32" 32
[ ! -e "$folder64" ] || fail "the refused move installed the 64-bit copy"
kill "$kitspan_pid"
wait "$kitspan_pid" 2>/dev/null || true
wineserver -w
install
check_installed "$folder64" 'C:\Program Files\Corvane\Kitspan' 64
[ ! -e "$(dirname "$folder32")" ] || fail "the 32-bit copy is still there"
! uninstall_entry 32 >/dev/null || fail "an uninstall entry in the 32-bit view too"
# The buttons start the new copy.
expected_ini 'C:\Program Files\Corvane\Kitspan' >"$work/SAGE.INI.moved"
cmp "$ini" "$work/SAGE.INI.moved" || fail "the buttons do not start the 64-bit copy"
status=$(quiet_uninstall_status 64)
[ "$status" = 0 ] || fail "the quiet uninstall ended with $status"
# It was waited for: the program is gone when it ends, and the buttons with it.
[ ! -e "$folder64/Kitspan.exe" ] || fail "the quiet uninstall ended before it removed Kitspan.exe"
cmp "$ini" "$work/SAGE.INI.before" || fail "the quiet uninstall left SAGE.INI changed"
log_says "$uninstall_log" "Removed 3 Kitspan button lines from" "Kitspan was removed from"
wineserver -w
check_uninstalled "$folder64"
echo "setup program: all checks passed"
