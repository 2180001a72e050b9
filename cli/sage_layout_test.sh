#!/usr/bin/env bash
# kitspan-cli on a machine laid out as Sage lays it out, under Wine, in a
# prefix of the test's own (made afresh in WORK_DIR, null graphics driver):
#   - C:\ProgramData\Sage\Accounts\2024\COMPANY lists three companies: a
#     real-looking one (Sage's kind of setup.dta) that the registered test
#     server serves through COM, a stand-in, and one on a server's share
#     (a UNC path, out of reach); 2023 (v29) sits beside it, its COMPANY
#     file naming a company on a mapped drive; no installation description;
#   - "companies" (and --json) finds both versions, the test server's
#     SDOEngine.29 and .30, and every company with its ACCDATA folder;
#   - "explode" runs on the real-looking company found so, through COM,
#     and "companies" then still lists it (its name is Sage's to tell);
#   - a COMPANY file that is a folder (unreadable) gives a note, not a crash.
#
#   sage_layout_test.sh KITSPAN-CLI.exe TEST-SERVER.dll SETUP.dta WORK_DIR
set -euo pipefail
cli=$1
server=$2
foreign_setup=$3
work=$4
program=${5:-}  # Kitspan.exe and kitspan-window-driver.exe: the window's run too
driver=${6:-}

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
unset KITSPAN_SAGE_INSTALLATION KITSPAN_PASSWORD
trap 'wineserver -k 2>/dev/null || true' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }
expect() {  # TEXT FILE
  grep -qF -- "$1" "$2" || { cat "$2"; fail "no \"$1\" in the output above"; }
}

# The test server's bitness, the build's: that of the libraries registered.
bits=$(python3 - "$server" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read(4096)
offset = struct.unpack_from("<I", data, 60)[0]
machine = struct.unpack_from("<H", data, offset + 4)[0]
print({0x14C: 32, 0x8664: 64}.get(machine, 0))
EOF
)

wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wine regsvr32 /s "$(winepath -w "$server")" >/dev/null 2>&1 || fail "the test server was not registered"
wineserver -w

accounts=$WINEPREFIX/drive_c/ProgramData/Sage/Accounts
win_accounts='C:\ProgramData\Sage\Accounts'
mkdir -p "$accounts/2024" "$accounts/2023"
printf '%s\r\n%s\\\r\n\r\n  %s\r\n' \
  "$win_accounts\\2024\\Company.000" "$win_accounts\\2024\\Company.001" \
  '\\SAGESERVER\Accounts\Company.002' >"$accounts/2024/COMPANY"
printf '%s\n' 'F:\Accounts\2023\Company.000' >"$accounts/2023/COMPANY"

step "the companies"
wine "$cli" demo-company "$win_accounts\\2024\\Company.000\\ACCDATA\\served" --size 20 >/dev/null ||
  fail "the served company was not made"
cp "$foreign_setup" "$accounts/2024/Company.000/ACCDATA/setup.dta"
wine "$cli" demo-company "$win_accounts\\2024\\Company.001\\ACCDATA" --size 5 >/dev/null ||
  fail "the stand-in company was not made"

step "companies"
wine "$cli" companies >"$work/companies.txt" 2>&1 || { cat "$work/companies.txt"; fail "companies failed"; }
tr -d '\r' <"$work/companies.txt" >"$work/companies.out"
cat "$work/companies.out"
expect "Sage accounts folder: $win_accounts" "$work/companies.out"
expect "Installed Sage: Sage 50 30.0.170.0 (UK), data root $win_accounts\\2024" "$work/companies.out"
expect "v30      $win_accounts\\2024  3" "$work/companies.out"
expect "v29      $win_accounts\\2023  1" "$work/companies.out"
expect "SDOEngine.30  $bits" "$work/companies.out"
expect "SDOEngine.29  $bits" "$work/companies.out"
expect "(Company.000, never opened)  $win_accounts\\2024\\Company.000\\ACCDATA" "$work/companies.out"
expect "Kitspan Demo Ltd             $win_accounts\\2024\\Company.001\\ACCDATA" "$work/companies.out"
expect '\\SAGESERVER\Accounts\Company.002\ACCDATA' "$work/companies.out"
expect 'F:\Accounts\2023\Company.000\ACCDATA' "$work/companies.out"

