# Shared by the scripts: installs the Debian packages the builds need when
# they are missing, so a fresh machine works.

kitspan_packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
  nlohmann-json3-dev libcli11-dev
  libsqlite3-dev libgcrypt20-dev libgcrypt-mingw-w64-dev libexpat1-dev libxxhash-dev
  nsis
)

# What scripts/screenshots needs besides: an X server without a screen,
# ImageMagick to save the picture and xdotool to press keys.
kitspan_screenshot_packages=(xvfb imagemagick xdotool)

kitspan_install_screenshot_packages() {
  kitspan_install_packages "${kitspan_screenshot_packages[@]}"
}

# Installs the given packages, or the builds' packages, when missing.
kitspan_install_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${kitspan_packages[@]}")
  local missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  # npm fetches the SQLite sources of the windows build; any npm will do.
  [ $# -gt 0 ] || command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Wine runs the 32-bit Windows build only with the i386 Wine libraries.
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
