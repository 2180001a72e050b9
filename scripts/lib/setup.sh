# Shared by the scripts: installs the Debian packages the builds need when
# they are missing, so a fresh machine works.

kitspan_packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
  nlohmann-json3-dev libcli11-dev
  libsqlite3-dev libgcrypt20-dev libgcrypt-mingw-w64-dev
)

kitspan_install_packages() {
  local missing=()
  for package in "${kitspan_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  # npm fetches the SQLite sources of the windows build; any npm will do.
  command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Wine runs the 32-bit Windows build only with the i386 Wine libraries.
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