wine "$cli" companies --json >"$work/companies.json" || fail "companies --json failed"
python3 - "$work/companies.json" "$bits" <<'EOF' || fail "companies --json reported otherwise"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
assert report["description"] is None, report["description"]
assert [v["version"] for v in report["versions"]] == [30, 29], report["versions"]
bits = int(sys.argv[2])
# The test server registers a library for every data version, each with a version of its own.
libraries = {l["prog_id"]: (l["bits"], l["version"]) for l in report["libraries"]}
assert libraries["SDOEngine.29"] == (bits, "29.0.252.0"), report["libraries"]
assert libraries["SDOEngine.30"] == (bits, "30.0.170.0"), report["libraries"]
companies = [(c["data_version"], c["name"], c["folder_name"], c["data_path"])
             for c in report["companies"]]
base = "C:\\ProgramData\\Sage\\Accounts\\2024\\"
assert companies == [
    (30, None, "Company.000", base + "Company.000\\ACCDATA"),
    (30, "Kitspan Demo Ltd", None, base + "Company.001\\ACCDATA"),
    (30, None, "Company.002", "\\\\SAGESERVER\\Accounts\\Company.002\\ACCDATA"),
    (29, None, "Company.000", "F:\\Accounts\\2023\\Company.000\\ACCDATA"),
], companies
assert report["sage"]["demo"] == base + "Demodata\\Accdata", report["sage"]
EOF

if [ -n "$program" ]; then
  step "Kitspan.exe explodes the company found through the COMPANY file, through COM"
  served='C:\ProgramData\Sage\Accounts\2024\Company.000\ACCDATA'
  # Invoices only, set up as a user would before the first run. The
  # documents are read from the stand-in the test server serves.
  for option in "1 Y" "2 N" "3 N"; do
    # shellcheck disable=SC2086
    wine "$cli" options "$served" $option >/dev/null || fail "options $option failed"
  done
  wine "$cli" company export "$served\\served" >"$work/before.txt" 2>&1 || fail "export failed"
  settings='HKCU\Software\Corvane\Kitspan\Settings'
  wine reg add "$settings" /v DataPath /d "$served" /f >/dev/null 2>&1
  wine reg add "$settings" /v FirstRun /d 1 /f >/dev/null 2>&1
  wine reg add "$settings" /v UserName /d MANAGER /f >/dev/null 2>&1
  # Sage's toolbars carry Kitspan's buttons already, so start-up changes nothing.
  folder=$(winepath -w "$(dirname "$program")")
  printf '[SFWAddIns]\r\nAddin1=Explode Inv,%s,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp\r\nAddin2=Explode SOP,%s,Kitspan.bmp,Kitspan.exe,S,SOP,A16.bmp\r\nAddin3=Explode POP,%s,Kitspan.bmp,Kitspan.exe,P,POP,A16.bmp\r\n' \
    "$folder" "$folder" "$folder" >"$accounts/SAGE.INI"
  KITSPAN_USER=MANAGER KITSPAN_PASSWORD=demo timeout 240 wine "$driver" "$(winepath -w "$program")" \
    >"$work/window.txt" 2>&1 || { cat "$work/window.txt"; fail "the window's run failed"; }
  tr -d '\r' <"$work/window.txt"
  grep -qE '^window [0-9.]+ s, [1-9][0-9]* rows' "$work/window.txt" || fail "the window showed no rows"
  wine "$cli" company export "$served\\served" >"$work/after.txt" 2>&1 || fail "export failed"
  cmp -s "$work/before.txt" "$work/after.txt" && fail "the window's run left the company as it was"
  wine "$cli" journal list "$served" >"$work/journal.txt" 2>&1 || fail "journal list failed"
  tr -d '\r' <"$work/journal.txt" >"$work/journal.out"
  expect "complete" "$work/journal.out"
fi

step "explode the company found through the COMPANY file, through COM"
KITSPAN_PASSWORD=demo wine "$cli" explode "$win_accounts\\2024\\Company.000\\ACCDATA" --kind all --yes \
  >"$work/explode.txt" 2>&1 || { cat "$work/explode.txt"; fail "explode failed"; }
tr -d '\r' <"$work/explode.txt" >"$work/explode.out"
tail -3 "$work/explode.out"
grep -qE '^[1-9][0-9]* Documents? Exploded' "$work/explode.out" || fail "nothing was exploded"

step "an unreadable COMPANY file"
rm "$accounts/2023/COMPANY"
mkdir "$accounts/2023/COMPANY"
wine "$cli" companies >"$work/unreadable.txt" 2>&1 || { cat "$work/unreadable.txt"; fail "companies failed"; }
tr -d '\r' <"$work/unreadable.txt" >"$work/unreadable.out"
expect "Note: Sage v29's company list $win_accounts\\2023\\COMPANY cannot be read" "$work/unreadable.out"
expect "v29      $win_accounts\\2023  no company list" "$work/unreadable.out"
echo "PASS"
